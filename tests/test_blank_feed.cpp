// White runs inside a page fed with ESC J instead of printed as raster rows:
// each raster command's stream, decoded by the preview, prints the same dots
// at the same places with the feeds as without them, in fewer bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "ThermalPreview.h"
#include "command_family.h"
#include "zoapi.h"

namespace {

// One horizontal strip of a test page: rows with dots, or white rows.
struct Strip {
  int rows;
  bool ink;
};
Strip Ink(int rows) { return {rows, true}; }
Strip White(int rows) { return {rows, false}; }

// A page of the strips, top to bottom, 100 dots wide (rows end inside a
// byte). Every ink row holds dots, in a pattern that shifts from row to row,
// so that a row printed one row off changes the picture.
cv::Mat StripPage(const std::vector<Strip>& strips) {
  constexpr int kWidth = 100;
  int height = 0;
  for (const Strip& strip : strips) height += strip.rows;
  cv::Mat page(height, kWidth, CV_8UC1, cv::Scalar(255));
  int y = 0;
  for (const Strip& strip : strips) {
    for (int end = y + strip.rows; y < end; ++y)
      if (strip.ink)
        for (int x = 0; x < kWidth; ++x)
          if ((x + 3 * y) % 11 == 0 || (x / 4 + y / 3) % 5 == 0) page.at<unsigned char>(y, x) = 0;
  }
  return page;
}

// Which raster commands feed a page's runs: their band height and whether a
// short last band is padded (ESC * and ESC K) decide it.
enum Feeds { kGsV0In24Rows, kGsV0In100Rows, kEscStar, kEscK, kNever };

// A raster command with its band ending and band height.
struct Encoder {
  const char* name;
  int imageType;
  int end1B2A;
  int lineHeight1D76;
  Feeds feeds;
};

// The stream of a page encoded with the encoder by the printing core, with
// its white runs fed (feed) or printed. keepEdges keeps the blank rows at the
// top and bottom, which are otherwise trimmed.
std::string Stream(const cv::Mat& page, const Encoder& encoder, bool keepEdges, bool feed) {
  ZoHandle handle = ZO_CreateObj();
  StZoInfo record = ZO_InitPrintInfo(handle);
  record.imageType = encoder.imageType;
  record.end1B2A = encoder.end1B2A;
  record.lineHeight1D76 = encoder.lineHeight1D76;
  record.printStartBlank = keepEdges ? 1 : 0;
  record.printEndBlank = keepEdges ? 1 : 0;
  cv::Mat pixels = page.clone();
  ZO_SetBMPData(handle, pixels.data, pixels.total(), pixels.cols, pixels.rows, 8, nullptr);
  ZO_SetPrintInfoPointer(handle, &record);
  if (feed)
    ThermalAddRasterFeedingBlankRows(handle, &record);
  else
    ZO_DoPrintBMP(handle);
  ZoPrintDatas datas = ZO_GetPrintDatas(handle);
  std::string out;
  for (uint64_t i = 0; datas.entries && i < datas.count; ++i)
    if (datas.entries[i].data)
      out.append(reinterpret_cast<const char*>(datas.entries[i].data), datas.entries[i].length);
  ZO_FreePrintDatas(&datas);
  ZO_DestroyObj(handle);
  return out;
}

// The one receipt a stream prints.
cv::Mat Printed(const std::string& stream) {
  thermalpreview::Preview preview =
      thermalpreview::Decode(reinterpret_cast<const unsigned char*>(stream.data()), stream.size());
  EXPECT_TRUE(preview.Understood());
  if (preview.pages.size() != 1) {
    ADD_FAILURE() << preview.pages.size() << " receipts";
    return cv::Mat();
  }
  return preview.pages[0].image;
}

// Whether two receipts have the same size and the same dots.
bool SameReceipt(const cv::Mat& a, const cv::Mat& b) {
  return !a.empty() && a.size() == b.size() && cv::countNonZero(a != b) == 0;
}

const Encoder kEncoders[] = {
    {"GS v 0", 0, 1, 24, kGsV0In24Rows},
    {"GS v 0 in 100-row bands", 0, 1, 100, kGsV0In100Rows},
    {"ESC * ended by ESC J 24", 1, 1, 24, kEscStar},
    {"ESC * ended by CR", 1, 2, 24, kEscStar},
    // No ending: the bands share one print line, so the page is never cut.
    {"ESC * without ending", 1, 0, 24, kNever},
    {"ESC K", 3, 1, 24, kEscK},
};

// A page, and whether each kind of command feeds some of its runs. GS v 0
// feeds every run at least a band tall. Padded bands must keep the page's
// end where it was: the last piece starts on the page's own band grid, so
// the last run fed must hold a whole band of that grid.
struct PageCase {
  const char* name;
  std::vector<Strip> strips;
  bool keepEdges;
  bool fed[4];  // by kGsV0In24Rows, kGsV0In100Rows, kEscStar, kEscK
};

const PageCase kPages[] = {
    {"run shorter than a 24-row band", {Ink(30), White(23), Ink(30)}, false, {false, false, false, true}},
    {"24-row run on a band boundary", {Ink(24), White(24), Ink(24)}, false, {true, false, true, true}},
    {"24-row run off the band boundaries", {Ink(30), White(24), Ink(20)}, false, {true, false, false, true}},
    {"8-row run off the band boundaries", {Ink(13), White(8), Ink(5)}, false, {false, false, false, false}},
    {"8-row run off the band boundaries before a longer run",
     {Ink(13), White(8), Ink(5), White(16), Ink(3)},
     false,
     {false, false, false, true}},
    {"24-row run off the band boundaries before a longer run",
     {Ink(30), White(24), Ink(20), White(60), Ink(10)},
     false,
     {true, false, true, true}},
    {"run of 600 rows", {Ink(10), White(600), Ink(50)}, false, {true, true, true, true}},
    {"run before a last piece of two rows", {Ink(40), White(30), Ink(2)}, false, {true, false, false, true}},
    {"runs of many lengths",
     {Ink(5), White(40), Ink(1), White(7), Ink(48), White(300), Ink(3), White(24), Ink(2)},
     false,
     {true, true, true, true}},
    // Blank edges belong to the trim settings: kept, they are printed as
    // before, however tall; trimmed, they are not sent at all.
    {"kept blank edges, short run inside",
     {White(40), Ink(30), White(10), Ink(30), White(50)},
     true,
     {false, false, false, true}},
    {"kept blank edges, long run inside",
     {White(40), Ink(30), White(100), Ink(30), White(50)},
     true,
     {true, true, true, true}},
    {"trimmed blank edges, long run inside",
     {White(40), Ink(30), White(100), Ink(30), White(50)},
     false,
     {true, true, true, true}},
};

TEST(BlankRowFeeds, SameReceiptFromFewerBytesForEveryRasterCommand) {
  for (const Encoder& encoder : kEncoders) {
    for (const PageCase& page : kPages) {
      SCOPED_TRACE(std::string(encoder.name) + ", " + page.name);
      const cv::Mat picture = StripPage(page.strips);
      const std::string printed = Stream(picture, encoder, page.keepEdges, false);
      const std::string fed = Stream(picture, encoder, page.keepEdges, true);

      const cv::Mat receipt = Printed(printed);
      ASSERT_FALSE(receipt.empty());
      // The reference receipt holds every dot of the page.
      EXPECT_EQ(cv::countNonZero(receipt == 0), cv::countNonZero(picture == 0));
      EXPECT_TRUE(SameReceipt(Printed(fed), receipt));

      if (encoder.feeds != kNever && page.fed[encoder.feeds]) {
        EXPECT_LT(fed.size(), printed.size());
        EXPECT_NE(fed.find("\x1B\x4A"), std::string::npos);
      } else {
        EXPECT_EQ(fed, printed);
      }
    }
  }
}

TEST(BlankRowFeeds, LongRunIsFedIn255RowCommandsWithoutItsRasterRows) {
  // GS v 0: a 600-row run between two 24-row pieces is three feeds, 255 +
  // 255 + 90 rows, and none of its 600 rows of 13 bytes.
  const cv::Mat picture = StripPage({Ink(24), White(600), Ink(24)});
  const std::string fed = Stream(picture, kEncoders[0], false, true);
  const std::string band = fed.substr(0, 8 + 24 * 13);
  EXPECT_EQ(fed.substr(band.size(), 9), std::string("\x1B\x4A\xFF\x1B\x4A\xFF\x1B\x4A\x5A", 9));
  EXPECT_EQ(fed.size(), 2 * band.size() + 9 + 1);
  EXPECT_EQ(fed.back(), '\n');
}

TEST(BlankRowFeeds, WhitePageIsAllEdgeAndSentAsBefore) {
  const cv::Mat picture = StripPage({White(100)});
  for (const Encoder& encoder : kEncoders) {
    for (bool keepEdges : {false, true}) {
      SCOPED_TRACE(std::string(encoder.name) + (keepEdges ? ", kept" : ", trimmed"));
      const std::string printed = Stream(picture, encoder, keepEdges, false);
      EXPECT_EQ(printed.empty(), !keepEdges);
      EXPECT_EQ(Stream(picture, encoder, keepEdges, true), printed);
    }
  }
}

}  // namespace
