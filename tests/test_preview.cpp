// The stream preview: every command the filter emits is decoded and listed,
// raster commands draw back the exact dots, pages are split at cuts, FF and
// PRINT, and bytes that are not understood are reported with their offsets.
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "ThermalPreview.h"
#include "ZoBitmapCommandBase.h"
#include "barcodes.h"
#include "capture.h"
#include "filter_process.h"
#include "images.h"
#include "opened_ppd.h"
#include "raster_writer.h"
#include "reference_streams.h"
#include "temp_folder.h"

using thermalpreview::Decode;
using thermalpreview::Listing;
using thermalpreview::Preview;
using thermalpreview::ProblemKind;
using thermaltest::ByteVector;
using thermaltest::ContinuousPageList;
using thermaltest::GapPageList;
using thermaltest::PackedColumns;
using thermaltest::RasterBands;
using thermaltest::RasterPage;
using thermaltest::RasterStream;
using thermaltest::SameImage;
using thermaltest::TsplBitmap;
using Bytes = std::vector<unsigned char>;

namespace {

// Appends raw bytes.
void Put(Bytes& out, std::initializer_list<int> bytes) {
  for (int b : bytes) out.push_back(static_cast<unsigned char>(b));
}

// Appends text, or bytes held in a string.
void Put(Bytes& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }

// A random picture of dots (0) and paper (255).
cv::Mat RandomDots(int width, int height, uint64_t seed) {
  cv::Mat image(height, width, CV_8UC1);
  cv::RNG rng(seed);
  for (int r = 0; r < height; ++r) {
    for (int c = 0; c < width; ++c) image.at<unsigned char>(r, c) = rng.uniform(0, 2) ? 0 : 255;
  }
  return image;
}

// The image widened to whole bytes with paper, as row-oriented raster prints it.
cv::Mat PadToBytes(const cv::Mat& image) {
  cv::Mat padded(image.rows, (image.cols + 7) / 8 * 8, CV_8UC1, cv::Scalar(255));
  image.copyTo(padded(cv::Rect(0, 0, image.cols, image.rows)));
  return padded;
}

// True when every dot of the region is paper.
bool AllPaper(const cv::Mat& region) { return region.empty() || cv::countNonZero(region != 255) == 0; }

// All listing lines joined, for looking up texts.
std::string ListingText(const Preview& preview) {
  std::string text;
  for (const std::string& line : Listing(preview)) text += line + "\n";
  return text;
}

}  // namespace

// --- Every single command: name and meaning in the listing ------------------

struct CommandCase {
  Bytes bytes;
  const char* name;
  const char* meaning;
};

TEST(PreviewCommands, EachCommandDecodesToItsMeaning) {
  const std::vector<CommandCase> cases = {
      {{0x1B, 0x40}, "ESC @", "initialise printer"},
      {{0x1B, 0x42, 0x03, 0x01}, "ESC B", "beeper 3 times, 50 ms each"},
      {{0x1B, 0x70, 0x00, 0x30, 0x30}, "ESC p", "drawer pulse pin 2, on 96 ms, off 96 ms"},
      {{0x1B, 0x70, 0x01, 0x30, 0x30}, "ESC p", "drawer pulse pin 5, on 96 ms, off 96 ms"},
      {{0x1B, 0x61, 0x00}, "ESC a", "align left"},
      {{0x1B, 0x61, 0x01}, "ESC a", "align centre"},
      {{0x1C, 0x70, 0x01, 0x00}, "FS p", "print NV logo 1 mode 0 (held by the printer, not drawn)"},
      {{0x1B, 0x4A, 0xFF}, "ESC J", "feed 255 dot rows"},
      {{0x1D, 0x56, 0x01}, "GS V", "cut (partial)"},
      {{0x1D, 0x56, 0x00}, "GS V", "cut (full)"},
      {{0x1D, 0x56, 0x42, 0x10}, "GS V", "feed 16 dot rows, then cut (partial)"},
      {{0x0A}, "LF", "line feed (30 dot rows)"},
      {{0x0D}, "CR", "carriage return"},
      {{0x00, 0x00, 0x00}, "NUL", "3 zero bytes"},
      {{0x1B, 0x63, 0x30, 0x01}, "ESC c 0", "paper type 1: labels with gaps"},
      {{0x1B, 0x63, 0x30, 0x00}, "ESC c 0", "paper type 0: continuous paper"},
      {{0x1B, 0x4C}, "ESC L", "select page mode"},
      {{0x1B, 0x53}, "ESC S", "select standard mode"},
      {{0x1B, 0x54, 0x00}, "ESC T", "page-mode direction 0"},
      {{0x1B, 0x57, 0, 0, 0, 0, 0x40, 0x02, 0xE8, 0x03}, "ESC W", "page-mode print area at 0,0, 576 x 1000 dots"},
      {{0x18}, "CAN", "clear page-mode buffer (not in page mode)"},
      {{0x1B, 0x24, 0x10, 0x00}, "ESC $", "horizontal position 16 dots"},
      {{0x1D, 0x24, 0x00, 0x00}, "GS $", "vertical position 0 dots (ignored outside page mode)"},
      {{0x1F, 0x55, 0x38, 0x03}, "US U 8", "page-mode copies 3"},
      {{0x0C}, "FF", "form feed outside page mode (nothing to print)"},
      {{0x1D, 0x76, 0x30, 0x00, 0x01, 0x00, 0x01, 0x00, 0x80}, "GS v 0", "raster 8 x 1 dots"},
      {{0x1B, 0x2A, 0x21, 0x01, 0x00, 0x80, 0x00, 0x00}, "ESC *", "bit image 24-dot double density, 1 columns"},
      {{0x1B, 0x4B, 0x01, 0x00, 0x80}, "ESC K", "bit image 8-dot, 1 columns"},
      {{0x1B, 0x13, 0x01, 0x00, 0x80}, "ESC DC3", "bit image 8-dot, 1 columns"},
  };
  for (const CommandCase& c : cases) {
    Preview preview = Decode(c.bytes);
    SCOPED_TRACE(c.name);
    ASSERT_EQ(preview.commands.size(), 1u);
    EXPECT_TRUE(preview.Understood());
    EXPECT_EQ(preview.commands[0].name, c.name);
    EXPECT_EQ(preview.commands[0].meaning, c.meaning);
    EXPECT_EQ(preview.commands[0].length, c.bytes.size());
  }
}

