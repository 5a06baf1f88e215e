// Whole pages through the real filter process: the byte streams of TSPL, page
// mode on gap and continuous paper and standard mode, copies, blank pages,
// every raster format the filter takes and the ones it refuses, and a page the
// image library cannot convert.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "ThermalPreview.h"
#include "capture.h"
#include "decoded_stream.h"
#include "filter_process.h"
#include "images.h"
#include "raster_writer.h"
#include "reference_streams.h"
#include "temp_folder.h"

namespace {

using thermaltest::Bytes;
using thermaltest::ColumnBands;
using thermaltest::ContinuousPageList;
using thermaltest::Decoded;
using thermaltest::EnvChanges;
using thermaltest::FileContents;
using thermaltest::FilterArgs;
using thermaltest::FilterResult;
using thermaltest::GapPageList;
using thermaltest::Hex;
using thermaltest::kCut;
using thermaltest::kInit;
using thermaltest::kZeros;
using thermaltest::MakeFilledPage;
using thermaltest::MakePageHeader;
using thermaltest::PageProgress;
using thermaltest::RasterBands;
using thermaltest::RasterPage;
using thermaltest::RasterStream;
using thermaltest::RunFilter;
using thermaltest::SameImage;
using thermaltest::TestDataPath;
using thermaltest::TsplBitmap;

// ---------------------------------------------------------------------------
// Pictures and the rasters that carry them

// A binary test picture (0 dot, 255 paper) with printed first and last rows,
// stripes that cross byte boundaries and a diagonal, so that bit order,
// padding and band edges all show.
cv::Mat Pattern(int width, int height) {
  cv::Mat picture(height, width, CV_8UC1, cv::Scalar(255));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const bool dot = y == 0 || y == height - 1 || (x / 3 + y / 5) % 4 == 0 || x == y % width;
      if (dot) picture.at<unsigned char>(y, x) = 0;
    }
  return picture;
}

// A raster format as the page header states it.
struct Format {
  const char* name;
  cups_cspace_t space;
  unsigned bitsPerColor;
  unsigned samples;
};

// Low byte of every 16-bit sample: a reader that keeps it instead of the
// high byte draws a different picture.
constexpr unsigned char kLowByte = 0x5A;
// Alpha of RGBA pixels: the filter ignores it.
constexpr unsigned char kAlpha = 0x80;

// Appends one native-order 16-bit sample whose high byte is value.
void Put16(std::vector<unsigned char>& bytes, unsigned char value) {
  const uint16_t sample = static_cast<uint16_t>(value << 8 | kLowByte);
  unsigned char raw[2];
  std::memcpy(raw, &sample, 2);
  bytes.insert(bytes.end(), raw, raw + 2);
}

// The picture as a raster page of the given format at dpi x dpi.
RasterPage PictureInFormat(const cv::Mat& picture, const Format& format, unsigned copies = 1) {
  const unsigned bitsPerPixel = format.bitsPerColor * format.samples;
  RasterPage page{
      MakePageHeader(static_cast<unsigned>(picture.cols), static_cast<unsigned>(picture.rows), bitsPerPixel, copies),
      {}};
  page.header.cupsColorSpace = format.space;
  page.header.cupsBitsPerColor = format.bitsPerColor;
  page.header.cupsNumColors = format.samples;
  const bool blackIsHigh = format.space == CUPS_CSPACE_K;
  for (int y = 0; y < picture.rows; ++y) {
    if (format.bitsPerColor == 1) {
      std::vector<unsigned char> row(page.header.cupsBytesPerLine, 0);
      for (int x = 0; x < picture.cols; ++x) {
        const bool paper = picture.at<unsigned char>(y, x) == 255;
        if (paper != blackIsHigh) row[static_cast<size_t>(x / 8)] |= static_cast<unsigned char>(0x80 >> (x % 8));
      }
      page.pixels.insert(page.pixels.end(), row.begin(), row.end());
      continue;
    }
    for (int x = 0; x < picture.cols; ++x) {
      const unsigned char gray = picture.at<unsigned char>(y, x);
      const unsigned char value = blackIsHigh ? static_cast<unsigned char>(255 - gray) : gray;
      for (unsigned s = 0; s < format.samples; ++s) {
        const unsigned char sample = s == 3 ? kAlpha : value;
        if (format.bitsPerColor == 16)
          Put16(page.pixels, sample);
        else
          page.pixels.push_back(sample);
      }
    }
  }
  return page;
}

