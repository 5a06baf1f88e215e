// The real filter process, run as the print system runs it: arguments, PPD,
// job options, raster input, framing on standard output, messages and status.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "capture.h"
#include "filter_process.h"
#include "raster_writer.h"
#include "reference_streams.h"
#include "temp_folder.h"

namespace {

using thermaltest::Bytes;
using thermaltest::EnvChanges;
using thermaltest::FileContents;
using thermaltest::FilterArgs;
using thermaltest::FilterProcess;
using thermaltest::FilterResult;
using thermaltest::Hex;
using thermaltest::kCut;
using thermaltest::kInit;
using thermaltest::kZeros;
using thermaltest::MakeFilledPage;
using thermaltest::MakePageHeader;
using thermaltest::PageProgress;
using thermaltest::RasterPage;
using thermaltest::RasterStream;
using thermaltest::RasterWriter;
using thermaltest::RunFilter;
using thermaltest::TempFolder;
using thermaltest::TestDataPath;

// ESC B 3 1, the beeper. Every converted page starts with kZeros; a white
// page trims to nothing more.
const std::string kBeep = Bytes({0x1B, 0x42, 0x03, 0x01});
// A white small page in page mode on continuous paper: set-up and closing zeros.
const std::string kWhitePageMode =
    kZeros + Bytes({0x1B, 0x40, 0x1B, 0x63, 0x30, 0x00, 0x1B, 0x53}) + std::string(10, '\0');
// A white small page in TSPL: a blank 8 x 2 mm label, still printed.
const std::string kWhiteLabel = kZeros +
                                "SIZE 8 mm,2 mm\r\nGAP 0 mm,0 mm\r\nDIRECTION 0\r\nREFERENCE 0,0\r\nCLS\r\n"
                                "PRINT 1,1\r\n";

// Environment naming the receipt printer's PPD (standard mode, cut after every page).
EnvChanges ReceiptPrinter(EnvChanges more = {}) {
  more["PPD"] = TestDataPath("receipt.ppd");
  return more;
}

// A small RGB page.
RasterPage SmallPage(unsigned copies = 1) { return MakeFilledPage(MakePageHeader(64, 16, 24, copies), 0xFF); }

// Stream of n small pages.
std::string Pages(int n) { return RasterStream(std::vector<RasterPage>(static_cast<size_t>(n), SmallPage())); }

// The progress and accounting lines of pages first..last, one copy each.
std::string Progress(int first, int last) {
  std::string lines;
  for (int page = first; page <= last; ++page) lines += PageProgress(page);
  return lines;
}

TEST(FilterArguments, WrongArgumentCountPrintsUsageOnly) {
  const std::vector<std::vector<std::string>> argumentLists = {
      {}, {"1", "user", "title", "1"}, {"1", "user", "title", "1", "", "file", "extra"}};
  for (const auto& args : argumentLists) {
    SCOPED_TRACE(args.size());
    FilterResult result = RunFilter(args, Pages(1), ReceiptPrinter());
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err,
              std::string("Usage: ") + RASTERTOTHERMAL_PATH + " job user title copies options [filename]\n");
    EXPECT_EQ(Hex(result.out), "");
  }
}

TEST(FilterPpd, MissingPpdFailsWithErrorAndNoOutput) {
  for (const char* ppd : {static_cast<const char*>(nullptr), "/nonexistent/printer.ppd"}) {
    SCOPED_TRACE(ppd ? ppd : "PPD unset");
    EnvChanges env;
    if (ppd) env["PPD"] = ppd;
    FilterResult result = RunFilter(FilterArgs(), Pages(1), env);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(Hex(result.out), "");
    if (ppd) {
      EXPECT_EQ(result.err, "ERROR: Unable to open PPD file: No such file or directory\n");
    } else {
      EXPECT_EQ(result.err.rfind("ERROR: Unable to open PPD file: ", 0), 0u) << result.err;
    }
  }
}