TEST(PreviewCommands, TsplLinesDecodeToTheirMeaning) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"SIZE 48 mm,30 mm\r\n", "label 48 x 30 mm"},
      {"GAP 2 mm,2 mm\r\n", "gap 2 mm, gap offset 2 mm"},
      {"GAP 0 mm,0 mm\r\n", "gap 0 mm, gap offset 0 mm (continuous paper)"},
      {"GAP 2.5 mm,0.5 mm\r\n", "gap 2.5 mm, gap offset 0.5 mm"},
      {"BLINE 3 mm,1.5 mm\r\n", "black mark 3 mm, mark offset 1.5 mm"},
      {"SET CUTTER BATCH\r\n", "cut after the job"},
      {"SET PEEL ON\r\n", "peel off every label"},
      {"DIRECTION 0\r\n", "direction 0"},
      {"REFERENCE 0,0\r\n", "reference point 0,0"},
      {"SPEED 4\r\n", "speed 4"},
      {"DENSITY 8\r\n", "density 8"},
      {"OFFSET 3 mm\r\n", "offset 3 mm after each label"},
      {"CLS\r\n", "clear label image"},
      {"PRINT 1,3\r\n", "print 1 set, 3 copies"},
      {"PRINT 2\r\n", "print 2 sets, 1 copy"},
  };
  for (const auto& [line, meaning] : cases) {
    Bytes bytes;
    Put(bytes, line);
    Preview preview = Decode(bytes);
    SCOPED_TRACE(line);
    ASSERT_EQ(preview.commands.size(), 1u);
    EXPECT_TRUE(preview.Understood());
    EXPECT_EQ(preview.commands[0].meaning, meaning);
    EXPECT_EQ(preview.commands[0].family, thermalpreview::Family::Tspl);
  }
}

TEST(PreviewCommands, ListingFoldsBandsFeedsAndLabelSize) {
  Bytes stream(600, 0x00);
  cv::Mat image = RandomDots(40, 50, 1);
  Put(stream, RasterBands(image, 24));
  Put(stream, {0x1B, 0x4A, 0xFF, 0x1B, 0x4A, 0xFF, 0x1B, 0x4A, 0x5A, 0x1D, 0x56, 0x01});
  Put(stream, "SIZE 48 mm,30 mm\r\nGAP 2 mm,2 mm\r\nPRINT 1,3\r\n");
  std::string text = ListingText(Decode(stream));
  EXPECT_NE(text.find("600 zero bytes"), std::string::npos) << text;
  EXPECT_NE(text.find("GS v 0    3 bands, 40 dots wide, 50 dot rows in all"), std::string::npos) << text;
  EXPECT_NE(text.find("feed 600 dot rows (3 commands)"), std::string::npos) << text;
  EXPECT_NE(text.find("cut (partial)"), std::string::npos) << text;
  EXPECT_NE(text.find("label 48 x 30 mm, gap 2 mm"), std::string::npos) << text;
  EXPECT_NE(text.find("print 1 set, 3 copies"), std::string::npos) << text;
  EXPECT_NE(text.find("2 pages, 0 problems"), std::string::npos) << text;
}

// --- Receipts: raster drawn where the paper is, feeds white, cuts end pages ---

TEST(PreviewReceipt, GsV0BandsFeedsAndCutMakeOneReceipt) {
  cv::Mat image = RandomDots(37, 50, 2);  // not a multiple of 8 dots wide
  Bytes stream;
  Put(stream, {0x1B, 0x40});
  stream.insert(stream.end(), 600, 0x00);
  Put(stream, RasterBands(image, 24));
  Put(stream, {0x1B, 0x4A, 0xFF, 0x1B, 0x4A, 0xE1, 0x1D, 0x56, 0x01});
  Preview preview = Decode(stream);
  ASSERT_TRUE(preview.Understood()) << ListingText(preview);
  ASSERT_EQ(preview.pages.size(), 1u);
  const thermalpreview::Page& page = preview.pages[0];
  EXPECT_EQ(page.cuts, 1);
  EXPECT_EQ(page.cutKind, "partial");
  EXPECT_EQ(page.feedRows, 30 + 480);  // the LF after the bands, then the two feeds
  ASSERT_EQ(page.image.type(), CV_8UC1);
  ASSERT_EQ(page.image.cols, 40);
  ASSERT_EQ(page.image.rows, 50 + 30 + 480);
  EXPECT_TRUE(SameImage(page.image.rowRange(0, 50), PadToBytes(image)));
  EXPECT_TRUE(AllPaper(page.image.rowRange(50, page.image.rows)));
}

TEST(PreviewReceipt, CutsSplitReceiptsAndTheLastEndsWithTheStream) {
  cv::Mat first = RandomDots(16, 10, 3);
  cv::Mat second = RandomDots(24, 5, 4);
  Bytes stream = ByteVector(RasterBands(first, 24));
  Put(stream, {0x1D, 0x56, 0x00});
  Put(stream, RasterBands(second, 24));
  Preview preview = Decode(stream);
  ASSERT_EQ(preview.pages.size(), 2u);
  EXPECT_EQ(preview.pages[0].cutKind, "full");
  EXPECT_EQ(preview.pages[1].cuts, 0);
  EXPECT_TRUE(SameImage(preview.pages[0].image.rowRange(0, 10), first));
  EXPECT_TRUE(SameImage(preview.pages[1].image.rowRange(0, 5), second));
  // Feeds and a cut after the last receipt leave no page of their own.
  Put(stream, {0x1D, 0x56, 0x01, 0x1B, 0x4A, 0x30});
  EXPECT_EQ(Decode(stream).pages.size(), 2u);
}

struct BitImageCase {
  const char* name;
  Bytes head;  // command bytes before the column count
  int bytesPerColumn;
  Bytes ending;  // bytes after each band
  int bandRows;
};

TEST(PreviewReceipt, BitImageBandsStackByTheirFeedOrCarriageReturn) {
  const std::vector<BitImageCase> cases = {
      {"ESC * + ESC J 24", {0x1B, 0x2A, 0x21}, 3, {0x1B, 0x4A, 0x18}, 24},
      {"ESC * + CR", {0x1B, 0x2A, 0x21}, 3, {0x0D}, 24},
      {"ESC K + CR", {0x1B, 0x4B}, 1, {0x0D}, 8},
      {"ESC DC3 + CR", {0x1B, 0x13}, 1, {0x0D}, 8},
  };
  cv::Mat image = RandomDots(29, 53, 5);
  for (const BitImageCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes stream;
    for (int top = 0; top < image.rows; top += c.bandRows) {
      stream.insert(stream.end(), c.head.begin(), c.head.end());
      Put(stream, {image.cols & 0xFF, image.cols >> 8});
      Put(stream, PackedColumns(image, top, c.bytesPerColumn));
      stream.insert(stream.end(), c.ending.begin(), c.ending.end());
    }
    Preview preview = Decode(stream);
    ASSERT_TRUE(preview.Understood());
    ASSERT_EQ(preview.pages.size(), 1u);
    const cv::Mat& page = preview.pages[0].image;
    int bands = (image.rows + c.bandRows - 1) / c.bandRows;
    ASSERT_EQ(page.rows, bands * c.bandRows);
    ASSERT_EQ(page.cols, image.cols);
    EXPECT_TRUE(SameImage(page.rowRange(0, image.rows), image));
    EXPECT_TRUE(AllPaper(page.rowRange(image.rows, page.rows)));
  }
}