const Format kRgb24{"RGB 24", CUPS_CSPACE_RGB, 8, 3};

// ---------------------------------------------------------------------------
// Running jobs

// The receipt printer's PPD (standard mode, cut after every page, continuous
// paper, diffusion) with the job options given.
FilterResult Job(const std::string& options, const std::vector<RasterPage>& pages,
                 const std::string& ppd = TestDataPath("receipt.ppd")) {
  return RunFilter(FilterArgs(options), RasterStream(pages), EnvChanges{{"PPD", ppd}});
}

// ---------------------------------------------------------------------------
// The streams of each command family

TEST(TsplStream, HeaderBitmapAndPrintLines) {
  const struct {
    const char* options;
    int width;
    std::string header;
  } cases[] = {
      {"OP_CommandMode=1 OP_PaperType=1 OP_PrintSpeedLabel=4 OP_PrintDensityLabel=8", 384,
       "SIZE 48 mm,30 mm\r\nGAP 2 mm,2 mm\r\nDIRECTION 0\r\nREFERENCE 0,0\r\nSPEED 4\r\nDENSITY 8\r\nCLS\r\n"},
      // One dot more rounds the label up a millimetre; continuous paper has no gap.
      {"OP_CommandMode=1 OP_PaperType=0", 385,
       "SIZE 49 mm,30 mm\r\nGAP 0 mm,0 mm\r\nDIRECTION 0\r\nREFERENCE 0,0\r\nCLS\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    const cv::Mat picture = Pattern(c.width, 240);
    FilterResult result = Job(c.options, {PictureInFormat(picture, kRgb24)});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, PageProgress(1));
    EXPECT_EQ(result.out, kZeros + c.header + TsplBitmap(picture) + "PRINT 1,1\r\n");

    thermalpreview::Preview preview = Decoded(result.out);
    EXPECT_TRUE(preview.Understood());
    ASSERT_EQ(preview.pages.size(), 1u);
    EXPECT_EQ(preview.pages[0].family, thermalpreview::Family::Tspl);
    cv::Mat label = preview.pages[0].image;
    ASSERT_GE(label.cols, c.width);
    ASSERT_GE(label.rows, 240);
    EXPECT_TRUE(SameImage(label(cv::Rect(0, 0, c.width, 240)), picture));
  }
}

TEST(PageModeStream, GapPaperSetsThePrintAreaAndPrintsTheBuffer) {
  const cv::Mat picture = Pattern(576, 1000);
  FilterResult result = Job("OP_CommandMode=0 OP_PaperType=1", {PictureInFormat(picture, kRgb24)});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err, PageProgress(1));
  EXPECT_NE(result.out.find(Bytes({0x1B, 0x57, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0xE8, 0x03})), std::string::npos);
  EXPECT_EQ(Hex(result.out), Hex(kZeros + GapPageList(576, 1000, RasterBands(picture), 1)));

  thermalpreview::Preview preview = Decoded(result.out);
  EXPECT_TRUE(preview.Understood());
  ASSERT_EQ(preview.pages.size(), 1u);
  EXPECT_TRUE(preview.pages[0].pageMode);
  EXPECT_TRUE(SameImage(preview.pages[0].image, picture));
}

TEST(PageModeStream, ContinuousPaperSelectsStandardModeAndFeedsNothing) {
  const cv::Mat picture = Pattern(100, 50);
  FilterResult result = Job("OP_CommandMode=0 OP_PaperType=0", {PictureInFormat(picture, kRgb24)});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err, PageProgress(1));
  EXPECT_EQ(Hex(result.out), Hex(kZeros + ContinuousPageList(RasterBands(picture))));
}

