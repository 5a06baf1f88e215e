// Pieces of the job loop tested in-process: the debug log's link safety,
// page header checks and the orientation job option.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "filter.h"
#include "raster_writer.h"
#include "temp_folder.h"

namespace {

using thermaltest::FileContents;
using thermaltest::TempFolder;

TEST(DebugLog, CreatesPrivateFileAndAppendsOneBannerPerCall) {
  TempFolder folder;
  std::string log = folder.File("log");
  EXPECT_EQ(AppendDebugLogBanner(log.c_str()), 1);
  struct stat info = {};
  ASSERT_EQ(stat(log.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(AppendDebugLogBanner(log.c_str()), 1);
  EXPECT_EQ(FileContents(log), "===== New Print Job =====\n===== New Print Job =====\n");
}

TEST(DebugLog, PlantedLinksAndSpecialFilesAreLeftAlone) {
  TempFolder folder;
  std::string target = folder.Write("target", "precious\n");

  // A symbolic link in the log's place must not redirect the write.
  std::string symlinkLog = folder.File("link");
  ASSERT_EQ(symlink(target.c_str(), symlinkLog.c_str()), 0);
  EXPECT_EQ(AppendDebugLogBanner(symlinkLog.c_str()), 0);

  // Nor a second hard link to someone else's file.
  std::string hardLinkLog = folder.File("second");
  ASSERT_EQ(link(target.c_str(), hardLinkLog.c_str()), 0);
  EXPECT_EQ(AppendDebugLogBanner(hardLinkLog.c_str()), 0);
  EXPECT_EQ(FileContents(target), "precious\n");

  // A FIFO without a reader must neither block the filter nor be written.
  std::string fifo = folder.File("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  EXPECT_EQ(AppendDebugLogBanner(fifo.c_str()), 0);
}

TEST(PageHeader, RefusesShortLinesAndOversizedPages) {
  using thermaltest::MakePageHeader;
  const struct {
    const char* name;
    cups_page_header2_t header;
    unsigned bytesPerLine;  // 0 keeps the header's own
    bool accepted;
  } cases[] = {
      {"RGB receipt", MakePageHeader(576, 2000, 24), 0, true},
      {"1-bit width not a multiple of 8", MakePageHeader(577, 10, 1), 73, true},
      {"1-bit one byte short", MakePageHeader(577, 10, 1), 72, false},
      {"RGB one byte short", MakePageHeader(576, 10, 24), 1727, false},
      {"padded lines, which the intake does not read", MakePageHeader(576, 10, 24), 2000, false},
      {"no lines", MakePageHeader(576, 0, 24), 0, true},
      {"five metres of RGB at 203 dpi", MakePageHeader(576, 40000, 24), 0, true},
      // Converting a 1024-dot gray page is counted as 1 + 5 bytes a pixel at
      // its peak: 174 762 lines fit in 1 GiB.
      {"the longest gray page whose conversion fits the ceiling", MakePageHeader(1024, 174762, 8), 0, true},
      {"one line longer", MakePageHeader(1024, 174763, 8), 0, false},
      {"one line over the page buffer ceiling", MakePageHeader(1024, 256 * 1024 + 1, 8), 0, false},
      {"width times bits beyond 32 bits", MakePageHeader(0x80000000u, 1, 24), 16, false},
      {"height times bytes beyond 32 bits", MakePageHeader(100000, 100000, 24), 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cups_page_header2_t header = c.header;
    if (c.bytesPerLine) header.cupsBytesPerLine = c.bytesPerLine;
    char message[256] = "";
    EXPECT_EQ(CheckPageHeader(&header, message, sizeof(message)), c.accepted ? 1 : 0) << message;
    if (!c.accepted) {
      EXPECT_NE(message[0], '\0');
    }
  }
}

TEST(JobOptions, OrientationFourFlipsTheTurn) {
  const struct {
    const char* options;
    int before, after;
  } cases[] = {
      {"orientation-requested=4", 0, 1},
      {"orientation-requested=4", 1, 0},
      {"orientation-requested=4", 2, 1},
      {"orientation-requested=3", 1, 1},
      {"orientation-requested=5", 0, 0},
      {"landscape media=A4 sides=two-sided-long-edge", 1, 1},
      {"", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    cups_option_t* options = nullptr;
    int count = cupsParseOptions(c.options, 0, &options);
    OEMDEV settings = {};
    settings.iOrientation180 = c.before;
    ApplyOrientationRequested(count, options, &settings);
    EXPECT_EQ(settings.iOrientation180, c.after);
    cupsFreeOptions(count, options);
  }
}

}  // namespace
