// Command buffer: every way of adding a command, the flattened malloc'd result,
// and the assembly of a page into trimmed raster commands.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "ZoBitmapCommandBase.h"
#include "capture.h"
#include "records.h"
#include "ZoCommandData.h"
#include "ZoVectorTools.h"

namespace {

using Bytes = std::vector<unsigned char>;
using thermaltest::ByteVector;

// Frees a flattened list the way the C interface's free function does.
void FreeDatas(ZoPrintDatas& datas) {
  // Each entry's buffer is freed before the array that holds the pointers to it. Empty entries
  // carry a null data pointer, which free accepts. The null check skips the loop when there is no
  // array at all.
  if (datas.entries != nullptr)
    for (uint64_t i = 0; i < datas.count; ++i) std::free(datas.entries[i].data);
  std::free(datas.entries);
  // Resetting the record means a second call frees nothing, so a test may free the same list
  // twice.
  datas.entries = nullptr;
  datas.count = 0;
}

// Adds a byte-count entry through the va_list form.
void AddBytesV(ZoCommandData& commands, int count, ...) {
  // The va_list overloads can only be reached through a variadic wrapper like this one. va_end
  // must come after AddCommand has read every argument.
  va_list args;
  va_start(args, count);
  commands.AddCommand(count, args);
  va_end(args);
}

// Adds a formatted entry through the va_list form.
__attribute__((format(printf, 2, 3))) void AddTextV(ZoCommandData& commands, const char* format, ...) {
  va_list args;
  va_start(args, format);
  commands.AddCommand(format, args);
  va_end(args);
}

// Appends to bytes through ZoVectorTools::AddDataV.
__attribute__((format(printf, 2, 3))) bool AddDataV(Bytes& bytes, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The result is handed back unchanged so the test can check what AddDataV reports.
  const bool added = ZoVectorTools::AddDataV(bytes, format, args);
  va_end(args);
  return added;
}

TEST(CommandData, EveryAddFormAppendsOneEntry) {
  unsigned char raw[] = {0x1D, 0x56, 0x42, 0x00};
  struct Row {
    const char* name;
    std::function<void(ZoCommandData&)> add;
    Bytes expected;
  };
  const Row rows[] = {
      {"vector",
       [](ZoCommandData& c) {
         c.AddCommand(Bytes{0x10, 0x04, 0x01});
       },
       {0x10, 0x04, 0x01}},
      {"empty vector", [](ZoCommandData& c) { c.AddCommand(Bytes{}); }, {}},
      {"pointer and length", [&raw](ZoCommandData& c) { c.AddCommand(raw, 4ul); }, {0x1D, 0x56, 0x42, 0x00}},
      {"pointer and length 0", [&raw](ZoCommandData& c) { c.AddCommand(raw, 0ul); }, {}},
      // A constant array sized by sizeof, a zero byte inside it kept.
      {"constant bytes by sizeof",
       [](ZoCommandData& c) {
         static const unsigned char kCut[] = {0x1D, 0x56, 0x00, 0x42};
         c.AddCommand(kCut, sizeof kCut);
       },
       {0x1D, 0x56, 0x00, 0x42}},
      {"byte count keeps low 8 bits",
       [](ZoCommandData& c) { c.AddCommand(4, 0x1B, 0x57, 0x100, 0x1FF); },
       {0x1B, 0x57, 0x00, 0xFF}},
      {"byte count, negative values", [](ZoCommandData& c) { c.AddCommand(2, -1, -256); }, {0xFF, 0x00}},
      // A literal 0 count would read as a null format; a variable holds it.
      {"byte count 0",
       [](ZoCommandData& c) {
         const int none = 0;
         c.AddCommand(none, 0x1B);
       },
       {}},
      {"byte count va_list", [](ZoCommandData& c) { AddBytesV(c, 3, 0x1B, 0x64, 0x203); }, {0x1B, 0x64, 0x03}},
      {"printer init", [](ZoCommandData& c) { c.AddPrinterInit(); }, {0x1B, 0x40}},
      {"byte count as init", [](ZoCommandData& c) { c.AddCommand(2, 27, 64); }, {0x1B, 0x40}},
      {"format", [](ZoCommandData& c) { c.AddCommand("SIZE %d mm,%d mm\r\n", 50, 30); },
       ByteVector("SIZE 50 mm,30 mm\r\n")},
      {"format va_list", [](ZoCommandData& c) { AddTextV(c, "GAP %d mm,%s\r\n", 2, "0 mm"); },
       ByteVector("GAP 2 mm,0 mm\r\n")},
      {"empty format result", [](ZoCommandData& c) { c.AddCommand("%s", ""); }, {}},
  };
  // Each row starts from a fresh buffer that already holds one entry, 0x99. The checks then prove
  // that each add form appends exactly one entry after it and leaves it untouched, even when the
  // new entry is empty. For example, 0x1FF keeps 0xFF, 0x100 keeps 0x00, -1 gives 0xFF and -256
  // gives 0x00.
  for (const Row& row : rows) {
    ZoCommandData commands;
    commands.AddCommand(1, 0x99);
    row.add(commands);
    ASSERT_EQ(commands.commandList.size(), 2u) << row.name;
    EXPECT_EQ(commands.commandList[1], row.expected) << row.name;
    EXPECT_EQ(commands.commandList[0], Bytes{0x99}) << row.name;
  }
}

// The result is 100000 characters plus nine framing bytes, so any fixed-size formatting buffer
// would cut it short.
TEST(CommandData, FormattedTextHasNoLengthLimit) {
  const std::string longText(100000, 'x');
  ZoCommandData commands;
  commands.AddCommand("TEXT \"%s\"\r\n", longText.c_str());
  ASSERT_EQ(commands.commandList.size(), 1u);
  EXPECT_EQ(commands.commandList[0], ByteVector("TEXT \"" + longText + "\"\r\n"));
}

// A negative count throws std::length_error. The list still holds only the init entry {0x1B,
// 0x40}, so nothing is appended when the call fails.
TEST(CommandData, NegativeByteCountThrowsAndAppendsNothing) {
  ZoCommandData commands;
  commands.AddPrinterInit();
  EXPECT_THROW(commands.AddCommand(-1, 0x1B), std::length_error);
  // No variadic arguments follow -5, so the throw must happen before any argument is read.
  EXPECT_THROW(AddBytesV(commands, -5), std::length_error);
  EXPECT_EQ(commands.commandList, (ZoCommandList{{0x1B, 0x40}}));
}

// A null pointer with a nonzero length adds no entry at all. A valid pointer with length 0 adds an
// empty entry.
TEST(CommandData, NullDataWithALengthAppendsNothing) {
  ZoCommandData commands;
  commands.AddCommand(nullptr, 10ul);
  EXPECT_TRUE(commands.commandList.empty());
}

TEST(CommandData, ClearRemovesEverything) {
  ZoCommandData commands;
  commands.AddPrinterInit();
  commands.AddCommand("PRINT 1\r\n");
  commands.Clear();
  EXPECT_TRUE(commands.commandList.empty());
}

// FreeDatas is called even with a count of 0, because it handles both a null and a non-null
// entries array.
TEST(PrintDatas, FreshBufferGivesNoEntries) {
  ZoCommandData commands;
  ZoPrintDatas datas = commands.GetPrintDatas();
  EXPECT_EQ(datas.count, 0u);
  FreeDatas(datas);
}

// The first entry is 18 bytes long: "SIZE " is 5, "50" brings it to 7, " mm," to 11, "30" to 13, "
// mm" to 16 and "\r\n" to 18.
TEST(PrintDatas, EntriesAreIndependentMallocCopiesWithEmptyOnesNull) {
  ZoCommandData commands;
  commands.AddCommand("SIZE %d mm,%d mm\r\n", 50, 30);
  commands.AddCommand("%s", "");
  commands.AddCommand(3, 0x1B, 0x64, 0x05);
  ZoPrintDatas first = commands.GetPrintDatas();
  // A second flattening of the same buffer must produce its own malloc'd copies, not the same
  // pointers.
  ZoPrintDatas second = commands.GetPrintDatas();
  // Clearing after both flattenings must leave the earlier lists intact, because each list owns
  // its own memory.
  commands.Clear();
  ZoPrintDatas cleared = commands.GetPrintDatas();

  ASSERT_EQ(first.count, 3u);
  ASSERT_NE(first.entries, nullptr);
  EXPECT_EQ(first.entries[0].length, 18u);
  EXPECT_EQ(Bytes(first.entries[0].data, first.entries[0].data + 18), ByteVector("SIZE 50 mm,30 mm\r\n"));
  EXPECT_EQ(first.entries[1].data, nullptr);
  EXPECT_EQ(first.entries[1].length, 0u);
  EXPECT_EQ(first.entries[2].length, 3u);
  EXPECT_EQ(Bytes(first.entries[2].data, first.entries[2].data + 3), (Bytes{0x1B, 0x64, 0x05}));
  ASSERT_EQ(second.count, 3u);
  EXPECT_NE(second.entries[0].data, first.entries[0].data);
  // Writing into the first copy leaves the second one reading 'S', which shows no bytes are
  // shared.
  first.entries[0].data[0] = 'X';
  EXPECT_EQ(second.entries[0].data[0], 'S');
  EXPECT_EQ(cleared.count, 0u);

  FreeDatas(first);
  FreeDatas(second);
  FreeDatas(cleared);
}

// AddData appends "7," as 0x37 0x2C with no terminating zero. An empty result leaves the size at
// 3, and the va_list form appends "ab|005".
TEST(VectorTools, AddDataAppendsTextWithoutTerminator) {
  Bytes bytes = {0x41};
  ZoVectorTools::AddData(bytes, "%d,", 7);
  EXPECT_EQ(bytes, (Bytes{0x41, 0x37, 0x2C}));
  ZoVectorTools::AddData(bytes, "%s", "");
  EXPECT_EQ(bytes.size(), 3u);
  EXPECT_TRUE(AddDataV(bytes, "%s|%03d", "ab", 5));
  EXPECT_EQ(bytes, ByteVector("A7,ab|005"));
}

// ---- Bitmap assembly. ----

// The record as the library's initialisation fills it.
StZoInfo DefaultInfo() { return thermaltest::LibraryDefaultInfo(); }

// A 16-dot page of 100 rows: 40 white rows, 35 rows of content, 25 white rows.
cv::Mat MarginPage() {
  // Row 40 and row 74 are darkened below whatever the generator draws. This makes the content run
  // exactly from row 40 up to row 75, so the trim boundaries do not depend on the random values.
  cv::Mat page(100, 16, CV_8UC1, cv::Scalar(255));
  cv::RNG rng(7);
  for (int y = 40; y < 75; ++y)
    for (int x = 0; x < 16; ++x)
      if (rng.uniform(0, 3) == 0) page.at<unsigned char>(y, x) = 0;
  page.at<unsigned char>(40, 3) = 0;
  page.at<unsigned char>(74, 12) = 0;
  return page;
}

// The commands AddPrintBitmap gives for a page and a record.
ZoCommandList Assemble(const cv::Mat& page, const StZoInfo& info) {
  // A fresh buffer per call means the returned list holds only this page's commands.
  ZoCommandData commands;
  commands.AddPrintBitmap(page, info);
  return commands.commandList;
}

// The commands of GS v 0 with the given band height.
ZoCommandList GsV0(const cv::Mat& page, int bandHeight) {
  ZoCommandList list;
  ZoBitmapCommandBase::PrintCommand_1D76(page, bandHeight, list);
  return list;
}

TEST(PrintBitmap, TrimsOrKeepsTheBlankMarginsAsTheRecordAsks) {
  const cv::Mat page = MarginPage();
  struct Row {
    int startBlank, endBlank, firstRow, lastRow;
  };
  // printStartBlank and printEndBlank set to 1 keep that margin and 0 trims it. So {0,0} expects
  // rows 40 to 75 and {1,1} expects all 100 rows. Both sides use band height 1000, so only the row
  // range can differ.
  for (const Row& row : {Row{0, 0, 40, 75}, Row{1, 1, 0, 100}, Row{0, 1, 40, 100}, Row{1, 0, 0, 75}}) {
    StZoInfo info = DefaultInfo();
    info.imageType = 0;
    info.lineHeight1D76 = 1000;
    info.printStartBlank = row.startBlank;
    info.printEndBlank = row.endBlank;
    EXPECT_EQ(Assemble(page, info), GsV0(page.rowRange(row.firstRow, row.lastRow), 1000))
        << "start " << row.startBlank << " end " << row.endBlank;
  }
}

TEST(PrintBitmap, ImageTypeSelectsTheEncoderAndItsArgument) {
  // The page is already cut to rows 40 to 75, and its first and last rows hold dark pixels.
  // Whatever trim the record asks for therefore leaves it unchanged, and only the encoder choice
  // is tested.
  const cv::Mat page = MarginPage().rowRange(40, 75);
  StZoInfo info = DefaultInfo();
  info.end1B2A = 2;
  info.lineHeight1D76 = 10;
  info.lineHeightTSPL = 20;
  struct Row {
    int imageType;
    std::function<void(ZoCommandList&)> encode;
  };
  // Each encoder takes its own record field: end1B2A for ESC *, lineHeight1D76 for GS v 0 and
  // lineHeightTSPL for TSPL. Types 5 and -1 fall back to GS v 0.
  const Row rows[] = {
      {ZO_IMAGE_GS_V_0, [&](ZoCommandList& l) { ZoBitmapCommandBase::PrintCommand_1D76(page, 10, l); }},
      {ZO_IMAGE_ESC_STAR, [&](ZoCommandList& l) { ZoBitmapCommandBase::PrintCommand_1B2A(page, 2, l); }},
      {ZO_IMAGE_ESC_K_DC3, [&](ZoCommandList& l) { ZoBitmapCommandBase::PrintCommand_1B4B(page, true, l); }},
      {ZO_IMAGE_ESC_K, [&](ZoCommandList& l) { ZoBitmapCommandBase::PrintCommand_1B4B(page, false, l); }},
      {ZO_IMAGE_TSPL_BITMAP, [&](ZoCommandList& l) { ZoBitmapCommandBase::PrintCommand_TSPL(page, 20, l); }},
      {5, [&](ZoCommandList& l) { ZoBitmapCommandBase::PrintCommand_1D76(page, 10, l); }},
      {-1, [&](ZoCommandList& l) { ZoBitmapCommandBase::PrintCommand_1D76(page, 10, l); }},
  };
  for (const Row& row : rows) {
    info.imageType = row.imageType;
    ZoCommandList expected;
    row.encode(expected);
    EXPECT_EQ(Assemble(page, info), expected) << "imageType " << row.imageType;
  }
}

// Types 2 and 3 differ in the command byte at index 1 of every entry: 0x13 and 0x4B. After
// patching plain's bytes to 0x13, comparing whole lists proves nothing else differs.
TEST(PrintBitmap, EscKFormsDifferOnlyInTheCommandByte) {
  StZoInfo info = DefaultInfo();
  info.imageType = 2;
  const ZoCommandList alternate = Assemble(MarginPage(), info);
  info.imageType = 3;
  ZoCommandList plain = Assemble(MarginPage(), info);
  ASSERT_EQ(plain.size(), 10u);  // 75 rows left after the bottom trim
  for (size_t i = 0; i < plain.size(); ++i) {
    EXPECT_EQ(plain[i][1], 0x4B);
    EXPECT_EQ(alternate[i][1], 0x13);
    plain[i][1] = 0x13;
  }
  EXPECT_EQ(plain, alternate);
}

TEST(PrintBitmap, DefaultRecordGivesEscStarBandsEndedByFeed) {
  // The default record keeps the top margin and trims the bottom, leaving 75 rows in four ESC *
  // bands. Each band is a 5-byte header, then 3 bytes for each of the 16 columns, then the 3-byte
  // feed ESC J 0x18.
  const ZoCommandList list = Assemble(MarginPage(), DefaultInfo());
  ASSERT_EQ(list.size(), 4u);  // 75 rows, top margin kept, bottom trimmed
  for (const Bytes& band : list) {
    ASSERT_EQ(band.size(), 5u + 3u * 16u + 3u);
    EXPECT_EQ(Bytes(band.end() - 3, band.end()), (Bytes{0x1B, 0x4A, 0x18}));
  }
}

// On an all-white page, trimming from either end removes every row, so no type emits anything. The
// out-of-range type 9 is included, and an empty Mat gives nothing even with both margins kept.
TEST(PrintBitmap, WhiteOrEmptyPagesGiveNoCommands) {
  const cv::Mat white(64, 24, CV_8UC1, cv::Scalar(255));
  for (int imageType : {0, 1, 2, 3, 4, 9}) {
    StZoInfo info = DefaultInfo();
    info.imageType = imageType;
    info.printStartBlank = 0;
    EXPECT_TRUE(Assemble(white, info).empty()) << "top trim, imageType " << imageType;
    info.printStartBlank = 1;
    info.printEndBlank = 0;
    EXPECT_TRUE(Assemble(white, info).empty()) << "bottom trim, imageType " << imageType;
    info.printEndBlank = 1;
    EXPECT_TRUE(Assemble(cv::Mat(), info).empty()) << "empty, imageType " << imageType;
  }
}

// A page sent in pieces encodes each piece as the whole-page encoder encodes
// those rows, untrimmed; GS v 0 closes with its line feed only when asked.
TEST(PrintBitmapRows, EachPieceIsTheEncoderOnItsRows) {
  const cv::Mat page = MarginPage();
  StZoInfo info = DefaultInfo();
  info.end1B2A = 2;
  info.lineHeight1D76 = 10;
  info.lineHeightTSPL = 20;
  const auto gsV0 = [](const cv::Mat& rows, ZoCommandList& l) { ZoBitmapCommandBase::PrintCommand_1D76(rows, 10, l); };
  const auto gsV0Bands = [](const cv::Mat& rows, ZoCommandList& l) {
    ZoBitmapCommandBase::PrintCommand_1D76Bands(rows, 10, l);
  };
  const auto escStar = [](const cv::Mat& rows, ZoCommandList& l) {
    ZoBitmapCommandBase::PrintCommand_1B2A(rows, 2, l);
  };
  const auto escKDc3 = [](const cv::Mat& rows, ZoCommandList& l) {
    ZoBitmapCommandBase::PrintCommand_1B4B(rows, true, l);
  };
  const auto escK = [](const cv::Mat& rows, ZoCommandList& l) {
    ZoBitmapCommandBase::PrintCommand_1B4B(rows, false, l);
  };
  const auto nothing = [](const cv::Mat&, ZoCommandList&) {};
  struct Row {
    int imageType;
    int64_t first, rows;
    bool lineFeed;
    int top, end;  // the rows expected, top .. end - 1
    std::function<void(const cv::Mat&, ZoCommandList&)> encode;
  };
  // Pieces are clipped to the page. For example, 90 plus 50 rows covers rows 90 to 100, and 99
  // plus 1000 covers row 99 only. A start of -1 or 100, or a count of 0, gives nothing. GS v 0
  // without a line feed, including the fallback type -1, expects the Bands form.
  const Row pieces[] = {
      {ZO_IMAGE_GS_V_0, 30, 20, true, 30, 50, gsV0},
      {ZO_IMAGE_GS_V_0, 30, 20, false, 30, 50, gsV0Bands},
      {-1, 0, 100, false, 0, 100, gsV0Bands},
      {ZO_IMAGE_ESC_STAR, 35, 30, false, 35, 65, escStar},
      {ZO_IMAGE_ESC_K_DC3, 40, 9, false, 40, 49, escKDc3},
      {ZO_IMAGE_ESC_K, 40, 9, true, 40, 49, escK},
      // Clipped to the page.
      {ZO_IMAGE_ESC_K, 90, 50, false, 90, 100, escK},
      {ZO_IMAGE_GS_V_0, 99, 1000, true, 99, 100, gsV0},
      // TSPL places every band on the label, which a piece cannot.
      {ZO_IMAGE_TSPL_BITMAP, 40, 20, true, 40, 60, nothing},
      // Nothing outside the page or for no rows.
      {ZO_IMAGE_GS_V_0, 100, 5, true, 0, 0, nothing},
      {ZO_IMAGE_GS_V_0, -1, 5, true, 0, 0, nothing},
      {ZO_IMAGE_ESC_STAR, 10, 0, true, 0, 0, nothing},
  };
  for (const Row& row : pieces) {
    info.imageType = row.imageType;
    ZoCommandData commands;
    // The last argument chooses whether GS v 0 ends with its line feed. The other encoders are
    // expected to give the same result either way.
    commands.AddPrintBitmapRows(page, info, row.first, row.rows, row.lineFeed);
    ZoCommandList expected;
    row.encode(page.rowRange(row.top, row.end), expected);
    EXPECT_EQ(commands.commandList, expected)
        << "imageType " << row.imageType << " rows " << row.first << "+" << row.rows << " lineFeed " << row.lineFeed;
  }
}

TEST(PrintBitmap, SuccessiveCallsAccumulateInOrder) {
  // The two pages have different widths, 8 and 16 dots. Both are all black, so no trim removes
  // rows.
  const cv::Mat first(3, 8, CV_8UC1, cv::Scalar(0));
  const cv::Mat second(2, 16, CV_8UC1, cv::Scalar(0));
  StZoInfo info = DefaultInfo();
  info.imageType = 0;
  ZoCommandData commands;
  commands.AddPrinterInit();
  commands.AddPrintBitmap(first, info);
  commands.AddPrintBitmap(second, info);
  ZoCommandList expected = {{0x1B, 0x40}};
  // The expected list is built with band height 24, which the default record's GS v 0 setting has
  // to match. It is appended after the init entry, first page before second, to check the order.
  for (const Bytes& command : GsV0(first, 24)) expected.push_back(command);
  for (const Bytes& command : GsV0(second, 24)) expected.push_back(command);
  EXPECT_EQ(commands.commandList, expected);
}

}  // namespace