TEST(StandardModeStream, RasterOrColumnBandsInsideTheFraming) {
  // 100 dots: rows end in padding; 50 rows: the last band is short.
  const cv::Mat picture = Pattern(100, 50);
  const struct {
    const char* options;
    std::string bitmap;
  } cases[] = {
      {"OP_PrintSpeedReceipt=0", RasterBands(picture)},
      {"OP_PrintSpeedReceipt=1", ColumnBands(picture)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    FilterResult result = Job(c.options, {PictureInFormat(picture, kRgb24)});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, PageProgress(1));
    EXPECT_EQ(Hex(result.out), Hex(kInit + kZeros + c.bitmap + kCut));

    thermalpreview::Preview preview = Decoded(result.out);
    EXPECT_TRUE(preview.Understood());
    ASSERT_EQ(preview.pages.size(), 1u);
    cv::Mat receipt = preview.pages[0].image;
    ASSERT_GE(receipt.cols, picture.cols);
    ASSERT_GE(receipt.rows, picture.rows);
    EXPECT_TRUE(SameImage(receipt(cv::Rect(0, 0, picture.cols, picture.rows)), picture));
  }
}

// A copy of the receipt printer's PPD that also offers command mode 3, a
// value outside the three command families.
class CommandModeThree : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string text = FileContents(TestDataPath("receipt.ppd"));
    const std::string mode2 = "*OP_CommandMode 2/ESC/POS Standard Mode: \"\"\n";
    const size_t at = text.find(mode2);
    ASSERT_NE(at, std::string::npos);
    text.insert(at + mode2.size(), "*OP_CommandMode 3/Bitmap Only: \"\"\n");
    ppd_ = folder_.Write("mode3.ppd", text);
  }
  thermaltest::TempFolder folder_;
  std::string ppd_;
};

TEST_F(CommandModeThree, BitmapOnlyBehindTheZerosOncePerCopy) {
  const cv::Mat picture = Pattern(64, 30);
  FilterResult result = Job("OP_CommandMode=3", {PictureInFormat(picture, kRgb24, 2)}, ppd_);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err, PageProgress(1, 2));
  EXPECT_EQ(result.out, kZeros + TsplBitmap(picture) + TsplBitmap(picture));
}

// ---------------------------------------------------------------------------
// Copies: n copies, never n x n

TEST(Copies, EachFamilyPrintsExactlyTheCopiesOfTheHeader) {
  const cv::Mat picture = Pattern(64, 30);
  const std::string bands = RasterBands(picture);
  const std::string label = "SIZE 8 mm,4 mm\r\nGAP 0 mm,0 mm\r\nDIRECTION 0\r\nREFERENCE 0,0\r\nCLS\r\n";
  const struct {
    const char* options;
    int copies;
    std::string out;
  } cases[] = {
      {"OP_CommandMode=1", 3, kZeros + label + TsplBitmap(picture) + "PRINT 1,3\r\n"},
      {"", 3, kInit + kZeros + bands + bands + bands + kCut},  // one page: one cut
      // The copy command holds a byte: 255 copies per list, the rest last.
      {"OP_CommandMode=0 OP_PaperType=1", 300,
       kZeros + GapPageList(64, 30, bands, 255) + GapPageList(64, 30, bands, 45)},
      {"OP_CommandMode=0 OP_PaperType=1", 510,
       kZeros + GapPageList(64, 30, bands, 255) + GapPageList(64, 30, bands, 255)},
      {"OP_CommandMode=0 OP_PaperType=1", 255, kZeros + GapPageList(64, 30, bands, 255)},
      {"OP_CommandMode=0 OP_PaperType=0", 2, kZeros + ContinuousPageList(bands) + ContinuousPageList(bands)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.options) + " copies " + std::to_string(c.copies));
    FilterResult result = Job(c.options, {PictureInFormat(picture, kRgb24, static_cast<unsigned>(c.copies))});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, PageProgress(1, c.copies));
    EXPECT_EQ(Hex(result.out), Hex(c.out));
  }
}