TEST(PreviewReceipt, BitImageBandsWithoutFeedLineUpSideBySide) {
  // Nothing moves the paper between the bands, so they fill one print line
  // from left to right; the sheet widens band after band.
  const int bands = 40;
  cv::Mat image = RandomDots(100, 24, 6);
  Bytes stream;
  for (int band = 0; band < bands; ++band) {
    Put(stream, {0x1B, 0x2A, 0x21, image.cols & 0xFF, image.cols >> 8});
    Put(stream, PackedColumns(image, 0, 3));
  }
  Preview preview = Decode(stream);
  ASSERT_TRUE(preview.Understood());
  ASSERT_EQ(preview.pages.size(), 1u);
  const cv::Mat& page = preview.pages[0].image;
  ASSERT_EQ(page.size(), cv::Size(bands * image.cols, 24));
  for (int band = 0; band < bands; ++band)
    EXPECT_TRUE(SameImage(page.colRange(band * image.cols, (band + 1) * image.cols), image)) << "band " << band;
}

TEST(PreviewReceipt, EightDotEscStarModesScaleTheirDots) {
  // One column, top dot only: mode 0 prints it 2 wide and 3 tall, mode 1 1 x 3.
  for (int mode : {0, 1}) {
    Bytes stream;
    Put(stream, {0x1B, 0x2A, mode, 0x01, 0x00, 0x80, 0x1B, 0x4A, 0x18});
    Preview preview = Decode(stream);
    ASSERT_EQ(preview.pages.size(), 1u);
    const cv::Mat& page = preview.pages[0].image;
    int width = mode == 0 ? 2 : 1;
    ASSERT_EQ(page.cols, width);
    ASSERT_EQ(page.rows, 24);
    EXPECT_EQ(cv::countNonZero(page == 0), width * 3);
    EXPECT_TRUE(AllPaper(page.rowRange(3, 24)));
  }
}

// --- Page mode ---------------------------------------------------------------

// The page-mode page the filter writes for gap paper: header, raster, copies, FF.
Bytes PageModePage(const cv::Mat& image, int copies) {
  Bytes out(600, 0x00);
  Put(out, GapPageList(image.cols, image.rows, RasterBands(image, 24), copies));
  return out;
}

TEST(PreviewPageMode, GapPaperPagesCarryTheirAreaAndCopies) {
  cv::Mat image = RandomDots(64, 70, 6);
  // 300 copies go out as a page of 255 copies and a page of 45.
  Bytes stream = PageModePage(image, 255);
  Bytes rest = PageModePage(image, 45);
  stream.insert(stream.end(), rest.begin(), rest.end());
  Preview preview = Decode(stream);
  ASSERT_TRUE(preview.Understood()) << ListingText(preview);
  ASSERT_EQ(preview.pages.size(), 2u);
  EXPECT_EQ(preview.pages[0].copies, 255);
  EXPECT_EQ(preview.pages[1].copies, 45);
  for (const thermalpreview::Page& page : preview.pages) {
    EXPECT_TRUE(page.pageMode);
    EXPECT_TRUE(SameImage(page.image, image));  // exactly the ESC W area
  }
  std::string text = ListingText(preview);
  EXPECT_NE(text.find("print page-mode page: print 1 set, 45 copies"), std::string::npos) << text;
}

TEST(PreviewPageMode, ContinuousPaperIsAReceipt) {
  cv::Mat image = RandomDots(32, 30, 7);
  Bytes stream(600, 0x00);
  Put(stream, ContinuousPageList(RasterBands(image, 24)));
  Preview preview = Decode(stream);
  ASSERT_TRUE(preview.Understood());
  ASSERT_EQ(preview.pages.size(), 1u);
  EXPECT_FALSE(preview.pages[0].pageMode);
  EXPECT_TRUE(SameImage(preview.pages[0].image.rowRange(0, 30), image));
}

TEST(PreviewPageMode, PositionsPlaceRasterAndCanClearsTheBuffer) {
  Bytes stream;
  Put(stream, {0x1B, 0x57, 0, 0, 0, 0, 32, 0, 20, 0, 0x1B, 0x4C});
  Put(stream, {0x1D, 0x76, 0x30, 0x00, 0x01, 0x00, 0x01, 0x00, 0xFF});  // cleared below
  Put(stream, {0x18, 0x1B, 0x24, 0x08, 0x00, 0x1D, 0x24, 0x05, 0x00});
  Put(stream, {0x1D, 0x76, 0x30, 0x00, 0x01, 0x00, 0x01, 0x00, 0xFF, 0x0C});
  Preview preview = Decode(stream);
  ASSERT_EQ(preview.pages.size(), 1u);
  const cv::Mat& page = preview.pages[0].image;
  ASSERT_EQ(page.size(), cv::Size(32, 20));
  EXPECT_EQ(cv::countNonZero(page == 0), 8);
  EXPECT_TRUE(AllPaper(page(cv::Rect(0, 0, 32, 5))));
  EXPECT_EQ(cv::countNonZero(page(cv::Rect(8, 5, 8, 1)) == 0), 8);
}

// --- TSPL labels -------------------------------------------------------------

// A label job as the filter writes it, with BITMAP bands of bandRows rows.
Bytes TsplLabel(const cv::Mat& image, int bandRows, int copies) {
  Bytes out(600, 0x00);
  Put(out, "SIZE " + std::to_string((image.cols + 7) / 8) + " mm," + std::to_string((image.rows + 7) / 8) +
               " mm\r\nGAP 2 mm,2 mm\r\nDIRECTION 0\r\nREFERENCE 0,0\r\nSPEED 4\r\nDENSITY 8\r\nCLS\r\n");
  for (int top = 0; top < image.rows; top += bandRows)
    Put(out, TsplBitmap(image.rowRange(top, std::min(top + bandRows, image.rows)), top));
  Put(out, "PRINT 1," + std::to_string(copies) + "\r\n");
  return out;
}

