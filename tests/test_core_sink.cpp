// What the core does when printer data cannot go out: a sink remembers its
// first failure, and a command list with a missing block is never written.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "command_family.h"
#include "sink.h"

namespace {

// A sink whose writes fail from the second one on, counting every call.
struct FailingSink {
  int calls = 0;
  static int Write(void* context, const void*, size_t) {
    FailingSink* self = static_cast<FailingSink*>(context);
    return ++self->calls == 1 ? 0 : (self->calls == 2 ? ENOSPC : EPIPE);
  }
};

TEST(CoreSink, RemembersTheFirstFailureAndKeepsTrying) {
  FailingSink target;
  ThermalSink sink{FailingSink::Write, &target, 0};
  EXPECT_EQ(ThermalSinkWrite(&sink, "a", 1), 0);
  EXPECT_EQ(sink.failed, 0);
  EXPECT_EQ(ThermalSinkWrite(&sink, "b", 1), ENOSPC);
  EXPECT_EQ(ThermalSinkWrite(&sink, "c", 1), EPIPE);
  EXPECT_EQ(sink.failed, ENOSPC);
  EXPECT_EQ(target.calls, 3);

  ThermalSink none{nullptr, nullptr, 0};
  EXPECT_NE(ThermalSinkWrite(&none, "a", 1), 0);
  EXPECT_NE(none.failed, 0);
}

// A flattened list of count entries whose blocks are allocated or not as given.
ZoPrintDatas MakeDatas(std::initializer_list<std::pair<bool, uint64_t>> entries, bool withArray = true) {
  ZoPrintDatas datas{nullptr, entries.size()};
  if (!withArray) return datas;
  datas.entries = static_cast<ZoPrintData*>(std::malloc(entries.size() * sizeof(ZoPrintData) + 1));
  size_t i = 0;
  for (const auto& entry : entries) {
    datas.entries[i].length = entry.second;
    datas.entries[i].data = entry.first ? static_cast<unsigned char*>(std::calloc(entry.second + 1, 1)) : nullptr;
    i++;
  }
  return datas;
}

TEST(CoreSink, ACommandListWithAMissingBlockIsIncomplete) {
  const struct {
    const char* name;
    ZoPrintDatas datas;
    bool complete;
  } cases[] = {
      {"empty list", MakeDatas({}), true},
      {"every block", MakeDatas({{true, 3}, {true, 600}}), true},
      {"an empty entry has no block", MakeDatas({{true, 3}, {false, 0}}), true},
      {"a block that could not be allocated", MakeDatas({{true, 3}, {false, 72}, {true, 1}}), false},
      {"the array itself could not be allocated", MakeDatas({{true, 3}, {true, 3}}, false), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ThermalOwnedDatas owned(c.datas);  // frees the blocks
    EXPECT_EQ(owned.complete(), c.complete);
  }
}

}  // namespace