TEST(Copies, EveryPageOfAJobIsConvertedOnceWithItsOwnCount) {
  const cv::Mat picture = Pattern(64, 30);
  const std::string bands = RasterBands(picture);
  FilterResult result = Job("", {PictureInFormat(picture, kRgb24, 2), PictureInFormat(picture, kRgb24, 1)});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err, PageProgress(1, 2) + PageProgress(2, 1));
  EXPECT_EQ(Hex(result.out), Hex(kInit + kZeros + bands + bands + kCut + kZeros + bands + kCut));
}

// ---------------------------------------------------------------------------
// Blank rows

TEST(BlankPages, AWhitePageStillGetsItsHeaderAndFooter) {
  RasterPage white = MakeFilledPage(MakePageHeader(384, 240, 24), 0xFF);
  const struct {
    const char* options;
    std::string out;
  } cases[] = {
      {"OP_CommandMode=1 OP_PaperType=1",
       kZeros + "SIZE 48 mm,30 mm\r\nGAP 2 mm,2 mm\r\nDIRECTION 0\r\nREFERENCE 0,0\r\nCLS\r\nPRINT 1,1\r\n"},
      {"OP_CommandMode=0 OP_PaperType=1", kZeros + GapPageList(384, 240, "", 1)},
      {"OP_CommandMode=0 OP_PaperType=0", kZeros + ContinuousPageList("")},
      {"", kInit + kZeros + kCut},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    FilterResult result = Job(c.options, {white});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, PageProgress(1));
    EXPECT_EQ(Hex(result.out), Hex(c.out));
  }
}

TEST(BlankPages, BlankRowsAboveAndBelowAreTrimmedUnlessKept) {
  // The picture sits between 30 white rows above and 20 below; the label keeps
  // its full size, and a bitmap whose top rows were trimmed is placed below them.
  const cv::Mat picture = Pattern(64, 40);
  cv::Mat page(90, 64, CV_8UC1, cv::Scalar(255));
  picture.copyTo(page(cv::Rect(0, 30, 64, 40)));
  const std::string header = "SIZE 8 mm,12 mm\r\nGAP 0 mm,0 mm\r\nDIRECTION 0\r\nREFERENCE 0,0\r\nCLS\r\n";
  const struct {
    const char* options;
    cv::Mat printed;
    int y;
  } cases[] = {
      {"OP_CommandMode=1", picture, 30},
      {"OP_CommandMode=1 OP_PrintBlankPage=1 OP_PrintBlankEnd=1", page, 0},
      {"OP_CommandMode=1 OP_PrintBlankPage=1", page(cv::Rect(0, 0, 64, 70)), 0},
      {"OP_CommandMode=1 OP_PrintBlankEnd=1", page(cv::Rect(0, 30, 64, 60)), 30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    FilterResult result = Job(c.options, {PictureInFormat(page, kRgb24)});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out, kZeros + header + TsplBitmap(c.printed, c.y) + "PRINT 1,1\r\n");
  }
}