TEST(FilterPpd, PpdErrorIsLocalisedByAppleLanguageElseLang) {
  const struct {
    EnvChanges language;
    const char* text;
  } cases[] = {
      {{{"LANG", "de_DE.UTF-8"}}, "ERROR: PPD-Datei kann nicht geöffnet werden: "},
      {{{"LANG", "fr_FR.UTF-8"}}, "ERROR: Impossible d'ouvrir le fichier PPD : "},
      {{{"APPLE_LANGUAGE", "fr"}, {"LANG", "de_DE.UTF-8"}}, "ERROR: Impossible d'ouvrir le fichier PPD : "},
      {{{"APPLE_LANGUAGE", "de-CH"}}, "ERROR: PPD-Datei kann nicht geöffnet werden: "},
      {{{"LANG", "C.UTF-8"}}, "ERROR: Unable to open PPD file: "},
      {{{"LANG", "ja_JP.UTF-8"}}, "ERROR: Unable to open PPD file: "},  // no catalog: the key
      {{{"LANG", "../../de"}}, "ERROR: Unable to open PPD file: "},     // never a path
  };
  for (const auto& c : cases) {
    EnvChanges env = c.language;
    env["PPD"] = "/nonexistent/printer.ppd";
    FilterResult result = RunFilter(FilterArgs(), "", env);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err.rfind(c.text, 0), 0u) << result.err;
    EXPECT_EQ(result.err.back(), '\n');
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1);
  }
}

TEST(FilterPpd, CatalogFolderCanBeOverridden) {
  TempFolder folder;
  folder.Write("es.strings", "/* test */\n\"Unable to open PPD file: %s\" = \"No se puede abrir el PPD: %s\";\n");
  FilterResult result =
      RunFilter(FilterArgs(), "",
                {{"PPD", "/nonexistent.ppd"}, {"LANG", "es_ES"}, {"RASTERTOTHERMAL_LOCALE_DIR", folder.Path()}});
  EXPECT_EQ(result.err, "ERROR: No se puede abrir el PPD: No such file or directory\n");
}

// A whole job's standard output for the given job options.
struct FramingCase {
  const char* options;
  int pages;
  std::string expected;
};

TEST(FilterFraming, JobOptionsOverridePpdDefaultsInTheFraming) {
  const std::string feed = Bytes({0x1B, 0x4A, 0xFF, 0x1B, 0x4A, 0xE1});
  const FramingCase cases[] = {
      {"", 2, kInit + kZeros + kCut + kZeros + kCut},      // PPD default: cut after every page
      {"OP_Cutter=2", 2, kInit + kZeros + kZeros + kCut},  // job option: one cut at the end
      {"OP_Cutter=0", 1, kInit + kZeros},                  // nothing but the initialisation
      {"OP_Cutter=0 OP_FeedLengthPageEnd=20", 2, kInit + kZeros + feed + kZeros + feed},
      {"OP_Cutter=0 OP_CashDrawer=3", 1,
       kInit + Bytes({0x1B, 0x70, 0x00, 0x30, 0x30, 0x1B, 0x70, 0x01, 0x30, 0x30}) + kZeros},
      {"OP_Cutter=0 OP_CashDrawer=1 OP_BeforeDocLogo=1 OP_BeforeDocLogoMode=0", 1,
       kInit + Bytes({0x1B, 0x70, 0x00, 0x30, 0x30, 0x1B, 0x61, 0x01, 0x1C, 0x70, 0x01, 0x00, 0x1B, 0x61, 0x00}) +
           kZeros},
      {"OP_Beeper=3", 2, kInit + kBeep + kZeros + kCut + kZeros + kCut},  // one beep, at document start only
      {"OP_Beeper=1 OP_Cutter=2", 3, kInit + kBeep + kZeros + kBeep + kZeros + kBeep + kZeros + kCut},
      {"OP_Cutter=2 OP_AfterDocLogo=2 OP_AfterDocLogoMode=1 OP_FeedLengthDocEnd=1", 1,
       kInit + kZeros + Bytes({0x1B, 0x61, 0x01, 0x1C, 0x70, 0x02, 0x01, 0x1B, 0x61, 0x00, 0x1B, 0x4A, 0x18}) + kCut},
      // Page mode and TSPL carry no document framing, only each page's own commands.
      {"OP_CommandMode=0", 2, kWhitePageMode + kWhitePageMode},
      {"OP_CommandMode=1 OP_Beeper=3", 2, kWhiteLabel + kWhiteLabel},
  };
  for (const FramingCase& c : cases) {
    SCOPED_TRACE(c.options);
    FilterResult result = RunFilter(FilterArgs(c.options), Pages(c.pages), ReceiptPrinter());
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, Progress(1, c.pages));
    EXPECT_EQ(Hex(result.out), Hex(c.expected));
  }
}