TEST(PreviewTspl, LabelIsTheSizeAtEightDotsPerMmWithTheBitmapDrawn) {
  cv::Mat image = RandomDots(385, 240, 8);  // 385 dots: SIZE 49 mm
  Preview preview = Decode(TsplLabel(image, 100, 3));
  ASSERT_TRUE(preview.Understood()) << ListingText(preview);
  ASSERT_EQ(preview.pages.size(), 1u);
  const thermalpreview::Page& page = preview.pages[0];
  EXPECT_EQ(page.family, thermalpreview::Family::Tspl);
  EXPECT_EQ(page.labelWidthMm, 49);
  EXPECT_EQ(page.labelHeightMm, 30);
  EXPECT_EQ(page.gapMm, 2);
  EXPECT_EQ(page.copies, 3);
  ASSERT_EQ(page.image.size(), cv::Size(392, 240));
  EXPECT_TRUE(SameImage(page.image, PadToBytes(image)));
  EXPECT_NE(ListingText(preview).find("BITMAP    3 bands, 392 dots wide, 240 dot rows in all"), std::string::npos);
}

TEST(PreviewTspl, ClsClearsBetweenLabelsAndModesCombineDots) {
  cv::Mat first = RandomDots(16, 16, 9);
  cv::Mat second(16, 16, CV_8UC1, cv::Scalar(255));
  second.at<unsigned char>(3, 4) = 0;
  Bytes stream = TsplLabel(first, 16, 1);
  Bytes next = TsplLabel(second, 16, 1);
  stream.insert(stream.end(), next.begin(), next.end());
  // Overwrite mode puts paper over the second label's one dot.
  Put(stream, "BITMAP 0,3,1,1,0,");
  Put(stream, {0xFF});
  Put(stream, "\r\nPRINT 1,1\r\n");
  // XOR mode flips it back to a dot.
  Put(stream, "BITMAP 0,3,1,1,2,");
  Put(stream, {0xF7});
  Put(stream, "\r\nPRINT 1,1\r\n");
  Preview preview = Decode(stream);
  ASSERT_TRUE(preview.Understood()) << ListingText(preview);
  ASSERT_EQ(preview.pages.size(), 4u);
  EXPECT_TRUE(SameImage(preview.pages[0].image, first));
  EXPECT_TRUE(SameImage(preview.pages[1].image, second));
  EXPECT_EQ(cv::countNonZero(preview.pages[2].image == 0), 0);
  EXPECT_TRUE(SameImage(preview.pages[3].image, second));
}

// CLS and CAN whiten every part drawn since the sheet was last white, on a
// fixed label and on a page-mode sheet that grew with its raster, and
// nothing drawn after them.
TEST(PreviewClears, EverythingDrawnBeforeAClearIsGone) {
  Bytes label;
  Put(label, "SIZE 4 mm,4 mm\r\nCLS\r\nBITMAP 0,0,1,2,0,");
  Put(label, {0x00, 0x00});
  Put(label, "\r\nBITMAP 16,20,2,1,0,");
  Put(label, {0x00, 0x00});
  Put(label, "\r\nCLS\r\nBITMAP 8,5,1,1,0,");
  Put(label, {0x0F});
  Put(label, "\r\nPRINT 1,1\r\n");

  Bytes page;
  Put(page, {0x1B, 0x4C, 0x1D, 0x76, 0x30, 0x00, 0x01, 0x00, 0x02, 0x00, 0xFF, 0xFF});  // 8 x 2 at 0,0
  Put(page, {0x1B, 0x24, 0x20, 0x00, 0x1D, 0x24, 0x10, 0x00});                          // to 32,16
  Put(page, {0x1D, 0x76, 0x30, 0x00, 0x01, 0x00, 0x01, 0x00, 0xFF, 0x18});              // 8 x 1, CAN
  Put(page, {0x1B, 0x24, 0x08, 0x00, 0x1D, 0x24, 0x05, 0x00});                          // to 8,5
  Put(page, {0x1D, 0x76, 0x30, 0x00, 0x01, 0x00, 0x01, 0x00, 0xF0, 0x0C});

  for (const Bytes& stream : {label, page}) {
    Preview preview = Decode(stream);
    ASSERT_EQ(preview.pages.size(), 1u) << ListingText(preview);
    const cv::Mat& image = preview.pages[0].image;
    EXPECT_EQ(cv::countNonZero(image == 0), 4) << ListingText(preview);
    EXPECT_EQ(cv::countNonZero(image(cv::Rect(8, 5, 4, 1)) == 0), 4) << ListingText(preview);
  }
}

// --- The filter's own encoders decode back to their picture ---------------------

// The command list as the printer receives it: entry after entry.
Bytes Flatten(const ZoCommandList& commands) {
  Bytes out;
  for (const std::vector<unsigned char>& command : commands) out.insert(out.end(), command.begin(), command.end());
  return out;
}

const std::vector<cv::Size> kEncoderSizes = {{1, 1}, {7, 23}, {8, 24}, {13, 50}, {385, 97}};

// A number rounded up to a multiple of step.
int RoundUp(int number, int step) { return (number + step - 1) / step * step; }

// GS v 0 in bands of bandHeight rows. This and the five below give the
// library's raster encoders one signature for the table of encoder cases.
bool GsV0(const cv::Mat& image, int bandHeight, ZoCommandList& commands) {
  return ZoBitmapCommandBase::PrintCommand_1D76(image, bandHeight, commands);
}

// ESC * 24-dot bands, each ended with ESC J 24 (end mode 1).
bool EscStarFeed(const cv::Mat& image, int, ZoCommandList& commands) {
  return ZoBitmapCommandBase::PrintCommand_1B2A(image, 1, commands);
}

// ESC * 24-dot bands, each ended with CR (end mode 2).
bool EscStarReturn(const cv::Mat& image, int, ZoCommandList& commands) {
  return ZoBitmapCommandBase::PrintCommand_1B2A(image, 2, commands);
}

// ESC K 8-dot bands, each ended with CR.
bool EscK(const cv::Mat& image, int, ZoCommandList& commands) {
  return ZoBitmapCommandBase::PrintCommand_1B4B(image, false, commands);
}

// ESC K's other form, ESC DC3.
bool EscDc3(const cv::Mat& image, int, ZoCommandList& commands) {
  return ZoBitmapCommandBase::PrintCommand_1B4B(image, true, commands);
}

// TSPL BITMAP commands in bands of bandHeight rows.
bool TsplBitmaps(const cv::Mat& image, int bandHeight, ZoCommandList& commands) {
  return ZoBitmapCommandBase::PrintCommand_TSPL(image, bandHeight, commands);
}