TEST(LabelLayout, LabelsPrintThePageWhereverItsBlankRowsAre) {
  // A label with a 44-row top margin (5.5 mm) and blank rows below: trimmed or
  // not, every dot lands where the page has it. Standard mode and page mode on
  // continuous paper trim as before.
  cv::Mat page(240, 120, CV_8UC1, cv::Scalar(255));
  Pattern(100, 150).copyTo(page(cv::Rect(10, 44, 100, 150)));
  for (const char* layout :
       {"OP_CommandMode=1 OP_PaperType=1", "OP_CommandMode=1 OP_PaperType=0", "OP_CommandMode=0 OP_PaperType=1"}) {
    for (const char* blank : {"OP_PrintBlankPage=0", "OP_PrintBlankPage=1"}) {
      const std::string options = std::string(layout) + " " + blank;
      SCOPED_TRACE(options);
      FilterResult result = Job(options, {PictureInFormat(page, kRgb24)});
      ASSERT_EQ(result.exitStatus, 0) << result.err;
      thermalpreview::Preview preview = Decoded(result.out);
      EXPECT_TRUE(preview.Understood());
      ASSERT_EQ(preview.pages.size(), 1u);
      const cv::Mat printed = preview.pages[0].image;
      ASSERT_GE(printed.rows, 194);
      ASSERT_GE(printed.cols, page.cols);
      // The sheet may be larger than the page (whole millimetres); beyond the
      // page, and in the trimmed bottom rows, it is white.
      cv::Mat expected(printed.size(), CV_8UC1, cv::Scalar(255));
      const int rows = std::min(printed.rows, page.rows);
      page(cv::Rect(0, 0, page.cols, rows)).copyTo(expected(cv::Rect(0, 0, page.cols, rows)));
      EXPECT_TRUE(SameImage(printed, expected));
    }
  }
}

// ---------------------------------------------------------------------------
// White runs inside a page fed

// A receipt of four printed 30-row blocks with white runs between them:
// shorter than a band (10 rows), one band (24) and over 255 rows (400).
cv::Mat ReceiptWithWhiteRuns() {
  const int width = 200, block = 30;
  const int runs[] = {10, 24, 400};
  cv::Mat page(4 * block + 10 + 24 + 400, width, CV_8UC1, cv::Scalar(255));
  int y = 0;
  for (int i = 0; i < 4; ++i) {
    Pattern(width, block).copyTo(page(cv::Rect(0, y, width, block)));
    y += block + (i < 3 ? runs[i] : 0);
  }
  return page;
}

TEST(FeedBlankRows, StandardModeReceiptIsTheSameFromFewerBytes) {
  const cv::Mat page = ReceiptWithWhiteRuns();
  for (const char* command : {"OP_PrintSpeedReceipt=0", "OP_PrintSpeedReceipt=1"}) {
    SCOPED_TRACE(command);
    const std::vector<RasterPage> job = {PictureInFormat(page, kRgb24, 2)};
    const FilterResult printed = Job(std::string(command) + " OP_FeedBlankRows=0", job);
    const FilterResult fed = Job(std::string(command) + " OP_FeedBlankRows=1", job);
    ASSERT_EQ(printed.exitStatus, 0);
    ASSERT_EQ(fed.exitStatus, 0);
    EXPECT_EQ(fed.err, PageProgress(1, 2));
    EXPECT_LT(fed.out.size(), printed.out.size());
    // The framing around the raster is untouched.
    EXPECT_EQ(fed.out.substr(0, kInit.size() + kZeros.size()), kInit + kZeros);
    EXPECT_EQ(fed.out.substr(fed.out.size() - kCut.size()), kCut);

    thermalpreview::Preview before = Decoded(printed.out);
    thermalpreview::Preview after = Decoded(fed.out);
    EXPECT_TRUE(after.Understood());
    ASSERT_EQ(before.pages.size(), 1u);
    ASSERT_EQ(after.pages.size(), 1u);
    const cv::Mat receipt = before.pages[0].image;
    ASSERT_GE(receipt.rows, 2 * page.rows);  // both copies, one under the other
    EXPECT_TRUE(SameImage(receipt(cv::Rect(0, 0, page.cols, page.rows)), page));
    EXPECT_TRUE(SameImage(after.pages[0].image, receipt));
  }
}

TEST(FeedBlankRows, LabelsAndPageModeIgnoreTheOption) {
  const std::vector<RasterPage> job = {PictureInFormat(ReceiptWithWhiteRuns(), kRgb24)};
  for (const char* options : {"OP_CommandMode=1", "OP_CommandMode=0 OP_PaperType=1", "OP_CommandMode=0"}) {
    SCOPED_TRACE(options);
    const FilterResult printed = Job(std::string(options) + " OP_FeedBlankRows=0", job);
    const FilterResult fed = Job(std::string(options) + " OP_FeedBlankRows=1", job);
    EXPECT_EQ(fed.exitStatus, 0);
    EXPECT_GT(printed.out.size(), kZeros.size() + 400 * 25);  // the white run went out as raster
    EXPECT_EQ(Hex(fed.out), Hex(printed.out));
  }
}