TEST(FilterInput, RasterFileArgumentIsRead) {
  char path[] = "/tmp/thermal-job-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // Pages large enough that the raster reader cannot take the file in one
  // read: run by hand, the file is opened on descriptor 3, where the print
  // system would put the back channel, and must not be polled as one.
  RasterPage large = MakeFilledPage(MakePageHeader(576, 400, 24), 0xFF);
  std::string stream = RasterStream({large, large});
  ASSERT_EQ(write(fd, stream.data(), stream.size()), static_cast<ssize_t>(stream.size()));
  close(fd);
  FilterResult result = RunFilter(FilterArgs("", path), "", ReceiptPrinter());
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err, Progress(1, 2));
  EXPECT_EQ(Hex(result.out), Hex(kInit + kZeros + kCut + kZeros + kCut));
  unlink(path);

  FilterResult missing = RunFilter(FilterArgs("", path), Pages(1), ReceiptPrinter());
  EXPECT_EQ(missing.exitStatus, 1);
  EXPECT_EQ(Hex(missing.out), "");
  EXPECT_EQ(missing.err.rfind("ERROR: ", 0), 0u) << missing.err;
}

TEST(FilterInput, StreamsWithoutPagesFailAfterFullFraming) {
  // No bytes at all: the stream cannot even be opened. Only a sync word: no page.
  const struct {
    const char* name;
    std::string input;
  } cases[] = {{"empty input", ""}, {"no pages", RasterStream({})}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FilterResult result = RunFilter(FilterArgs("OP_Cutter=2"), c.input, ReceiptPrinter());
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(Hex(result.out), Hex(kInit + kCut));  // document start and end framing
    EXPECT_EQ(result.err.rfind("ERROR: ", 0), 0u) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1);
  }
}

TEST(FilterInput, PageCutShortIsPrintedWithTheLinesThatArrived) {
  // Ten mid-gray lines of a hundred; the lines that never came are paper
  // white, so only the ten print (black under the threshold method).
  RasterPage page = MakeFilledPage(MakePageHeader(64, 100, 24), 0x80);
  page.pixels.resize(page.header.cupsBytesPerLine * 10);
  FilterResult result =
      RunFilter(FilterArgs("OP_Beeper=2 OP_Cutter=2 OP_ColorDither=0"), RasterStream({page}), ReceiptPrinter());
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err, Progress(1, 1));
  const std::string band = Bytes({0x1D, 0x76, 0x30, 0x00, 8, 0, 10, 0}) + std::string(80, '\xFF') + "\n";
  EXPECT_EQ(Hex(result.out), Hex(kInit + kZeros + band + kBeep + kCut));
}

TEST(FilterInput, PagesWithoutCopiesOrLinesGetOnlyTheirFraming) {
  std::vector<RasterPage> pages = {SmallPage(0), SmallPage(1)};
  FilterResult result = RunFilter(FilterArgs(), RasterStream(pages), ReceiptPrinter());
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err, Progress(2, 2));  // only the second page is converted
  EXPECT_EQ(Hex(result.out), Hex(kInit + kCut + kZeros + kCut));
}