// One raster encoder of the library and the page the preview must draw from
// its commands: the picture at the top left, on paper widened and lengthened
// to whole steps, then fed by feedRows.
struct EncoderCase {
  const char* name;
  bool (*encode)(const cv::Mat& image, int bandHeight, ZoCommandList& commands);
  std::vector<int> bandHeights;  // asked of the encoder; {0} where it takes none
  int widthStep, heightStep, feedRows;
  bool label;     // TSPL: the bitmaps printed on a label of whole millimetres
  uint64_t seed;  // the pictures take the seeds after it, one each
};

// Each encoder's commands for pictures of every size (and band height),
// decoded: exactly the picture, paper everywhere else.
TEST(PreviewEncoders, EachEncoderDecodesToTheExactPicture) {
  const EncoderCase cases[] = {
      // Raster rows are whole bytes; the closing LF feeds a line.
      {"GS v 0", GsV0, {0, 1, 7, 24, 100}, 8, 1, 30, false, 100},
      // Column bands are whole bands tall.
      {"ESC * + ESC J", EscStarFeed, {0}, 1, 24, 0, false, 200},
      {"ESC * + CR", EscStarReturn, {0}, 1, 24, 0, false, 205},
      {"ESC K", EscK, {0}, 1, 8, 0, false, 210},
      {"ESC DC3", EscDc3, {0}, 1, 8, 0, false, 215},
      // A label of whole millimetres at 8 dots each.
      {"TSPL BITMAP", TsplBitmaps, {0, 1, 7, 24, 100}, 8, 8, 0, true, 300},
  };
  for (const EncoderCase& c : cases) {
    uint64_t seed = c.seed;
    for (const cv::Size& size : kEncoderSizes) {
      for (int bandHeight : c.bandHeights) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(size.width) + "x" + std::to_string(size.height) +
                     " band " + std::to_string(bandHeight));
        cv::Mat image = RandomDots(size.width, size.height, ++seed);
        ZoCommandList commands;
        ASSERT_TRUE(c.encode(image, bandHeight, commands));
        Bytes stream;
        if (c.label)
          Put(stream, "SIZE " + std::to_string((size.width + 7) / 8) + " mm," + std::to_string((size.height + 7) / 8) +
                          " mm\r\nCLS\r\n");
        Bytes bitmaps = Flatten(commands);
        stream.insert(stream.end(), bitmaps.begin(), bitmaps.end());
        if (c.label) Put(stream, "PRINT 1,1\r\n");
        Preview preview = Decode(stream);
        ASSERT_TRUE(preview.Understood()) << ListingText(preview);
        ASSERT_EQ(preview.pages.size(), 1u);
        const cv::Mat& page = preview.pages[0].image;
        ASSERT_EQ(page.size(),
                  cv::Size(RoundUp(size.width, c.widthStep), RoundUp(size.height, c.heightStep) + c.feedRows));
        cv::Mat expected(page.size(), CV_8UC1, cv::Scalar(255));
        image.copyTo(expected(cv::Rect(0, 0, size.width, size.height)));
        EXPECT_TRUE(SameImage(page, expected));
      }
    }
  }
}

// --- What is not understood --------------------------------------------------

TEST(PreviewProblems, UnknownBytesAreReportedAndDecodingGoesOn) {
  Bytes stream;
  Put(stream, {0x1B, 0x40, 0x01, 0x02, 0x1B, 0x99});    // 4 unknown bytes at offset 2
  Put(stream, "TEXT 10,10,\"3\",0,1,1,\"hello\"\r\n");  // an unknown TSPL line at 6
  Put(stream, {0x1D, 0x76, 0x30, 0x00, 0x01, 0x00, 0x01, 0x00, 0x80, 0x1D, 0x56, 0x01});
  Preview preview = Decode(stream);
  ASSERT_EQ(preview.problems.size(), 2u) << ListingText(preview);
  EXPECT_EQ(preview.problems[0].kind, ProblemKind::Unknown);
  EXPECT_EQ(preview.problems[0].offset, 2u);
  EXPECT_EQ(preview.problems[0].length, 4u);
  EXPECT_EQ(preview.problems[0].description, "4 unknown bytes: 01 02 1B 99");
  EXPECT_EQ(preview.problems[1].offset, 6u);
  EXPECT_NE(preview.problems[1].description.find("TEXT 10,10"), std::string::npos);
  ASSERT_EQ(preview.pages.size(), 1u);  // the raster after the garbage still prints
  EXPECT_EQ(preview.pages[0].cuts, 1);
  EXPECT_FALSE(preview.Understood());
}

TEST(PreviewProblems, TruncatedCommandsAreReportedAndEarlierPagesKept) {
  Bytes receipt;
  Put(receipt, {0x1D, 0x76, 0x30, 0x00, 0x01, 0x00, 0x01, 0x00, 0x80, 0x1D, 0x56, 0x01});
  const std::vector<std::pair<const char*, Bytes>> tails = {
      {"GS v 0", {0x1D, 0x76, 0x30, 0x00, 0x02, 0x00, 0x10, 0x00, 0xFF, 0xFF}},
      {"GS v 0", {0x1D, 0x76, 0x30, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}},  // claims 4 GB
      {"ESC *", {0x1B, 0x2A, 0x21, 0x10}},
      {"ESC K", {0x1B, 0x4B, 0x05, 0x00, 0x01}},
      {"ESC W", {0x1B, 0x57, 0x00}},
      {"GS V", {0x1D, 0x56, 0x42}},
      {"ESC", {0x1B}},
      {"BITMAP", {'B', 'I', 'T', 'M', 'A', 'P', ' ', '0', ',', '0', ',', '2', ',', '9', ',', '1', ',', 0xFF}},
      {"BITMAP", {'B', 'I', 'T', 'M', 'A', 'P', ' ', '0', ',', '0'}},
      {"PRINT", {'P', 'R', 'I', 'N', 'T', ' ', '1'}},
  };
  for (const auto& [name, tail] : tails) {
    SCOPED_TRACE(name);
    Bytes stream = receipt;
    stream.insert(stream.end(), tail.begin(), tail.end());
    Preview preview = Decode(stream);
    ASSERT_EQ(preview.problems.size(), 1u) << ListingText(preview);
    EXPECT_EQ(preview.problems[0].kind, ProblemKind::Truncated);
    EXPECT_EQ(preview.problems[0].offset, receipt.size());
    EXPECT_EQ(preview.problems[0].description.rfind(std::string("truncated ") + name + ":", 0), 0u)
        << preview.problems[0].description;
    EXPECT_EQ(preview.pages.size(), 1u);
  }
}