// ---------------------------------------------------------------------------
// Raster formats

class AcceptedFormat : public ::testing::TestWithParam<Format> {};

TEST_P(AcceptedFormat, PrintsTheSamePicture) {
  // 70 dots: the 1-bit rows end inside a byte.
  const cv::Mat picture = Pattern(70, 40);
  for (const char* dither : {"OP_ColorDither=0", "OP_ColorDither=1"}) {
    SCOPED_TRACE(dither);
    FilterResult result = Job(dither, {PictureInFormat(picture, GetParam())});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, PageProgress(1));
    EXPECT_EQ(Hex(result.out), Hex(kInit + kZeros + RasterBands(picture) + kCut));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, AcceptedFormat,
    ::testing::Values(Format{"W1", CUPS_CSPACE_W, 1, 1}, Format{"SW1", CUPS_CSPACE_SW, 1, 1},
                      Format{"K1", CUPS_CSPACE_K, 1, 1}, Format{"W8", CUPS_CSPACE_W, 8, 1},
                      Format{"SW8", CUPS_CSPACE_SW, 8, 1}, Format{"K8", CUPS_CSPACE_K, 8, 1},
                      Format{"W16", CUPS_CSPACE_W, 16, 1}, Format{"SW16", CUPS_CSPACE_SW, 16, 1},
                      Format{"K16", CUPS_CSPACE_K, 16, 1}, Format{"RGB24", CUPS_CSPACE_RGB, 8, 3},
                      Format{"SRGB24", CUPS_CSPACE_SRGB, 8, 3}, Format{"AdobeRGB24", CUPS_CSPACE_ADOBERGB, 8, 3},
                      Format{"RGB48", CUPS_CSPACE_RGB, 16, 3}, Format{"SRGB48", CUPS_CSPACE_SRGB, 16, 3},
                      Format{"AdobeRGB48", CUPS_CSPACE_ADOBERGB, 16, 3}, Format{"RGBA32", CUPS_CSPACE_RGBA, 8, 4}),
    [](const ::testing::TestParamInfo<Format>& info) { return std::string(info.param.name); });

// A page the filter must refuse, and the words its error line must hold.
struct Refusal {
  const char* name;
  const char* options;
  RasterPage page;
  const char* reason;
};

// A 1-bit page of width x height dots at xdpi x ydpi, all white.
RasterPage OneBitPage(unsigned width, unsigned height, unsigned xdpi = 203, unsigned ydpi = 203) {
  RasterPage page = MakeFilledPage(MakePageHeader(width, height, 1), 0x00);
  page.header.HWResolution[0] = xdpi;
  page.header.HWResolution[1] = ydpi;
  return page;
}

// A small RGB page with one header field changed.
template <class Change>
RasterPage ChangedPage(Change change) {
  RasterPage page = MakeFilledPage(MakePageHeader(64, 16, 24), 0xFF);
  change(page.header);
  page.pixels.assign(static_cast<size_t>(page.header.cupsBytesPerLine) * page.header.cupsHeight, 0xFF);
  return page;
}

