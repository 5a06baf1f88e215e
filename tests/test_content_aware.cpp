// Content-aware halftoning: which regions count as continuous tone, and that
// each region prints as its own mode prints it, with no seam, halo or leak
// where they meet.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "ContentAwareHalftone.h"
#include "DiffusionFast.h"
#include "ThresholdFast.h"
#include "ZoWDKAPI.h"
#include "barcodes.h"
#include "images.h"
#include "records.h"

namespace {

using thermaltest::SameImage;
using zoapi::kContentTile;

constexpr int kAtkinson = 5;  // the library's default kernel

// A photo-like picture: smooth shading with a little noise, nowhere black or
// white.
cv::Mat Photo(int width, int height, int seed = 5) {
  cv::Mat photo(height, width, CV_8UC1);
  cv::RNG rng(seed);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      photo.at<uchar>(y, x) =
          cv::saturate_cast<uchar>(128 + 90 * std::sin(x / 23.0) * std::cos(y / 31.0) + rng.gaussian(6));
  return photo;
}

// Anti-aliased text and a bar pattern in black on white, with gray edges.
void DrawTwoTone(cv::Mat& page, cv::Rect area) {
  cv::Mat part = page(area);
  for (int y = 24; y + 4 < part.rows; y += 30)
    cv::putText(part, "Order 4711 TOTAL 12.50", cv::Point(4, y), cv::FONT_HERSHEY_SIMPLEX, 0.7, cv::Scalar(0), 2,
                cv::LINE_AA);
  // Bars 1.5 dots wide on average: their edges are gray.
  for (int i = 0; i < 24; ++i) {
    const double x = 10 + i * 3.5;
    cv::rectangle(part, cv::Rect2d(x, part.rows - 40, 1.5 + (i % 3), 30), cv::Scalar(0), cv::FILLED, cv::LINE_AA, 0);
  }
}

// The threshold mode's image of a page, as the library's default record has it.
cv::Mat ThresholdMode(const cv::Mat& gray) { return zoapi::adaptiveAndOtsuBinary(gray); }

// The diffusion mode's image of a page.
cv::Mat DiffusionMode(const cv::Mat& gray) { return zoapi::diffuseGray(gray, 2, kAtkinson, true); }

// The mean of a page's pixels blurred by a Gaussian of sigma 1.5 dots, in
// the area: what the eye sees at reading distance.
cv::Mat Seen(const cv::Mat& image) {
  cv::Mat blurred;
  cv::GaussianBlur(image, blurred, cv::Size(0, 0), 1.5);
  return blurred;
}

// Mean absolute difference of two 8-bit images over an area.
double MeanDifference(const cv::Mat& a, const cv::Mat& b, cv::Rect area) {
  cv::Mat difference;
  cv::absdiff(a(area), b(area), difference);
  return cv::mean(difference)[0];
}

TEST(ContentAware, PagesOfOneKindPrintAsThatModePrintsThem) {
  // Continuous tone all over: the diffusion mode's page, to the dot.
  const cv::Mat photo = Photo(203, 157);
  EXPECT_EQ(cv::countNonZero(zoapi::continuousToneTiles(photo)),
            static_cast<int>(zoapi::continuousToneTiles(photo).total()));
  EXPECT_TRUE(SameImage(zoapi::contentAwareBinary(photo, true, kAtkinson), DiffusionMode(photo)));

  // Two-tone only, anti-aliased edges included: the threshold mode's page,
  // with and without the adaptive threshold.
  cv::Mat text(160, 203, CV_8UC1, cv::Scalar(255));
  DrawTwoTone(text, cv::Rect(0, 0, text.cols, text.rows));
  ASSERT_GT(cv::countNonZero((text != 0) & (text != 255)), 100) << "the fixture must have gray edges";
  EXPECT_EQ(cv::countNonZero(zoapi::continuousToneTiles(text)), 0);
  EXPECT_TRUE(SameImage(zoapi::contentAwareBinary(text, true, kAtkinson), ThresholdMode(text)));
  EXPECT_TRUE(SameImage(zoapi::contentAwareBinary(text, false, kAtkinson), zoapi::otsuBinary(text)));
}

TEST(ContentAware, CodesAndTextInGrayStayTwoTone) {
  // Codes and text drawn in one gray on white are two-tone content however
  // wide their modules and strokes: the threshold prints them, as it prints
  // them solid black.
  struct Case {
    const char* name;
    double module;
  };
  for (const Case c : {Case{"QR, 3-dot modules", 3}, Case{"QR, 5-dot modules", 5}, Case{"QR, 8-dot modules", 8},
                       Case{"Code 128, 2.5-dot modules", 2.5}}) {
    SCOPED_TRACE(c.name);
    cv::Mat page(420, 400, CV_8UC1, cv::Scalar(255));
    if (std::string(c.name).rfind("QR", 0) == 0)
      thermaltest::DrawQr(page, "https://example.com/parcel/4711-0815", 12, 12, c.module);
    else
      thermaltest::DrawCode128(page, "PARCEL-4711-0815", 12, 12, c.module, 120);
    cv::putText(page, "Order 4711", cv::Point(12, 400), cv::FONT_HERSHEY_SIMPLEX, 1.2, cv::Scalar(0), 4);
    for (const int gray : {60, 120}) {
      SCOPED_TRACE(gray);
      cv::Mat tinted = page.clone();
      tinted.setTo(cv::Scalar(gray), page < 128);
      EXPECT_EQ(cv::countNonZero(zoapi::continuousToneTiles(tinted)), 0);
      EXPECT_TRUE(SameImage(zoapi::contentAwareBinary(tinted, true, kAtkinson), ThresholdMode(tinted)));
    }
  }
}

TEST(ContentAware, RegionsMeetWithoutSeamOrLeak) {
  // A label: text and bars on the left, a photo on the right whose edges
  // fall inside tiles, a gradient that fades to white below.
  cv::Mat page(321, 405, CV_8UC1, cv::Scalar(255));
  DrawTwoTone(page, cv::Rect(0, 0, 200, 200));
  const cv::Rect photoArea(205, 13, 187, 170);
  Photo(photoArea.width, photoArea.height, 9).copyTo(page(photoArea));
  const cv::Rect rampArea(20, 230, 360, 60);
  for (int x = 0; x < rampArea.width; ++x)
    page(rampArea).col(x).setTo(cv::Scalar(std::min(255, 40 + x * 230 / rampArea.width)));

  const cv::Mat printed = zoapi::contentAwareBinary(page, true, kAtkinson);
  const cv::Mat threshold = ThresholdMode(page);
  const cv::Mat diffusion = DiffusionMode(page);

  // Two-tone content prints as the threshold prints it: no diffusion error
  // reaches it from the photo beside it.
  const cv::Rect textArea(0, 0, 196, 200);
  EXPECT_TRUE(SameImage(printed(textArea), threshold(textArea)));

  // The photo keeps its shades as the diffusion keeps them, and its edge
  // strips (the first and last dots of each side) carry dots as the
  // diffusion's do: no band of thresholded photo at the border.
  const cv::Mat seenPrinted = Seen(printed);
  const cv::Mat seenDiffusion = Seen(diffusion);
  const cv::Mat seenSource = Seen(page);
  const double photoError = MeanDifference(seenPrinted, seenSource, photoArea);
  EXPECT_LE(photoError, 1.05 * MeanDifference(seenDiffusion, seenSource, photoArea));
  const cv::Rect edges[] = {{photoArea.x, photoArea.y, 4, photoArea.height},
                            {photoArea.br().x - 4, photoArea.y, 4, photoArea.height},
                            {photoArea.x, photoArea.y, photoArea.width, 4},
                            {photoArea.x, photoArea.br().y - 4, photoArea.width, 4}};
  for (const cv::Rect& edge : edges) {
    SCOPED_TRACE(testing::Message() << "edge " << edge);
    EXPECT_LT(MeanDifference(seenPrinted, seenSource, edge), 2 * MeanDifference(seenDiffusion, seenSource, edge) + 8);
  }
  // The photo's edge stays where it was: no dot on the paper around it.
  const cv::Rect around(photoArea.x - 3, photoArea.y - 3, photoArea.width + 6, photoArea.height + 6);
  cv::Mat outside = printed(around).clone();
  outside(cv::Rect(3, 3, photoArea.width, photoArea.height)).setTo(cv::Scalar(255));
  EXPECT_EQ(cv::countNonZero(outside == 0), 0);

  // The gradient is diffused all the way to its light end, where it meets
  // the paper: its shades are kept as the diffusion keeps them, which the
  // threshold is far from.
  const double rampError = MeanDifference(seenPrinted, seenSource, rampArea);
  EXPECT_LE(rampError, 1.05 * MeanDifference(seenDiffusion, seenSource, rampArea));
  EXPECT_LT(rampError, MeanDifference(Seen(threshold), seenSource, rampArea) / 4);
}

TEST(ContentAware, AnyPageSize) {
  // Pages smaller than a tile, and sides that end inside a tile.
  for (const cv::Size size :
       {cv::Size(1, 1), cv::Size(3, 5), cv::Size(kContentTile + 1, 2 * kContentTile - 1), cv::Size(577, 33)}) {
    SCOPED_TRACE(testing::Message() << size);
    const cv::Mat photo = Photo(size.width, size.height);
    const cv::Mat printed = zoapi::contentAwareBinary(photo, true, kAtkinson);
    ASSERT_EQ(printed.size(), size);
    EXPECT_EQ(cv::countNonZero((printed != 0) & (printed != 255)), 0);
    const cv::Mat tiles = zoapi::continuousToneTiles(photo);
    EXPECT_EQ(tiles.size(), cv::Size((size.width + kContentTile - 1) / kContentTile,
                                     (size.height + kContentTile - 1) / kContentTile));
  }
}

TEST(ContentAware, PipelineSelectsItAndKeepsItsLaterSteps) {
  cv::Mat page(96, 128, CV_8UC1, cv::Scalar(255));
  DrawTwoTone(page, cv::Rect(0, 0, 64, 96));
  Photo(60, 90).copyTo(page(cv::Rect(66, 3, 60, 90)));

  StZoInfo info = thermaltest::LibraryDefaultInfo();
  info.dwImageSelected = ZO_HALFTONE_CONTENT_AWARE;
  info.bMirror = 1;
  ZoWDKAPI api;
  api.SetBMPData(page.data, page.total(), page.cols, page.rows, 8, nullptr);
  api.DoAutoGray(info);
  cv::Mat expected = zoapi::contentAwareBinary(page, info.bGrayMin != 0, info.errorDiffuser);
  cv::flip(expected, expected, 1);
  EXPECT_TRUE(SameImage(api.GetOutMat(), expected));
}

}  // namespace