TEST(PreviewProblems, EveryCutOfAWholeJobIsCleanOrTruncated) {
  // Receipt, page-mode page and label: the stream cut after every byte.
  Bytes job;
  Put(job, {0x1B, 0x40, 0x1B, 0x42, 0x03, 0x01, 0x1B, 0x70, 0x00, 0x30, 0x30, 0x1C, 0x70, 0x01, 0x00});
  Put(job, RasterBands(RandomDots(20, 30, 13), 24));
  Bytes part;
  Put(job, {0x1B, 0x2A, 0x21, 0x02, 0x00, 1, 2, 3, 4, 5, 6, 0x1B, 0x4A, 0x18, 0x1B, 0x4B, 0x01, 0x00, 0x81, 0x0D});
  Put(job, {0x1D, 0x56, 0x42, 0x08});
  part = PageModePage(RandomDots(24, 10, 14), 2);
  job.insert(job.end(), part.begin(), part.end());
  part = TsplLabel(RandomDots(16, 9, 15), 4, 2);
  job.insert(job.end(), part.begin(), part.end());
  Preview whole = Decode(job);
  ASSERT_TRUE(whole.Understood()) << ListingText(whole);
  ASSERT_EQ(whole.pages.size(), 3u);
  for (size_t length = 0; length <= job.size(); ++length) {
    Preview cut = Decode(job.data(), length);
    SCOPED_TRACE(length);
    ASSERT_LE(cut.problems.size(), 1u) << ListingText(cut);
    if (!cut.problems.empty()) {
      EXPECT_EQ(cut.problems[0].kind, ProblemKind::Truncated);
    }
    ASSERT_LE(cut.pages.size(), whole.pages.size());
    for (size_t i = 0; i + 1 < cut.pages.size(); ++i) EXPECT_TRUE(SameImage(cut.pages[i].image, whole.pages[i].image));
  }
}

TEST(PreviewProblems, RandomBytesNeverCrashTheDecoder) {
  cv::RNG rng(16);
  for (int round = 0; round < 200; ++round) {
    Bytes noise(static_cast<size_t>(rng.uniform(1, 3000)));
    for (unsigned char& byte : noise) byte = static_cast<unsigned char>(rng.uniform(0, 256));
    Preview preview = Decode(noise);
    for (const thermalpreview::Problem& problem : preview.problems) {
      EXPECT_LE(problem.offset + problem.length, noise.size());
    }
  }
}

TEST(PreviewProblems, HostileSizesAreCappedNotAllocated) {
  // A page-mode area of 65535 x 65535 dots and a receipt fed without end.
  Bytes stream;
  Put(stream, {0x1B, 0x57, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x1B, 0x4C, 0x0C});
  Put(stream, {0x1B, 0x40, 0x1D, 0x76, 0x30, 0x00, 0x01, 0x00, 0x01, 0x00, 0x80});
  for (int i = 0; i < 2000; ++i) Put(stream, {0x1B, 0x4A, 0xFF});
  Put(stream, {0x1D, 0x56, 0x01});
  Put(stream, "SIZE 100000 mm,100000 mm\r\nCLS\r\nPRINT 1,1\r\n");
  Preview preview = Decode(stream);
  ASSERT_EQ(preview.pages.size(), 3u);
  int tooLarge = 0;
  for (const thermalpreview::Problem& problem : preview.problems) tooLarge += problem.kind == ProblemKind::TooLarge;
  EXPECT_EQ(tooLarge, 3) << ListingText(preview);
  for (const thermalpreview::Page& page : preview.pages) {
    EXPECT_LE(static_cast<long long>(page.image.rows) * page.image.cols, thermalpreview::kMaxPagePixels);
  }
  EXPECT_EQ(preview.pages[1].image.rows, thermalpreview::kMaxPageSide);
}

TEST(PreviewProblems, NewSheetsStopAtTheStreamsDrawingLimit) {
  // Every page-mode page sets up an area of 65535 x 1024 dots (the page
  // limit) for one dot: the sixteenth fills the stream's 1 Gi dots.
  Bytes stream;
  std::vector<size_t> rasterOffsets;
  for (int page = 0; page < 20; ++page) {
    Put(stream, {0x1B, 0x57, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x1B, 0x4C});
    rasterOffsets.push_back(stream.size());
    Put(stream, {0x1D, 0x76, 0x30, 0x00, 0x01, 0x00, 0x01, 0x00, 0x80, 0x0C});
  }
  Preview preview = Decode(stream);
  std::vector<thermalpreview::Problem> limits;
  for (const thermalpreview::Problem& problem : preview.problems)
    if (problem.description.find("drawing limit") != std::string::npos) limits.push_back(problem);
  ASSERT_EQ(limits.size(), 1u) << ListingText(preview);
  EXPECT_EQ(limits[0].kind, ProblemKind::TooLarge);
  EXPECT_EQ(limits[0].offset, rasterOffsets[16]);
  ASSERT_FALSE(preview.pages.empty());
  EXPECT_EQ(cv::countNonZero(preview.pages[0].image == 0), 1);
}

// --- The thermal-preview command ---------------------------------------------

class PreviewCommand : public ::testing::Test {
 protected:
  // A fresh folder for this test's files.
  void SetUp() override {
    folder_ = std::filesystem::path(THERMAL_BINARY_DIR) / "test_preview_files" /
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }

  // Writes the stream to a file and runs thermal-preview on it with the
  // options given; returns its exit status.
  int Run(const Bytes& stream, const std::string& prefix, std::string& output, const std::string& options = "") {
    std::string input = (folder_ / "stream.bin").string();
    std::ofstream(input, std::ios::binary).write(reinterpret_cast<const char*>(stream.data()), stream.size());
    std::string listing = (folder_ / "listing.txt").string();
    std::string command = std::string(THERMAL_TOOLS_DIR) + "/thermal-preview -o '" + prefix + "' " + options + " '" +
                          input + "' > '" + listing + "' 2>&1";
    int status = std::system(command.c_str());
    output = thermaltest::FileContents(listing);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::filesystem::path folder_;
};

TEST_F(PreviewCommand, WritesOnePngPerPageAndExitsZero) {
  cv::Mat receipt = RandomDots(48, 30, 10);
  cv::Mat label = RandomDots(80, 40, 11);
  Bytes stream = ByteVector(RasterBands(receipt, 24));
  Put(stream, {0x1D, 0x56, 0x01});
  Bytes labelJob = TsplLabel(label, 0 + 40, 2);
  stream.insert(stream.end(), labelJob.begin(), labelJob.end());
  std::string prefix = (folder_ / "out" / "job").string();
  std::string output;
  ASSERT_EQ(Run(stream, prefix, output), 0) << output;
  EXPECT_NE(output.find("page 2: label 10 x 5 mm (80 x 40 dots), gap 2 mm, print 1 set, 2 copies"), std::string::npos)
      << output;
  cv::Mat first = cv::imread(prefix + "-1.png", cv::IMREAD_UNCHANGED);
  cv::Mat second = cv::imread(prefix + "-2.png", cv::IMREAD_UNCHANGED);
  EXPECT_FALSE(std::filesystem::exists(prefix + "-3.png"));
  // The receipt: its dots, the LF's white paper, then the dashed cut row.
  ASSERT_EQ(first.type(), CV_8UC1);
  ASSERT_EQ(first.size(), cv::Size(48, 30 + 30 + 1));
  EXPECT_TRUE(SameImage(first.rowRange(0, 30), receipt));
  EXPECT_TRUE(AllPaper(first.rowRange(30, 60)));
  EXPECT_EQ(cv::countNonZero(first.row(60) == 0), 24);
  EXPECT_TRUE(SameImage(second, label));
}

TEST_F(PreviewCommand, ProblemsGiveExitStatusOneAndEarlierPagesAreStillWritten) {
  cv::Mat receipt = RandomDots(16, 8, 12);
  Bytes stream = ByteVector(RasterBands(receipt, 24));
  Put(stream, {0x1D, 0x56, 0x01, 0x07, 0x1D, 0x76, 0x30, 0x00, 0x10});
  std::string prefix = (folder_ / "broken").string();
  std::string output;
  EXPECT_EQ(Run(stream, prefix, output), 1) << output;
  EXPECT_NE(output.find("UNKNOWN   1 unknown byte: 07"), std::string::npos) << output;
  EXPECT_NE(output.find("TRUNCATED truncated GS v 0"), std::string::npos) << output;
  cv::Mat page = cv::imread(prefix + "-1.png", cv::IMREAD_UNCHANGED);
  ASSERT_FALSE(page.empty());
  EXPECT_TRUE(SameImage(page.rowRange(0, 8), receipt));
}

TEST_F(PreviewCommand, HelpAndUnreadableInput) {
  std::string tool = std::string(THERMAL_TOOLS_DIR) + "/thermal-preview";
  int help = std::system((tool + " --help > /dev/null").c_str());
  EXPECT_TRUE(WIFEXITED(help) && WEXITSTATUS(help) == 0);
  int missing = std::system((tool + " " + (folder_ / "missing.bin").string() + " 2> /dev/null").c_str());
  EXPECT_TRUE(WIFEXITED(missing) && WEXITSTATUS(missing) == 2);
}

// --- The printer's resolution --------------------------------------------------

TEST(PreviewResolution, LengthsOnPaperFollowThePrintersResolution) {
  // A 10 x 5 mm label and a receipt of one empty line: TSPL counts 8 dots to
  // the millimetre at 203 dpi and 12 at 300; the line (3.75 mm) and the width
  // of a receipt without raster (48 mm) keep their length.
  struct ResolutionCase {
    int dpi;
    cv::Size label, receipt;
  };
  const ResolutionCase cases[] = {{203, {80, 40}, {384, 30}}, {300, {120, 60}, {567, 44}}};
  Bytes stream;
  Put(stream, "SIZE 10 mm,5 mm\r\nCLS\r\nPRINT 1,1\r\n");
  Put(stream, {0x1B, 0x40, 0x0A, 0x1D, 0x56, 0x01});
  for (const ResolutionCase& c : cases) {
    SCOPED_TRACE(c.dpi);
    Preview preview = Decode(stream, c.dpi);
    ASSERT_TRUE(preview.Understood()) << ListingText(preview);
    ASSERT_EQ(preview.pages.size(), 2u);
    EXPECT_EQ(preview.pages[0].image.size(), c.label);
    EXPECT_EQ(preview.pages[1].image.size(), c.receipt);
  }
}

// A page printed by the real filter for the model whose PPD is named.
Bytes FilterPrint(const std::string& raster, const std::string& ppd, const std::string& options = "") {
  thermaltest::FilterResult result =
      thermaltest::RunFilter(thermaltest::FilterArgs(options), raster, {{"PPD", thermaltest::CompiledPpdPath(ppd)}});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  return Bytes(result.out.begin(), result.out.end());
}

// A raster page of a gray picture (0 black): 24-bit RGB, 8-bit gray, or 1-bit
// black where the picture is darker than mid-gray.
RasterPage PageOf(const cv::Mat& gray, unsigned bits, unsigned dpi = 203) {
  RasterPage page = thermaltest::MakeFilledPage(
      thermaltest::MakePageHeader(static_cast<unsigned>(gray.cols), static_cast<unsigned>(gray.rows), bits, 1, dpi), 0);
  const size_t line = page.header.cupsBytesPerLine;
  for (int y = 0; y < gray.rows; ++y) {
    for (int x = 0; x < gray.cols; ++x) {
      unsigned char value = gray.at<unsigned char>(y, x);
      unsigned char* row = page.pixels.data() + y * line;
      if (bits == 24)
        row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = value;
      else if (bits == 8)
        row[x] = value;
      else if (value < 128)
        row[x / 8] |= 0x80 >> (x % 8);
    }
  }
  return page;
}

TEST_F(PreviewCommand, ResolutionDrawsA300DpiLabelWhole) {
  // A 4 x 6 inch label at 300 dpi with marks in its corners: at 203 dpi the
  // preview's label is 800 x 1200 dots and the far corner is cut off.
  cv::Mat label(1800, 1200, CV_8UC1, cv::Scalar(255));
  label(cv::Rect(0, 0, 40, 40)).setTo(0);
  label(cv::Rect(1150, 1750, 50, 50)).setTo(0);
  Bytes stream = FilterPrint(RasterStream({PageOf(label, 8, 300)}), "tspl300.ppd");
  std::string prefix = (folder_ / "label").string();
  std::string output;
  ASSERT_EQ(Run(stream, prefix, output, "--dpi 300"), 0) << output;
  EXPECT_NE(output.find("label 100 x 150 mm (1200 x 1800 dots)"), std::string::npos) << output;
  EXPECT_TRUE(SameImage(cv::imread(prefix + "-1.png", cv::IMREAD_UNCHANGED), label));
  ASSERT_EQ(Run(stream, prefix, output), 0) << output;
  EXPECT_NE(output.find("label 100 x 150 mm (800 x 1200 dots)"), std::string::npos) << output;
}

TEST_F(PreviewCommand, ResolutionsOutOfRangeAreRefused) {
  Bytes stream;
  Put(stream, "SIZE 10 mm,5 mm\r\nCLS\r\nPRINT 1,1\r\n");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"--dpi 99", "--dpi \"99\" is not a resolution from 100 to 1200 dots per inch"},
      {"--dpi=1201", "--dpi \"1201\" is not a resolution"},
      {"--dpi 300x", "--dpi \"300x\" is not a resolution"},
      {"--dpi ''", "--dpi \"\" is not a resolution"},
  };
  for (const auto& [options, message] : cases) {
    SCOPED_TRACE(options);
    std::string output;
    std::string prefix = (folder_ / "refused").string();
    EXPECT_EQ(Run(stream, prefix, output, options), 2) << output;
    EXPECT_NE(output.find(message), std::string::npos) << output;
    EXPECT_FALSE(std::filesystem::exists(prefix + "-1.png"));
  }
}

