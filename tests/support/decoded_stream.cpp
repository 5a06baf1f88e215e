// Streams decoded with the preview decoder.
#include "decoded_stream.h"

#include <gtest/gtest.h>

namespace thermaltest {

// The decoder takes bytes; the filter's output is a string.
thermalpreview::Preview Decoded(const std::string& stream) {
  return thermalpreview::Decode(reinterpret_cast<const unsigned char*>(stream.data()), stream.size());
}

// Each problem is its own failure, with its offset.
thermalpreview::Preview DecodedCleanly(const std::string& stream) {
  thermalpreview::Preview preview = Decoded(stream);
  for (const auto& problem : preview.problems)
    ADD_FAILURE() << "offset " << problem.offset << ": " << problem.description;
  return preview;
}

// Counts by the command's name as the listing shows it ("GS V", "ESC J").
size_t CommandCount(const thermalpreview::Preview& preview, const std::string& name) {
  size_t count = 0;
  for (const auto& command : preview.commands) count += command.name == name;
  return count;
}

// Any command that is not a band ends the run.
std::vector<RasterRun> RasterRuns(const thermalpreview::Preview& preview) {
  std::vector<RasterRun> runs;
  bool inRun = false;
  for (const auto& command : preview.commands) {
    if (command.bandRows == 0) {
      inRun = false;
      continue;
    }
    if (!inRun) runs.push_back({command.offset, 0, 0});
    inRun = true;
    runs.back().length = command.offset + command.length - runs.back().offset;
    runs.back().rows += command.bandRows;
  }
  return runs;
}

}  // namespace thermaltest