TEST(FilterInput, UnsafePageHeadersAreRefused) {
  // 576 RGB dots by 160000 lines: 276 MB, beyond the page buffer ceiling.
  RasterPage huge{MakePageHeader(576, 160000, 24), {}};
  RasterPage narrow = SmallPage();
  narrow.header.cupsBytesPerLine = 64 * 3 - 1;  // one byte short of 64 RGB pixels
  const struct {
    const char* name;
    std::vector<RasterPage> pages;
    std::string out;
    std::string error;  // libcups itself refuses a header whose lines cannot hold the pixels
  } cases[] = {
      {"huge first page", {huge}, kInit + kCut, "ERROR: Page 1: "},
      {"huge second page", {SmallPage(), huge, SmallPage()}, kInit + kZeros + kBeep + kCut, "ERROR: Page 2: "},
      {"lines shorter than their pixels", {narrow}, kInit + kCut, "ERROR: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FilterResult result = RunFilter(FilterArgs("OP_Beeper=2 OP_Cutter=2"), RasterStream(c.pages), ReceiptPrinter());
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(Hex(result.out), Hex(c.out));  // no framing for the refused page; document end still written
    // The pages before it are converted; the refused one gets one error line and nothing follows.
    const std::string before = c.out.size() > kInit.size() + kCut.size() ? Progress(1, 1) : "";
    EXPECT_EQ(result.err.substr(0, before.size()), before);
    const std::string error = result.err.substr(before.size());
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << result.err;
    EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << result.err;
  }
}

TEST(FilterCancel, SigtermDuringPageEndsTheJobCleanly) {
  FilterProcess filter(FilterArgs("OP_Beeper=1 OP_Cutter=2"), ReceiptPrinter());
  ASSERT_TRUE(filter.started());
  cups_page_header2_t header = MakePageHeader(576, 100000, 1);  // a long receipt, fed line by line
  std::vector<unsigned char> line(header.cupsBytesPerLine, 0x0F);
  RasterWriter writer;
  ASSERT_TRUE(writer.WriteHeader(header));
  for (int y = 0; y < 10; ++y) writer.WritePixels(line.data(), line.size());
  ASSERT_TRUE(filter.WriteInput(writer.TakeBytes()));

  // The page start beep shows the filter is reading the page's lines.
  ASSERT_TRUE(filter.WaitForOutput(kInit.size() + kBeep.size()));
  filter.Signal(SIGTERM);
  // One more line wakes the read; the rest of the page never comes.
  writer.WritePixels(line.data(), line.size());
  ASSERT_TRUE(filter.WriteInput(writer.TakeBytes()));
  bool endedWithInputOpen = false;
  // Up to a minute: the whole 100 000-line page is still converted, which
  // takes seconds in a sanitizer build on a busy machine.
  for (int i = 0; i < 600 && !endedWithInputOpen; ++i) endedWithInputOpen = !filter.Running(100);
  EXPECT_TRUE(endedWithInputOpen) << "the filter kept waiting for lines after SIGTERM";

  FilterResult result = filter.Finish();
  EXPECT_EQ(result.termSignal, 0);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err, Progress(1, 1));
  // The lines that arrived are printed, the rest of the page is blank and
  // trimmed; then page end and document end framing.
  const std::string start = kInit + kBeep + kZeros;
  ASSERT_EQ(Hex(result.out.substr(0, start.size())), Hex(start));
  std::string data = result.out.substr(start.size());
  if (data != kCut) {
    const std::string bandHeader = Bytes({0x1D, 0x76, 0x30, 0x00, 72, 0});
    ASSERT_GT(data.size(), bandHeader.size() + 2);
    ASSERT_EQ(Hex(data.substr(0, bandHeader.size())), Hex(bandHeader));
    const size_t rows = static_cast<unsigned char>(data[bandHeader.size()]);
    EXPECT_GE(rows, 1u);
    EXPECT_LE(rows, 11u);
    EXPECT_EQ(Hex(data.substr(bandHeader.size() + 1)), Hex(Bytes({0}) + std::string(rows * 72, '\x0F') + "\n" + kCut));
  }
}

TEST(FilterLog, EveryJobAppendsItsBanner) {
  // THERMAL_DEBUG_LOG moves the log into a folder of this test's own.
  TempFolder folder;
  const std::string log = folder.File("debug.log");
  const std::string banner = "===== New Print Job =====\n";
  for (const std::string& expected : {banner, banner + banner}) {
    FilterResult result = RunFilter(FilterArgs(), Pages(1), ReceiptPrinter({{"THERMAL_DEBUG_LOG", log}}));
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(FileContents(log), expected);
  }
}

}  // namespace