// --- The barcode check of the printed dots ----------------------------------------

// A 60 x 40 mm label page in gray at 203 dpi: a Code 128 code whose bars end
// 30 dots before the right edge (an offset of 10 mm pushes them off the
// label) and a QR code at the left.
cv::Mat CodeLabel() {
  cv::Mat page(320, 480, CV_8UC1, cv::Scalar(255));
  thermaltest::DrawCode128(page, "TRACK-0001", 160, 20, 2, 100);
  thermaltest::DrawQr(page, "https://example.com/t/1", 20, 150, 4);
  return page;
}

struct CheckCase {
  const char* name;
  const char* filterOptions;
  const char* source;  // "": none; "png"; raster pages: "gray", "bits", "gray x2" (two pages)
  int exitStatus;
  std::vector<std::string> present, absent;
};

// The printed label's codes are listed; against a source, the codes it has
// and the print lacks are named, and the exit status says a code was lost.
TEST_F(PreviewCommand, CheckBarcodesListsPrintedCodesAndNamesLostOnes) {
  const std::string kCode128 = "  CODE-128 \"TRACK-0001\" at ";
  const std::string kQr = "  QR-Code \"https://example.com/t/1\" at ";
  const CheckCase cases[] = {
      {"listing", "", "", 0, {"barcodes on page 1:\n" + kQr + "20,150 ", kCode128}, {"lost"}},
      {"PNG source", "", "png", 0, {kCode128, kQr}, {"lost", "no source page"}},
      {"1-bit raster source", "", "bits", 0, {kCode128, kQr}, {"lost"}},
      {"offset pushes the bars off the label",
       "OP_OffsetX=10",
       "gray",
       3,
       {"barcodes on page 1:\n" + kQr + "100,150 ", "lost on page 1 (where the source has them):\n" + kCode128,
        "the print lost 1 code(s) of the source"},
       {}},
      {"source page not printed",
       "",
       "gray x2",
       3,
       {"lost with source page 2, which was not printed:\n" + kQr, kCode128, "the print lost 2 code(s)"},
       {"lost on page 1"}},
  };
  cv::Mat label = CodeLabel();
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes stream = FilterPrint(RasterStream({PageOf(label, 24)}), "tspl4in.ppd", c.filterOptions);
    std::string options = "--check-barcodes";
    std::string source = c.source;
    if (source == "png") {
      options = "--source " + (folder_ / "label.png").string();
      ASSERT_TRUE(cv::imwrite((folder_ / "label.png").string(), label));
    } else if (!source.empty()) {
      RasterPage page = PageOf(label, source == "bits" ? 1 : 8);
      std::vector<RasterPage> pages(source == "gray x2" ? 2 : 1, page);
      std::string path = (folder_ / "label.ras").string();
      std::string raster = RasterStream(pages);
      std::ofstream(path, std::ios::binary).write(raster.data(), static_cast<std::streamsize>(raster.size()));
      options = "--source=" + path;
    }
    std::string output;
    EXPECT_EQ(Run(stream, (folder_ / "label").string(), output, options), c.exitStatus) << output;
    for (const std::string& text : c.present) EXPECT_NE(output.find(text), std::string::npos) << text << "\n" << output;
    for (const std::string& text : c.absent) EXPECT_EQ(output.find(text), std::string::npos) << text << "\n" << output;
  }
}

// A source that cannot be read fails with one clear line and exit status 2:
// before anything is written when the file is none of the formats, at the
// page for a raster page that cannot be read. No size a file claims is
// allocated before it is checked.
TEST_F(PreviewCommand, SourcesThatCannotBeReadAreRefusedClearly) {
  auto raster = [](const cups_page_header2_t& header, size_t lines) {
    RasterPage page{header, Bytes(lines * header.cupsBytesPerLine, 0xFF)};
    return RasterStream({page});
  };
  std::string hugePng("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR\0\x01\x86\xA0\0\x01\x86\xA0\x08\0\0\0\0", 29);
  std::vector<uchar> smallPng;
  ASSERT_TRUE(cv::imencode(".png", CodeLabel(), smallPng));
  struct SourceCase {
    const char* name;
    std::string contents;  // none: the file is missing
    bool refusedAtOpen;
    std::string message;
  };
  const SourceCase cases[] = {
      {"missing", "", true, "cannot read "},
      {"text", "label text\n", true, "not a PNG, JPEG or PGM picture nor a CUPS raster stream"},
      {"JPEG without a frame", "\xFF\xD8\xFF\xD9", true, "not a PNG, JPEG or PGM picture"},
      {"PNG claiming 100000 x 100000", hugePng, true,
       "a picture of 100000 x 100000 pixels is beyond the preview's page size limit"},
      {"PNG cut short", std::string(smallPng.begin(), smallPng.begin() + 200), false,
       "the source picture cannot be decoded"},
      {"raster cut short", raster(thermaltest::MakePageHeader(480, 320, 8), 100), false,
       "source page 1: the stream ends after 100 of 320 lines"},
      {"raster claiming 60000 x 60000", raster(thermaltest::MakePageHeader(60000, 60000, 8), 1), false,
       "source page 1: 60000 x 60000 pixels is beyond the preview's page size limit"},
      {"RGBA raster", raster(thermaltest::MakePageHeader(16, 16, 32), 16), false,
       "source page 1: colour space 2 at 8 bits per colour is not read"},
      {"raster without a header", std::string("RaS2") + std::string(1796, '\0'), false,
       "the source raster stream holds no page header that can be read"},
  };
  Bytes stream;
  Put(stream, "SIZE 10 mm,5 mm\r\nCLS\r\nPRINT 1,1\r\n");
  for (const SourceCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = (folder_ / "source.bin").string();
    std::filesystem::remove(path);
    if (!c.contents.empty())
      std::ofstream(path, std::ios::binary).write(c.contents.data(), static_cast<std::streamsize>(c.contents.size()));
    std::string prefix = (folder_ / c.name).string();
    std::string output;
    EXPECT_EQ(Run(stream, prefix, output, "--source '" + path + "'"), 2) << output;
    EXPECT_NE(output.find(c.message), std::string::npos) << output;
    EXPECT_EQ(std::filesystem::exists(prefix + "-1.png"), !c.refusedAtOpen);
  }
}