std::vector<Refusal> Refusals() {
  return {
      {"CMYK", "", ChangedPage([](cups_page_header2_t& h) {
         h.cupsColorSpace = CUPS_CSPACE_CMYK;
         h.cupsBitsPerPixel = 32;
         h.cupsNumColors = 4;
         h.cupsBytesPerLine = 64 * 4;
       }),
       "Unsupported raster format"},
      {"banded", "", ChangedPage([](cups_page_header2_t& h) { h.cupsColorOrder = CUPS_ORDER_BANDED; }),
       "color order 1"},
      {"planar", "", ChangedPage([](cups_page_header2_t& h) { h.cupsColorOrder = CUPS_ORDER_PLANAR; }),
       "color order 2"},
      {"padded lines", "", ChangedPage([](cups_page_header2_t& h) { h.cupsBytesPerLine = 64 * 3 + 6; }),
       "Raster line of 198 bytes"},
      {"no horizontal resolution", "", ChangedPage([](cups_page_header2_t& h) { h.HWResolution[0] = 0; }),
       "resolution"},
      {"no vertical resolution", "", ChangedPage([](cups_page_header2_t& h) { h.HWResolution[1] = 0; }), "resolution"},
      {"too wide for GS v 0", "", OneBitPage(65536 * 8, 2), "GS v 0"},
      {"too wide for GS v 0 once scaled", "", OneBitPage(300000, 2, 100, 203), "GS v 0"},
      {"too wide for ESC *", "OP_PrintSpeedReceipt=1", OneBitPage(65536, 2), "ESC *"},
      {"too long for the page-mode area", "OP_CommandMode=0 OP_PaperType=1", OneBitPage(8, 65536), "page-mode"},
      // TSPL has no width limit, but 1 x 4000 dpi would make the library
      // scale 64 x 16 dots to 256000 x 64000: gigabytes for one label.
      {"too large once scaled", "OP_CommandMode=1", OneBitPage(64, 16, 1, 4000), "once scaled"},
  };
}

TEST(RefusedFormat, EndsTheJobWithOneErrorLineAndNothingOfThePage) {
  const RasterPage white = MakeFilledPage(MakePageHeader(64, 16, 24), 0xFF);
  for (const Refusal& r : Refusals()) {
    SCOPED_TRACE(r.name);
    // The job of the first page alone: what the refused page must not add to.
    const FilterResult alone = Job(r.options, {white});
    ASSERT_EQ(alone.exitStatus, 0);
    FilterResult result = Job(r.options, {white, r.page, white});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(Hex(result.out), Hex(alone.out));
    const std::string progress = PageProgress(1);
    ASSERT_EQ(result.err.substr(0, progress.size()), progress);
    const std::string error = result.err.substr(progress.size());
    EXPECT_EQ(error.rfind("ERROR: Page 2: ", 0), 0u) << error;
    EXPECT_NE(error.find(r.reason), std::string::npos) << error;
    EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
  }
}

// ---------------------------------------------------------------------------
// Pages the image library cannot convert

TEST(ConversionFailure, ErrorLineThenPageEndAndDocumentEndFraming) {
  // Horizontal 65535 dpi against vertical 1 dpi: the library scales the page
  // by 1/65535, to no pixels at all, and OpenCV throws.
  RasterPage flat = MakeFilledPage(MakePageHeader(64, 16, 24), 0x00);
  flat.header.HWResolution[0] = 65535;
  flat.header.HWResolution[1] = 1;
  const RasterPage white = MakeFilledPage(MakePageHeader(64, 16, 24), 0xFF);
  const struct {
    const char* options;
    std::string out;
  } cases[] = {
      // Page 1, then page 2's end framing (its cut) and the document end.
      {"OP_Cutter=1", kInit + kZeros + kCut + kCut},
      {"OP_Cutter=2", kInit + kZeros + kCut},
      {"OP_CommandMode=1", kZeros + "SIZE 8 mm,2 mm\r\nGAP 0 mm,0 mm\r\nDIRECTION 0\r\nREFERENCE 0,0\r\nCLS\r\n"
                                    "PRINT 1,1\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    FilterResult result = Job(c.options, {white, flat, white});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.termSignal, 0);
    EXPECT_EQ(Hex(result.out), Hex(c.out));
    const std::string expected = PageProgress(1) + "INFO: Printing page 2\nERROR: Unable to convert the page: ";
    EXPECT_EQ(result.err.substr(0, expected.size()), expected) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 4) << result.err;
  }
}

}  // namespace
