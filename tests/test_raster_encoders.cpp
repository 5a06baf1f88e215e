// Raster encoders and blank-row trimming: exact bytes for small hand-made pages,
// and the fast encoders against a plain per-pixel encoder on random pages.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "ZoBitmapCommandBase.h"
#include "capture.h"

namespace {

using Bytes = std::vector<unsigned char>;
using thermaltest::ByteVector;

// A one-channel page drawn as text: '#' is a printed dot (0), anything else paper (255).
cv::Mat Page(const std::vector<std::string>& lines) {
  // Height is the number of strings and width the length of the first one, so the list must not be
  // empty and every later string must be at least as long; the page starts as all paper and only
  // '#' cells are set to 0.
  cv::Mat page(static_cast<int>(lines.size()), static_cast<int>(lines[0].size()), CV_8UC1, cv::Scalar(255));
  for (int y = 0; y < page.rows; ++y)
    for (int x = 0; x < page.cols; ++x)
      if (lines[y][x] == '#') page.at<unsigned char>(y, x) = 0;
  return page;
}

// Concatenation of byte strings.
Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// ---- Plain reference encoders: one pixel at a time, straight from the layouts. ----

// Whether pixel (x, y) is a dot: its first sample is at most level; outside is no dot.
bool RefDot(const cv::Mat& image, int x, int y, int level) {
  // Coordinates past the right or bottom edge count as paper, which gives the padding bits of a
  // partial byte and the rows of a short last band their no-dot value.
  if (x >= image.cols || y >= image.rows) return false;
  // Only the first sample of a pixel is read, x times the channel count being its offset in the
  // row; going through ptr(y) keeps the row step right for non-contiguous sub-views.
  return image.ptr<unsigned char>(y)[x * image.channels()] <= level;
}

// Row-oriented raster bytes of rows top..top+rows-1, a dot giving bit value dotBit.
Bytes RefRaster(const cv::Mat& image, int top, int rows, int dotBit) {
  Bytes out;
  // Rows round up to whole bytes: 10 dots give 2 bytes, the last 6 bits being padding.
  const int bytesPerRow = (image.cols + 7) / 8;
  for (int y = top; y < top + rows; ++y)
    for (int b = 0; b < bytesPerRow; ++b) {
      int value = 0;
      for (int i = 0; i < 8; ++i) {
        // Padding bits are never dots, so they come out 0 when dots are 1 and 1 when dots are 0.
        // The row-command threshold is 128, so a sample of 128 is a dot.
        const bool dot = b * 8 + i < image.cols && RefDot(image, b * 8 + i, y, 128);
        // A bit is set when the pixel's dot state matches the polarity. For the row "#........#",
        // dotBit 1 gives 0x80 0x40 and dotBit 0 gives 0x7F 0xBF.
        if (dot == (dotBit == 1)) value |= 0x80 >> i;
      }
      out.push_back(static_cast<unsigned char>(value));
    }
  return out;
}

// Reference GS v 0.
ZoCommandList Ref1D76(const cv::Mat& image, int bandHeight) {
  ZoCommandList list;
  // A band height of zero or below falls back to 24 rows.
  const int band = bandHeight > 0 ? bandHeight : 24;
  const int bytesPerRow = (image.cols + 7) / 8;
  for (int top = 0; top < image.rows; top += band) {
    // The last band takes whatever rows are left: 50 rows with bands of 24 give 24, 24 and 2.
    const int rows = std::min(band, image.rows - top);
    // After the four command bytes come the width in bytes and the band's row count, each low byte
    // first; the reference has no size limit.
    Bytes command = {0x1D,
                     0x76,
                     0x30,
                     0x00,
                     static_cast<unsigned char>(bytesPerRow & 0xFF),
                     static_cast<unsigned char>(bytesPerRow >> 8),
                     static_cast<unsigned char>(rows & 0xFF),
                     static_cast<unsigned char>(rows >> 8)};
    list.push_back(Join({command, RefRaster(image, top, rows, 1)}));
  }
  // A single line feed closes the whole list, after the last band rather than after each one.
  list.push_back({0x0A});
  return list;
}

// Reference TSPL BITMAP.
ZoCommandList RefTSPL(const cv::Mat& image, int bandHeight) {
  ZoCommandList list;
  // A band height of zero or below sends the whole page as one band.
  const int band = bandHeight > 0 ? bandHeight : image.rows;
  for (int top = 0; top < image.rows; top += band) {
    const int rows = std::min(band, image.rows - top);
    // The second field is the band's first row, so 400 rows in bands of 150 give y values 0, 150
    // and 300 with 150, 150 and 100 rows.
    const std::string header = "BITMAP 0," + std::to_string(top) + "," + std::to_string((image.cols + 7) / 8) + "," +
                               std::to_string(rows) + ",1,";
    // Dots are 0 bits here, the opposite of GS v 0, and each band ends with CR LF.
    list.push_back(Join({ByteVector(header), RefRaster(image, top, rows, 0), ByteVector("\r\n")}));
  }
  return list;
}

// Column byte of column x covering rows top..top+7, bit 7 topmost, threshold 127.
unsigned char RefColumnByte(const cv::Mat& image, int x, int top) {
  int value = 0;
  for (int i = 0; i < 8; ++i)
    if (RefDot(image, x, top + i, 127)) value |= 0x80 >> i;
  return static_cast<unsigned char>(value);
}

// Reference ESC *.
ZoCommandList Ref1B2A(const cv::Mat& image, int endMode) {
  ZoCommandList list;
  // Bands are always 24 rows, sent as three column bytes stacked top to bottom, so each column
  // takes 3 bytes.
  for (int top = 0; top < image.rows; top += 24) {
    // After 0x21 comes the width in dots, not bytes, low byte first.
    Bytes command = {0x1B, 0x2A, 0x21, static_cast<unsigned char>(image.cols & 0xFF),
                     static_cast<unsigned char>(image.cols >> 8)};
    for (int x = 0; x < image.cols; ++x)
      for (int k = 0; k < 3; ++k) command.push_back(RefColumnByte(image, x, top + 8 * k));
    // Only modes 1 and 2 append anything; 0, 3 and any other value leave the band bare.
    if (endMode == 1) command.insert(command.end(), {0x1B, 0x4A, 0x18});
    if (endMode == 2) command.push_back(0x0D);
    list.push_back(command);
  }
  return list;
}

// Reference ESC K.
ZoCommandList Ref1B4B(const cv::Mat& image, bool alternate) {
  ZoCommandList list;
  // Bands are 8 rows with one byte per column, and every band ends with CR.
  for (int top = 0; top < image.rows; top += 8) {
    Bytes command = {0x1B, static_cast<unsigned char>(alternate ? 0x13 : 0x4B),
                     static_cast<unsigned char>(image.cols & 0xFF), static_cast<unsigned char>(image.cols >> 8)};
    for (int x = 0; x < image.cols; ++x) command.push_back(RefColumnByte(image, x, top));
    command.push_back(0x0D);
    list.push_back(command);
  }
  return list;
}

// One encoder with a fixed argument, beside its reference.
struct EncoderCase {
  const char* name;
  // The image is taken by value so encoders and references can share one call shape; it returns
  // whether the encoder accepted the page.
  std::function<bool(cv::Mat, ZoCommandList&)> encode;
  std::function<ZoCommandList(const cv::Mat&)> reference;
};

// Every encoder with the arguments worth comparing.
std::vector<EncoderCase> AllEncoders() {
  std::vector<EncoderCase> cases;
  // 0 and -3 exercise the fallback, 1 and 5 give many short bands, 24 is the usual height and 40
  // is larger than it. Together with the loops below, this makes 18 cases.
  for (int band : {0, -3, 1, 5, 24, 40}) {
    cases.push_back({"GS v 0",
                     [band](cv::Mat m, ZoCommandList& l) { return ZoBitmapCommandBase::PrintCommand_1D76(m, band, l); },
                     [band](const cv::Mat& m) { return Ref1D76(m, band); }});
    cases.push_back({"TSPL",
                     [band](cv::Mat m, ZoCommandList& l) { return ZoBitmapCommandBase::PrintCommand_TSPL(m, band, l); },
                     [band](const cv::Mat& m) { return RefTSPL(m, band); }});
  }
  for (int endMode : {0, 1, 2, 3}) {
    cases.push_back(
        {"ESC *",
         [endMode](cv::Mat m, ZoCommandList& l) { return ZoBitmapCommandBase::PrintCommand_1B2A(m, endMode, l); },
         [endMode](const cv::Mat& m) { return Ref1B2A(m, endMode); }});
  }
  for (bool alternate : {false, true}) {
    cases.push_back(
        {"ESC K",
         [alternate](cv::Mat m, ZoCommandList& l) { return ZoBitmapCommandBase::PrintCommand_1B4B(m, alternate, l); },
         [alternate](const cv::Mat& m) { return Ref1B4B(m, alternate); }});
  }
  return cases;
}

// A random page whose samples favour the values around both dot thresholds.
cv::Mat RandomPage(cv::RNG& rng, int rows, int cols, int channels) {
  // 126 to 129 straddle both thresholds (127 for the column commands, 128 for the row commands).
  // 255 fills three of the eight slots, so paper is common.
  static const unsigned char kValues[] = {0, 126, 127, 128, 129, 255, 255, 255};
  cv::Mat page(rows, cols, CV_8UC(channels));
  for (int y = 0; y < rows; ++y) {
    unsigned char* p = page.ptr<unsigned char>(y);
    for (int i = 0; i < cols * channels; ++i)
      p[i] = rng.uniform(0, 4) == 0 ? static_cast<unsigned char>(rng.uniform(0, 256)) : kValues[rng.uniform(0, 8)];
  }
  return page;
}

// ---- Encoders: exact bytes. ----

const cv::Mat kTenByThree = Page({"#........#", "##########", ".........."});

// The middle row's second byte 0xC0 carries dots 8 and 9 with six zero padding bits, and the
// all-paper last row is two zero bytes.
TEST(GsV0, TenByThreePageHasZeroPaddingBitsAndEndsWithLineFeed) {
  ZoCommandList list;
  ASSERT_TRUE(ZoBitmapCommandBase::PrintCommand_1D76(kTenByThree, 24, list));
  const ZoCommandList expected = {{0x1D, 0x76, 0x30, 0x00, 0x02, 0x00, 0x03, 0x00, 0x80, 0x40, 0xFF, 0xC0, 0x00, 0x00},
                                  {0x0A}};
  EXPECT_EQ(list, expected);
}

TEST(GsV0, BandsSplitWithAShortLastBand) {
  // The page is all black at 9 dots wide, so every row is 0xFF then 0x80.
  const cv::Mat page(50, 9, CV_8UC1, cv::Scalar(0));
  struct Row {
    int bandHeight;
    std::vector<int> rows;
  };
  // Band heights 0 and -7 fall back to 24, and 1000 exceeds the page, giving a single band of 50.
  for (const Row& row : {Row{24, {24, 24, 2}}, Row{0, {24, 24, 2}}, Row{-7, {24, 24, 2}}, Row{50, {50}},
                         Row{1000, {50}}, Row{16, {16, 16, 16, 2}}}) {
    ZoCommandList list;
    ASSERT_TRUE(ZoBitmapCommandBase::PrintCommand_1D76(page, row.bandHeight, list));
    ASSERT_EQ(list.size(), row.rows.size() + 1) << "band height " << row.bandHeight;
    for (size_t i = 0; i < row.rows.size(); ++i) {
      // The band's row count is read back from header bytes 6 and 7, low byte first.
      EXPECT_EQ(list[i][6] | (list[i][7] << 8), row.rows[i]);
      // Nine dots take 2 bytes per row, after the 8 header bytes.
      EXPECT_EQ(list[i].size(), 8u + 2u * row.rows[i]);
      EXPECT_EQ(list[i][9], 0x80) << "second byte of a 9-dot row: one dot, padding 0";
    }
    EXPECT_EQ(list.back(), Bytes{0x0A});
  }
}

TEST(Tspl, TenByThreePageIsOneBitmapWithDotsAsZeroAndPaddingOnes) {
  ZoCommandList list;
  ASSERT_TRUE(ZoBitmapCommandBase::PrintCommand_TSPL(kTenByThree, 0, list));
  const ZoCommandList expected = {
      Join({ByteVector("BITMAP 0,0,2,3,1,"), {0x7F, 0xBF, 0x00, 0x3F, 0xFF, 0xFF}, {0x0D, 0x0A}})};
  EXPECT_EQ(list, expected);
}

TEST(Tspl, BandsCarryTheirFirstRowAsY) {
  // At 16 dots wide, every row is exactly 2 bytes.
  const cv::Mat page(400, 16, CV_8UC1, cv::Scalar(255));
  struct Row {
    int bandHeight;
    std::vector<std::string> headers;
  };
  for (const Row& row :
       {Row{0, {"BITMAP 0,0,2,400,1,"}}, Row{-1, {"BITMAP 0,0,2,400,1,"}},
        Row{100, {"BITMAP 0,0,2,100,1,", "BITMAP 0,100,2,100,1,", "BITMAP 0,200,2,100,1,", "BITMAP 0,300,2,100,1,"}},
        Row{150, {"BITMAP 0,0,2,150,1,", "BITMAP 0,150,2,150,1,", "BITMAP 0,300,2,100,1,"}}}) {
    ZoCommandList list;
    ASSERT_TRUE(ZoBitmapCommandBase::PrintCommand_TSPL(page, row.bandHeight, list));
    ASSERT_EQ(list.size(), row.headers.size());
    for (size_t i = 0; i < list.size(); ++i) {
      const std::string& header = row.headers[i];
      EXPECT_EQ(std::string(list[i].begin(), list[i].begin() + header.size()), header);
      EXPECT_EQ(list[i].size(),
                header.size() + 2 * std::stoul(header.substr(header.rfind(',', header.size() - 4) + 1)) + 2);
    }
  }
}

TEST(EscStar, BandsOfTwentyFourRowsWithEveryEndMode) {
  // Column 0: rows 0, 8, 23 | 24, 29; column 1: row 15. Rows 30 to 47 are beyond the page.
  std::vector<std::string> lines(30, "..");
  for (int y : {0, 8, 23, 24, 29}) lines[y][0] = '#';
  lines[15][1] = '#';
  const cv::Mat page = Page(lines);
  // Column 0 has rows 0, 8 and 23, which give 0x80 0x80 0x01. Column 1 has row 15, which gives
  // 0x00 0x01 0x00.
  const Bytes band0 = {0x1B, 0x2A, 0x21, 0x02, 0x00, 0x80, 0x80, 0x01, 0x00, 0x01, 0x00};
  // Rows 24 and 29 fall in bits 7 and 2 of the second band's first byte, giving 0x84.
  const Bytes band1 = {0x1B, 0x2A, 0x21, 0x02, 0x00, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00};
  struct Row {
    int endMode;
    Bytes ending;
  };
  for (const Row& row : {Row{0, {}}, Row{1, {0x1B, 0x4A, 0x18}}, Row{2, {0x0D}}, Row{3, {}}, Row{-1, {}}}) {
    ZoCommandList list;
    ASSERT_TRUE(ZoBitmapCommandBase::PrintCommand_1B2A(page, row.endMode, list));
    const ZoCommandList expected = {Join({band0, row.ending}), Join({band1, row.ending})};
    EXPECT_EQ(list, expected) << "end mode " << row.endMode;
  }
}

TEST(EscK, EightRowBandsWithPlainAndAlternateCommandByte) {
  // Column 0: rows 0, 7 | 8; column 1: row 1.
  const cv::Mat page = Page({"#.", ".#", "..", "..", "..", "..", "..", "#.", "#."});
  for (bool alternate : {false, true}) {
    const unsigned char command = alternate ? 0x13 : 0x4B;
    ZoCommandList list;
    ASSERT_TRUE(ZoBitmapCommandBase::PrintCommand_1B4B(page, alternate, list));
    // Rows 0 and 7 give 0x81 and row 1 gives 0x40. In the second band only row 8 exists, and rows
    // 9 to 15 read as paper.
    const ZoCommandList expected = {{0x1B, command, 0x02, 0x00, 0x81, 0x40, 0x0D},
                                    {0x1B, command, 0x02, 0x00, 0x80, 0x00, 0x0D}};
    EXPECT_EQ(list, expected);
  }
}

TEST(Encoders, DotThresholdIs128ForRowCommandsAnd127ForColumnCommands) {
  struct Row {
    int value;
    Bytes gs, tspl, star, k;
  };
  // 128 is a dot for GS v 0 and TSPL but paper for ESC * and ESC K. For the single TSPL pixel, the
  // seven padding bits read 1, hence 0x7F or 0xFF.
  for (const Row& row : {Row{127, {0x80}, {0x7F}, {0x80}, {0x80}}, Row{128, {0x80}, {0x7F}, {0x00}, {0x00}},
                         Row{129, {0x00}, {0xFF}, {0x00}, {0x00}}}) {
    const cv::Mat pixel(1, 1, CV_8UC1, cv::Scalar(row.value));
    ZoCommandList gs, tspl, star, k;
    ZoBitmapCommandBase::PrintCommand_1D76(pixel, 24, gs);
    ZoBitmapCommandBase::PrintCommand_TSPL(pixel, 0, tspl);
    ZoBitmapCommandBase::PrintCommand_1B2A(pixel, 0, star);
    ZoBitmapCommandBase::PrintCommand_1B4B(pixel, false, k);
    EXPECT_EQ(gs[0][8], row.gs[0]) << row.value;
    // The TSPL data starts right after the header of a 1×1 page, which is where this index points.
    EXPECT_EQ(tspl[0][ByteVector("BITMAP 0,0,1,1,1,").size()], row.tspl[0]) << row.value;
    EXPECT_EQ(star[0][5], row.star[0]) << row.value;
    EXPECT_EQ(k[0][4], row.k[0]) << row.value;
  }
}

TEST(Encoders, EmptyImageAppendsNothingAndFails) {
  for (const EncoderCase& encoder : AllEncoders()) {
    for (const cv::Mat& empty : {cv::Mat(), cv::Mat(0, 8, CV_8UC1), cv::Mat(8, 0, CV_8UC1)}) {
      // The list is seeded with an entry, so a refused page must leave earlier entries untouched
      // as well as return false.
      ZoCommandList list = {{0x42}};
      EXPECT_FALSE(encoder.encode(empty, list)) << encoder.name;
      EXPECT_EQ(list, ZoCommandList{{0x42}}) << encoder.name;
    }
  }
}

TEST(Encoders, AppendAfterExistingEntries) {
  for (const EncoderCase& encoder : AllEncoders()) {
    ZoCommandList list = {{0x1B, 0x40}};
    ASSERT_TRUE(encoder.encode(kTenByThree, list));
    ZoCommandList expected = {{0x1B, 0x40}};
    // Whatever the encoder adds must follow the existing entry unchanged, band for band, as the
    // reference produces it.
    for (const Bytes& command : encoder.reference(kTenByThree)) expected.push_back(command);
    EXPECT_EQ(list, expected) << encoder.name;
  }
}

TEST(Encoders, MatchThePlainEncoderOnRandomPages) {
  // A fixed seed keeps the random pages the same on every run.
  cv::RNG rng(20240603);
  // Widths sit around multiples of 8 and heights around the 8- and 24-row band edges; cv::Size is
  // width then height.
  const cv::Size sizes[] = {{1, 1},   {7, 3},  {8, 8},   {9, 23},   {15, 25}, {16, 24},
                            {17, 49}, {31, 7}, {33, 48}, {100, 30}, {257, 61}};
  for (const cv::Size size : sizes) {
    for (int channels : {1, 3, 4}) {
      const cv::Mat page = RandomPage(rng, size.height, size.width, channels);
      // A sub-view of a larger page: rows are not contiguous in memory.
      const cv::Mat big = RandomPage(rng, size.height + 5, size.width + 11, channels);
      const cv::Mat view = big(cv::Rect(3, 2, size.width, size.height));
      for (const cv::Mat& image : {page, view}) {
        for (const EncoderCase& encoder : AllEncoders()) {
          ZoCommandList list;
          ASSERT_TRUE(encoder.encode(image, list));
          // The whole list is compared, so band splits, headers, endings and the GS v 0 closing
          // line feed must all match.
          ASSERT_EQ(list, encoder.reference(image))
              << encoder.name << " " << size.width << "x" << size.height << " channels " << channels
              << (image.isContinuous() ? "" : " sub-view");
        }
      }
    }
  }
}

TEST(Encoders, MultiChannelPageIsReadFromItsFirstChannel) {
  cv::Mat second(kTenByThree.size(), CV_8UC1);
  // The other channels are the inverse of the first, so reading any of them, or a gray mix of
  // them, would change the output.
  cv::bitwise_not(kTenByThree, second);
  cv::Mat colour;
  cv::merge(std::vector<cv::Mat>{kTenByThree, second, second}, colour);
  for (const EncoderCase& encoder : AllEncoders()) {
    ZoCommandList fromColour, fromGray;
    encoder.encode(colour, fromColour);
    encoder.encode(kTenByThree, fromGray);
    EXPECT_EQ(fromColour, fromGray) << encoder.name;
  }
}

// Widths and heights a 16-bit header cannot carry are refused, not wrapped.
TEST(Encoders, RefuseSizesBeyondTheSixteenBitHeaders) {
  struct Row {
    const char* name;
    cv::Size size;
    std::function<bool(cv::Mat, ZoCommandList&)> encode;
    bool accepted;
    Bytes header;
  };
  const auto star = [](cv::Mat m, ZoCommandList& l) { return ZoBitmapCommandBase::PrintCommand_1B2A(m, 1, l); };
  const auto k = [](cv::Mat m, ZoCommandList& l) { return ZoBitmapCommandBase::PrintCommand_1B4B(m, false, l); };
  // Returns an encoder bound to one band height, because the row limit applies to the band rather
  // than the page.
  const auto gs = [](int band) {
    return [band](cv::Mat m, ZoCommandList& l) { return ZoBitmapCommandBase::PrintCommand_1D76(m, band, l); };
  };
  const auto tspl = [](cv::Mat m, ZoCommandList& l) { return ZoBitmapCommandBase::PrintCommand_TSPL(m, 0, l); };
  // ESC * and ESC K carry the width in dots in 16 bits, and GS v 0 carries bytes per row and band
  // rows. 65535×8 dots is 65535 bytes, and one more dot needs 65536. TSPL writes decimal text, so
  // 65536 bytes is accepted.
  const Row rows[] = {
      {"ESC * 65535 dots", {65535, 1}, star, true, {0x1B, 0x2A, 0x21, 0xFF, 0xFF}},
      {"ESC * 65536 dots", {65536, 1}, star, false, {}},
      {"ESC K 65535 dots", {65535, 1}, k, true, {0x1B, 0x4B, 0xFF, 0xFF}},
      {"ESC K 65536 dots", {65536, 1}, k, false, {}},
      {"GS v 0 65535 bytes", {65535 * 8, 1}, gs(24), true, {0x1D, 0x76, 0x30, 0x00, 0xFF, 0xFF, 0x01, 0x00}},
      {"GS v 0 65536 bytes", {65535 * 8 + 1, 1}, gs(24), false, {}},
      {"GS v 0 band 65535 rows", {1, 65536}, gs(65535), true, {0x1D, 0x76, 0x30, 0x00, 0x01, 0x00, 0xFF, 0xFF}},
      {"GS v 0 band 65536 rows", {1, 65536}, gs(65536), false, {}},
      {"TSPL 65536 bytes", {65536 * 8, 1}, tspl, true, ByteVector("BITMAP 0,0,65536,1,1,")},
  };
  for (const Row& row : rows) {
    const cv::Mat page(row.size, CV_8UC1, cv::Scalar(0));
    ZoCommandList list;
    EXPECT_EQ(row.encode(page, list), row.accepted) << row.name;
    if (!row.accepted) {
      // A refused page leaves nothing behind, not even the bands that would have fit.
      EXPECT_TRUE(list.empty()) << row.name;
      continue;
    }
    ASSERT_FALSE(list.empty()) << row.name;
    EXPECT_EQ(Bytes(list[0].begin(), list[0].begin() + row.header.size()), row.header) << row.name;
  }
}

// ---- Blank-row trimming. ----

TEST(Trim, TopAndBottomCountTheBlankRowsAndCopyTheRest) {
  cv::Mat page(100, 20, CV_8UC1, cv::Scalar(255));
  page.at<unsigned char>(30, 7) = 0;
  page.at<unsigned char>(60, 19) = 0;
  int removed = -1;
  // Rows 0 to 29 hold no dot, so 30 are removed and the page is cut down to 70 rows starting at
  // the dot row.
  const cv::Mat top = ZoBitmapCommandBase::CutTopBlank(page, removed, 255);
  EXPECT_EQ(removed, 30);
  ASSERT_EQ(top.size(), cv::Size(20, 70));
  EXPECT_EQ(cv::norm(top, page.rowRange(30, 100), cv::NORM_INF), 0.0);
  // The kept rows must not alias the input: changing the result must not change the caller's page.
  EXPECT_NE(top.data, page.ptr(30)) << "kept rows are a deep copy";

  const cv::Mat bottom = ZoBitmapCommandBase::CutBottomBlank(page, removed, 255);
  // The last dot is in row 60, so rows 61 to 99 (39 rows) go and 61 are kept.
  EXPECT_EQ(removed, 39);
  ASSERT_EQ(bottom.size(), cv::Size(20, 61));
  EXPECT_EQ(cv::norm(bottom, page.rowRange(0, 61), cv::NORM_INF), 0.0);
  EXPECT_NE(bottom.data, page.data);
}

TEST(Trim, BlanknessFollowsTheWhiteLevelAndTheGrayView) {
  struct Row {
    const char* name;
    cv::Mat page;
    int whiteLevel;
    int top, bottom;
  };
  cv::Mat nearWhite(5, 4, CV_8UC1, cv::Scalar(255));
  nearWhite.row(0).setTo(254);
  cv::Mat colour(6, 4, CV_8UC3, cv::Scalar(255, 255, 255));
  colour.at<cv::Vec3b>(3, 1) = cv::Vec3b(0, 0, 255);
  // Blue 254 with green and red 255 still converts to gray 255.
  cv::Mat bluish(6, 4, CV_8UC3, cv::Scalar(254, 255, 255));
  bluish.at<cv::Vec3b>(2, 0) = cv::Vec3b(0, 0, 0);
  cv::Mat withAlpha(4, 3, CV_8UC4, cv::Scalar(255, 255, 255, 255));
  withAlpha.at<cv::Vec4b>(1, 2) = cv::Vec4b(10, 10, 10, 255);
  cv::Mat floats(4, 3, CV_32FC1, cv::Scalar(255.0));
  floats.at<float>(2, 1) = 254.5f;
  // A row is blank only when all of it reaches the white level: a row of 254 is kept at 255 but
  // removed at 254, where the whole page goes.
  const Row rows[] = {
      {"254 is not blank at 255", nearWhite, 255, 0, 4},
      {"254 is blank at 254", nearWhite, 254, 5, 5},
      {"colour row with a red pixel", colour, 255, 3, 2},
      {"gray view of near-white colour", bluish, 255, 2, 3},
      {"four channels", withAlpha, 255, 1, 2},
      {"float samples", floats, 255, 2, 1},
  };
  for (const Row& row : rows) {
    int removed = -1;
    ZoBitmapCommandBase::CutTopBlank(row.page, removed, row.whiteLevel);
    EXPECT_EQ(removed, row.top) << row.name;
    ZoBitmapCommandBase::CutBottomBlank(row.page, removed, row.whiteLevel);
    EXPECT_EQ(removed, row.bottom) << row.name;
  }
}

TEST(Trim, ColourPageKeepsItsChannels) {
  cv::Mat page(10, 4, CV_8UC3, cv::Scalar(255, 255, 255));
  page.at<cv::Vec3b>(4, 2) = cv::Vec3b(0, 100, 200);
  int removed = 0;
  // Blankness uses a gray view, but the rows returned keep all three original channels and values.
  const cv::Mat top = ZoBitmapCommandBase::CutTopBlank(page, removed, 255);
  EXPECT_EQ(removed, 4);
  EXPECT_EQ(top.type(), CV_8UC3);
  EXPECT_EQ(top.at<cv::Vec3b>(0, 2), cv::Vec3b(0, 100, 200));
}

TEST(Trim, NoBlankEdgeReturnsTheInputSharingItsPixels) {
  const cv::Mat page = Page({"#..", "...", "..#"});
  // Both trimmers share one signature, so the same checks run on each through a function pointer.
  for (auto cut : {&ZoBitmapCommandBase::CutTopBlank, &ZoBitmapCommandBase::CutBottomBlank}) {
    int removed = -1;
    const cv::Mat result = cut(page, removed, 255);
    EXPECT_EQ(removed, 0);
    // With nothing to remove, the input itself is returned, sharing its pixels, rather than a
    // copy.
    EXPECT_EQ(result.data, page.data);
    EXPECT_EQ(result.size(), page.size());
  }
}

TEST(Trim, BottomStopsAtTheLastRowWhenItHoldsADot) {
  int removed = -1;
  // Blank rows in the middle never count; only a run reaching the edge is trimmed.
  const cv::Mat page = Page({"#..", "...", "...", ".#."});
  ZoBitmapCommandBase::CutBottomBlank(page, removed, 255);
  EXPECT_EQ(removed, 0);
}

TEST(Trim, AllWhiteEmptiesAndEmptyStaysEmpty) {
  const cv::Mat white(37, 9, CV_8UC1, cv::Scalar(255));
  for (auto cut : {&ZoBitmapCommandBase::CutTopBlank, &ZoBitmapCommandBase::CutBottomBlank}) {
    int removed = -1;
    EXPECT_TRUE(cut(white, removed, 255).empty());
    // An all-white page removes every row and returns an empty image.
    EXPECT_EQ(removed, 37);
    removed = -1;
    EXPECT_TRUE(cut(cv::Mat(), removed, 255).empty());
    // An empty input sets removed to 0, overwriting the caller's -1.
    EXPECT_EQ(removed, 0);
  }
}

}  // namespace
