// Processing chain of the pipeline: binarisation paths checked against
// OpenCV's own thresholds and the diffusers, and the order of the steps.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "ZoColorErrorDiffuser.h"
#include "records.h"
#include "ZoGamaTools.h"
#include "ZoGrayErrorDiffuser.h"
#include "ThresholdFast.h"
#include "ZoWDKAPI.h"
#include "images.h"

namespace {

using thermaltest::SameImage;

// The record the filter hands over: library defaults, threshold binarisation.
StZoInfo FilterRecord() { return thermaltest::LibraryDefaultInfo(); }

// A colour page with a gradient, text-like strokes, a dark block and noise,
// so the adaptive and the Otsu thresholds disagree.
cv::Mat ColourPage() {
  cv::Mat page(64, 96, CV_8UC3);
  for (int y = 0; y < page.rows; ++y) {
    for (int x = 0; x < page.cols; ++x) {
      page.at<cv::Vec3b>(y, x) =
          cv::Vec3b(static_cast<uchar>(x * 2 + 40), static_cast<uchar>(y * 3 + 30), static_cast<uchar>(200 - x));
    }
  }
  cv::rectangle(page, cv::Rect(10, 10, 20, 15), cv::Scalar(20, 30, 25), cv::FILLED);
  cv::line(page, cv::Point(40, 5), cv::Point(90, 60), cv::Scalar(90, 90, 90), 1);
  cv::line(page, cv::Point(50, 50), cv::Point(90, 52), cv::Scalar(160, 150, 140), 1);
  cv::Mat noise(page.size(), CV_8UC3);
  cv::RNG(3).fill(noise, cv::RNG::UNIFORM, 0, 12);
  page += noise;
  return page;
}

// A pipeline holding page (blue, green, red) as its source. A gray page is
// wrapped, not copied, so it must outlive the pipeline's use of it.
void TakeIn(ZoWDKAPI& api, const cv::Mat& page) {
  cv::Mat bytes;
  if (page.channels() == 1) {
    api.SetBMPData(page.data, page.total(), page.cols, page.rows, 8, nullptr);
    ASSERT_EQ(api.matSrc.size(), page.size());
    return;
  }
  if (page.channels() == 3) {
    cv::cvtColor(page, bytes, cv::COLOR_BGR2RGB);
  } else if (page.channels() == 4) {
    cv::cvtColor(page, bytes, cv::COLOR_BGRA2RGBA);
  }
  api.SetBMPData(bytes.data, bytes.total() * bytes.elemSize(), page.cols, page.rows, page.channels() * 8, nullptr);
  ASSERT_EQ(api.matSrc.size(), page.size());
}

cv::Mat Otsu(const cv::Mat& gray) {
  cv::Mat result;
  cv::threshold(gray, result, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
  return result;
}

cv::Mat Adaptive(const cv::Mat& gray) {
  cv::Mat result;
  cv::adaptiveThreshold(gray, result, 255, cv::ADAPTIVE_THRESH_GAUSSIAN_C, cv::THRESH_BINARY, 7, 3.0);
  return result;
}

// The threshold binarisation of a gray image as OpenCV computes it.
cv::Mat ThresholdOf(const cv::Mat& gray, bool minimum) {
  if (!minimum) return Otsu(gray);
  cv::Mat result;
  cv::min(Adaptive(gray), Otsu(gray), result);
  return result;
}

cv::Mat GrayOf(const cv::Mat& page) {
  cv::Mat gray;
  cv::cvtColor(page, gray, page.channels() == 4 ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGR2GRAY);
  return gray;
}

// The processed page for a record.
cv::Mat Processed(const cv::Mat& page, const StZoInfo& info) {
  ZoWDKAPI api;
  TakeIn(api, page);
  api.DoAutoGray(info);
  return api.matOut.clone();
}

}  // namespace

// ---------------------------------------------------------------------------
// Binarisation paths

TEST(PipelineThreshold, FilterRecordGivesMinimumOfAdaptiveAndOtsu) {
  const cv::Mat page = ColourPage();
  const cv::Mat gray = GrayOf(page);
  ASSERT_FALSE(SameImage(Adaptive(gray), Otsu(gray))) << "fixture must separate the two thresholds";
  const cv::Mat result = Processed(page, FilterRecord());
  EXPECT_TRUE(SameImage(result, ThresholdOf(gray, true)));
}

TEST(PipelineThreshold, GrayMinZeroIsOtsuAloneLikeAutoGrayThenOtsu) {
  const cv::Mat page = ColourPage();
  StZoInfo info = FilterRecord();
  info.bGrayMin = 0;
  const cv::Mat result = Processed(page, info);
  EXPECT_TRUE(SameImage(result, Otsu(GrayOf(page))));

  ZoWDKAPI steps;
  TakeIn(steps, page);
  steps.AutoGray(zoapi::ZoGrayMethodStandard, 0.299, 0.587, 0.114);
  steps.DoBinaryOTSU();
  EXPECT_TRUE(SameImage(steps.matOut, result));
}

// One-channel pages (8-bit intake) are gray already; four-channel pages are
// converted without their alpha.
TEST(PipelineThreshold, GrayAndFourChannelPagesBinariseTheirGray) {
  const cv::Mat page = ColourPage();
  const cv::Mat gray = GrayOf(page);
  EXPECT_TRUE(SameImage(Processed(gray, FilterRecord()), ThresholdOf(gray, true)));

  cv::Mat bgra;
  cv::cvtColor(page, bgra, cv::COLOR_BGR2BGRA);
  bgra.forEach<cv::Vec4b>([](cv::Vec4b& p, const int*) { p[3] = static_cast<uchar>(p[0] ^ 0x5A); });
  EXPECT_TRUE(SameImage(Processed(bgra, FilterRecord()), ThresholdOf(gray, true)));
}

// The row-wise threshold against OpenCV's whole-page one, with the widest
// vectors and the baseline ones: sizes around the blur's reach (one row or
// column, fewer rows than the neighbourhood), the vector widths (8 and 16
// pixels, with and without a tail) and the histogram's byte counters (a row
// of more than 255 chunks of 16); on noise, on smooth ramps whose means fall
// on every rounding, on pages too dark or too light for Otsu to split, on
// strokes and on a sparse histogram.
TEST(PipelineThreshold, RowWiseThresholdMatchesOpenCvOnEverySize) {
  const cv::Size sizes[] = {{1, 1},  {50, 1},  {1, 50},  {9, 6},   {33, 7},   {40, 64},  {41, 65},
                            {7, 9},  {8, 3},   {15, 17}, {16, 16}, {17, 2},   {23, 31},  {97, 129}, {577, 200}, {4113, 3}};
  cv::RNG rng(11);
  for (const cv::Size& size : sizes) {
    cv::Mat noise(size, CV_8UC1);
    rng.fill(noise, cv::RNG::UNIFORM, 0, 256);
    cv::Mat ramp(size, CV_8UC1);
    for (int y = 0; y < size.height; ++y)
      for (int x = 0; x < size.width; ++x) ramp.at<uchar>(y, x) = static_cast<uchar>((x * 7 + y * 3) % 256);
    cv::Mat nearMean(size, CV_8UC1);  // a flat page with small ripples: mean and sample differ by about C
    rng.fill(nearMean, cv::RNG::UNIFORM, 120, 126);
    const cv::Mat flatDark(size, CV_8UC1, cv::Scalar(0));
    const cv::Mat flatLight(size, CV_8UC1, cv::Scalar(255));
    // Paper with runs of black and of one gray, some longer than 16 samples, some shorter.
    cv::Mat strokes(size, CV_8UC1, cv::Scalar(255));
    for (int y = 0; y < size.height; ++y)
      for (int x = 0; x < size.width; ++x)
        if ((x / (5 + y % 23)) % 3 == 0) strokes.at<uchar>(y, x) = static_cast<uchar>(y % 4 == 0 ? 90 : 0);
    cv::Mat fewLevels(size, CV_8UC1);  // a sparse histogram: ties and empty classes
    rng.fill(fewLevels, cv::RNG::UNIFORM, 0, 4);
    fewLevels = fewLevels * 60 + 10;
    for (const cv::Mat& gray : {noise, ramp, nearMean, flatDark, flatLight, strokes, fewLevels}) {
      SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
      const cv::Mat copy = gray.clone();
      std::array<int, 256> histogram{};
      for (int y = 0; y < gray.rows; ++y)
        for (int x = 0; x < gray.cols; ++x) ++histogram[gray.at<uchar>(y, x)];
      EXPECT_EQ(zoapi::grayHistogram(gray), histogram);
      cv::Mat ignored;
      EXPECT_EQ(zoapi::otsuThreshold(gray),
                cv::threshold(gray, ignored, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU));
      for (zoapi::ThresholdVectors vectors : {zoapi::ThresholdVectors::Widest, zoapi::ThresholdVectors::Baseline})
        EXPECT_TRUE(SameImage(zoapi::adaptiveAndOtsuBinary(gray, vectors), ThresholdOf(gray, true)));
      EXPECT_TRUE(SameImage(zoapi::otsuBinary(gray), Otsu(gray)));
      EXPECT_TRUE(SameImage(gray, copy)) << "the gray page is only read";
    }
  }
}

// A row band of a larger image (not continuous, rows far apart) gives what
// the same pixels give on their own.
TEST(PipelineThreshold, RowWiseThresholdReadsAViewOfALargerImage) {
  cv::Mat wide(150, 300, CV_8UC1);
  cv::RNG(5).fill(wide, cv::RNG::UNIFORM, 0, 256);
  const cv::Mat view = wide(cv::Rect(17, 9, 101, 130));
  ASSERT_FALSE(view.isContinuous());
  for (zoapi::ThresholdVectors vectors : {zoapi::ThresholdVectors::Widest, zoapi::ThresholdVectors::Baseline})
    EXPECT_TRUE(SameImage(zoapi::adaptiveAndOtsuBinary(view, vectors), ThresholdOf(view.clone(), true)));
}

TEST(PipelineDiffusion, ImageSelectedTwoAndThirteenDiffuseWithTheRecordKernel) {
  const cv::Mat page = ColourPage();
  const cv::Mat gray = GrayOf(page);
  const cv::Mat threshold = ThresholdOf(gray, true);
  const cv::Mat diffused = ZoGrayErrorDiffuser::apply(gray, 2, 5, true);
  ASSERT_FALSE(SameImage(diffused, threshold));
  for (int selected : {0, 1, 2, 3, 13, 14}) {
    StZoInfo info = FilterRecord();
    info.dwImageSelected = selected;
    const bool diffusion = selected == 2 || selected == 13;
    EXPECT_TRUE(SameImage(Processed(page, info), diffusion ? diffused : threshold)) << selected;
  }
  StZoInfo other = FilterRecord();
  other.dwImageSelected = 13;
  other.errorDiffuser = 0;
  const cv::Mat floyd = ZoGrayErrorDiffuser::apply(gray, 2, 0, true);
  ASSERT_FALSE(SameImage(floyd, diffused));
  EXPECT_TRUE(SameImage(Processed(page, other), floyd));
  EXPECT_TRUE(SameImage(Processed(gray, other), floyd)) << "one-channel page";
}

TEST(PipelineDiffusion, ColourErrorBinaryDiffusesChannelsThenOtsu) {
  const cv::Mat page = ColourPage();
  ZoWDKAPI api;
  StZoInfo info = FilterRecord();
  const cv::Mat expected = Otsu(GrayOf(ZoColorErrorDiffuser::apply(page, 2, 5, true)));
  EXPECT_TRUE(SameImage(api.DoColorErrorBinary(page, info), expected));

  // A gray image gives what its three-channel equivalent gives.
  const cv::Mat gray = GrayOf(page);
  cv::Mat grayBgr;
  cv::cvtColor(gray, grayBgr, cv::COLOR_GRAY2BGR);
  const cv::Mat fromGray = api.DoColorErrorBinary(gray, info);
  EXPECT_EQ(fromGray.type(), CV_8UC1);
  EXPECT_TRUE(SameImage(fromGray, api.DoColorErrorBinary(grayBgr, info)));
}

TEST(PipelineDiffusion, SingleStepDiffusersUseRecordKernelOrFloydSteinberg) {
  const cv::Mat page = ColourPage();
  const cv::Mat gray = GrayOf(page);
  ASSERT_FALSE(SameImage(ZoGrayErrorDiffuser::apply(gray, 3, 0, false), ZoGrayErrorDiffuser::apply(gray, 3, 4, false)));
  StZoInfo info = FilterRecord();
  info.errorDiffuser = 4;
  for (bool attached : {false, true}) {
    const int kernel = attached ? 4 : 0;
    ZoWDKAPI api;
    if (attached) api.SetStZoInfo(&info);
    TakeIn(api, gray);
    api.DoGrayErrorDiffuser(3, false);
    EXPECT_TRUE(SameImage(api.matOut, ZoGrayErrorDiffuser::apply(gray, 3, kernel, false))) << attached;

    TakeIn(api, page);
    api.DoColorErrorDiffuser(4, true);
    EXPECT_TRUE(SameImage(api.matOut, ZoColorErrorDiffuser::apply(page, 4, kernel, true))) << attached;
  }
}

// ---------------------------------------------------------------------------
// Steps before binarisation

TEST(PipelineSteps, SharpeningRunsOnlyForPositiveStrength) {
  const cv::Mat page = ColourPage();
  const cv::Mat plain = Processed(page, FilterRecord());
  ZoWDKAPI api;
  const cv::Mat sharpened = ThresholdOf(GrayOf(api.Laplacian(page, 0.5)), true);
  ASSERT_FALSE(SameImage(plain, sharpened));
  for (float strength : {-1.0f, 0.0f, NAN, 0.5f}) {
    StZoInfo info = FilterRecord();
    info.fDoLaplacian = strength;
    EXPECT_TRUE(SameImage(Processed(page, info), strength > 0 ? sharpened : plain)) << strength;
  }
}

TEST(PipelineSteps, ColourChangeRunsBeforeBinarisation) {
  StZoInfo info = FilterRecord();
  info.iAddContrast = -50;  // every sample becomes 0
  const cv::Mat result = Processed(ColourPage(), info);
  EXPECT_EQ(cv::countNonZero(result), 0);
}

TEST(PipelineSteps, GammaStepFollowsSetGamaInfo) {
  const cv::Mat page = ColourPage();
  const cv::Mat expected = ThresholdOf(GrayOf(ZoGamaTools::GammaCorrectionLUT(page, 2.5f)), true);
  ASSERT_FALSE(SameImage(expected, Processed(page, FilterRecord())));
  ZoWDKAPI api;
  TakeIn(api, page);
  api.SetGamaInfo(1, 2.5f);
  EXPECT_EQ(api.iGamaType, 1);
  EXPECT_EQ(api.fGamaValue, 2.5f);
  api.DoAutoGray(FilterRecord());
  EXPECT_TRUE(SameImage(api.matOut, expected));

  api.SetGamaInfo(0, 2.5f);
  api.DoAutoGray(FilterRecord());
  EXPECT_TRUE(SameImage(api.matOut, Processed(page, FilterRecord())));
}

// ---------------------------------------------------------------------------
// Steps after binarisation

// A white page with one black block, binarised by Otsu alone.
cv::Mat BlockPage() {
  cv::Mat page(40, 60, CV_8UC3, cv::Scalar(255, 255, 255));
  page(cv::Rect(4, 6, 5, 3)).setTo(cv::Scalar(0, 0, 0));
  return page;
}

TEST(PipelineSteps, OffsetMovesTheImageBeforeItIsMirrored) {
  StZoInfo info = FilterRecord();
  info.bGrayMin = 0;
  info.dmOffsetHorizonal = 1.0f;  // 8 dots to the right
  info.bMirror = 1;
  const cv::Mat result = Processed(BlockPage(), info);
  cv::Mat expected(40, 60, CV_8UC1, cv::Scalar(255));
  // Block at columns 4..8, shifted to 12..16, mirrored to 43..47.
  expected(cv::Rect(60 - 17, 6, 5, 3)).setTo(cv::Scalar(0));
  EXPECT_TRUE(SameImage(result, expected));

  info.bMirror = 0;
  info.dmOffsetHorizonal = 0.0f;
  info.dmOffsetVertical = 1.0f;  // horizontal 0, vertical non-zero: shifts down
  cv::Mat down(40, 60, CV_8UC1, cv::Scalar(255));
  down(cv::Rect(4, 14, 5, 3)).setTo(cv::Scalar(0));
  EXPECT_TRUE(SameImage(Processed(BlockPage(), info), down));

  info.dmOffsetVertical = -0.0f;
  cv::Mat still(40, 60, CV_8UC1, cv::Scalar(255));
  still(cv::Rect(4, 6, 5, 3)).setTo(cv::Scalar(0));
  EXPECT_TRUE(SameImage(Processed(BlockPage(), info), still));
}

// The negative complements the binarised page; inverting before the
// threshold would give a different page because the adaptive threshold is
// not symmetric.
TEST(PipelineSteps, NegativeInvertsTheBinarisedPage) {
  const cv::Mat page = ColourPage();
  StZoInfo info = FilterRecord();
  const cv::Mat plain = Processed(page, info);
  info.bNegative = 1;
  const cv::Mat negative = Processed(page, info);
  cv::Mat complement;
  cv::bitwise_not(plain, complement);
  EXPECT_TRUE(SameImage(negative, complement));
  cv::Mat invertedGray;
  cv::bitwise_not(GrayOf(page), invertedGray);
  EXPECT_FALSE(SameImage(negative, ThresholdOf(invertedGray, true)));

  const cv::Mat white(20, 20, CV_8UC3, cv::Scalar(255, 255, 255));
  EXPECT_EQ(cv::countNonZero(Processed(white, info)), 0);
}

TEST(PipelineSteps, DirectionOneTurnsHalfWayAndWithMirrorFlipsVertically) {
  const cv::Mat page = ColourPage();
  const cv::Mat plain = Processed(page, FilterRecord());
  StZoInfo info = FilterRecord();
  cv::Mat turned;
  cv::flip(plain, turned, -1);
  info.dwDirection = 1;
  EXPECT_TRUE(SameImage(Processed(page, info), turned));
  info.dwDirection = 2;
  EXPECT_TRUE(SameImage(Processed(page, info), plain));
  info.dwDirection = 1;
  info.bMirror = 1;
  cv::Mat upsideDown;
  cv::flip(plain, upsideDown, 0);
  EXPECT_TRUE(SameImage(Processed(page, info), upsideDown));
}

TEST(PipelineSteps, EveryRunStartsFromTheSource) {
  const cv::Mat page = ColourPage();
  ZoWDKAPI api;
  TakeIn(api, page);
  const cv::Mat source = api.matSrc.clone();
  StZoInfo info = FilterRecord();
  api.DoAutoGray(info);
  const cv::Mat first = api.matOut.clone();
  info.bMirror = 1;
  api.DoAutoGray(info);
  EXPECT_FALSE(SameImage(api.matOut, first));
  info.bMirror = 0;
  api.DoAutoGray(info);
  EXPECT_TRUE(SameImage(api.matOut, first));
  EXPECT_TRUE(SameImage(api.matSrc, source));
}

TEST(PipelineSteps, EmptySourceLeavesOutputAlone) {
  ZoWDKAPI api;
  api.matOut = cv::Mat(2, 2, CV_8UC1, cv::Scalar(9));
  api.DoAutoGray(FilterRecord());
  EXPECT_EQ(api.matOut.at<unsigned char>(1, 1), 9);
}

// ---------------------------------------------------------------------------
// Single steps and accessors

TEST(PipelineSingleSteps, AutoGrayConvertsEachType) {
  ZoWDKAPI api;
  api.matOut = (cv::Mat_<uint16_t>(1, 3) << 0, 255, 65535);
  api.AutoGray(zoapi::ZoGrayMethodStandard, 0.299, 0.587, 0.114);
  EXPECT_TRUE(SameImage(api.matOut, (cv::Mat_<uchar>(1, 3) << 0, 1, 255)));

  const cv::Mat gray = (cv::Mat_<uchar>(1, 3) << 3, 128, 250);
  api.matOut = gray;
  api.AutoGray(zoapi::ZoGrayMethodStandard, 0, 0, 0);
  EXPECT_TRUE(SameImage(api.matOut, gray));
  EXPECT_NE(api.matOut.data, gray.data);

  const cv::Mat page = ColourPage();
  api.matOut = page;
  api.AutoGray(zoapi::ZoGrayMethodStandard, 0.299, 0.587, 0.114);
  EXPECT_TRUE(SameImage(api.matOut, GrayOf(page)));

  cv::Mat bgra;
  cv::cvtColor(page, bgra, cv::COLOR_BGR2BGRA);
  api.matOut = bgra;
  api.AutoGray(zoapi::ZoGrayMethodStandard, 0.299, 0.587, 0.114);
  EXPECT_TRUE(SameImage(api.matOut, GrayOf(page)));

  api.matOut.release();
  api.AutoGray(zoapi::ZoGrayMethodStandard, 0.299, 0.587, 0.114);
  EXPECT_TRUE(api.matOut.empty());
}

TEST(PipelineSingleSteps, GetOutMatSharesPixels) {
  ZoWDKAPI api;
  TakeIn(api, ColourPage());
  cv::Mat view = api.GetOutMat();
  view.at<cv::Vec3b>(0, 0) = cv::Vec3b(1, 2, 3);
  EXPECT_EQ(api.matOut.at<cv::Vec3b>(0, 0), cv::Vec3b(1, 2, 3));
}

// ---------------------------------------------------------------------------
// Shared intake

namespace {

// The caller's bytes of a page: gray as it is, colour as red, green, blue(, alpha).
std::vector<unsigned char> CallerBytes(const cv::Mat& page) {
  cv::Mat bytes;
  if (page.channels() == 1) bytes = page.clone();
  if (page.channels() == 3) cv::cvtColor(page, bytes, cv::COLOR_BGR2RGB);
  if (page.channels() == 4) cv::cvtColor(page, bytes, cv::COLOR_BGRA2RGBA);
  return std::vector<unsigned char>(bytes.datastart, bytes.dataend);
}

// The records of the table below: each step of the run on its own and together.
std::vector<StZoInfo> SharedIntakeRecords() {
  std::vector<StZoInfo> records(9, FilterRecord());
  records[1].bGrayMin = 0;
  records[2].dwImageSelected = 13;
  records[3].bMirror = 1;
  records[4].dwDirection = 1;
  records[5].bNegative = 1;
  records[6].dmOffsetHorizonal = -1.0f;
  records[6].dmOffsetVertical = 0.5f;
  records[7].fDoLaplacian = 0.5f;
  records[8].iAddColor_R = 40;
  records[8].iAddContrast = 10;
  records[8].bMirror = 1;
  records[8].dwDirection = 1;
  return records;
}

}  // namespace

// The intake that leaves the page in the caller's buffer gives the run the
// same page as the copying intake, for gray, colour and colour with alpha
// and every step of the run; the caller's buffer is never written. Odd sizes
// put a middle row and column in the in-place turn.
TEST(PipelineSharedIntake, ProcessingMatchesTheCopyingIntake) {
  cv::Mat colour = ColourPage()(cv::Rect(0, 0, 95, 63)).clone();
  cv::Mat bgra;
  cv::cvtColor(colour, bgra, cv::COLOR_BGR2BGRA);
  bgra.forEach<cv::Vec4b>([](cv::Vec4b& p, const int*) { p[3] = static_cast<uchar>(p[1] ^ 0x33); });
  const std::vector<StZoInfo> records = SharedIntakeRecords();
  for (const cv::Mat& page : {GrayOf(colour), colour, bgra}) {
    const int bits = page.channels() * 8;
    for (size_t r = 0; r < records.size(); ++r) {
      SCOPED_TRACE(testing::Message() << bits << " bits, record " << r);
      std::vector<unsigned char> copied = CallerBytes(page);
      ZoWDKAPI plain;
      plain.SetBMPData(copied.data(), copied.size(), page.cols, page.rows, bits, nullptr);
      plain.DoAutoGray(records[r]);

      std::vector<unsigned char> shared = CallerBytes(page);
      ZoWDKAPI api;
      api.SetBMPDataShared(shared.data(), shared.size(), page.cols, page.rows, bits);
      api.DoAutoGray(records[r]);
      EXPECT_TRUE(SameImage(api.GetOutMat(), plain.matOut));
      EXPECT_EQ(shared, CallerBytes(page));
    }
  }
}

// Before any processing the deferred images are what the copying intake
// makes: the source in blue, green, red order and an output copy that does
// not share the caller's buffer; the sizes are reported without a copy.
TEST(PipelineSharedIntake, DeferredImagesAreMadeWhenAsked) {
  const cv::Mat page = ColourPage();
  std::vector<unsigned char> bytes = CallerBytes(page);
  ZoWDKAPI api;
  api.SetBMPDataShared(bytes.data(), bytes.size(), page.cols, page.rows, 24);
  EXPECT_TRUE(api.matSrc.empty()) << "no colour source made at intake";
  EXPECT_TRUE(api.matOut.empty()) << "no output copy made at intake";

  const ZoOutMatInfo info = api.GetOutMatInfo();
  EXPECT_EQ(info.lSrcWidth, page.cols);
  EXPECT_EQ(info.lSrcHeight, page.rows);
  EXPECT_EQ(info.iOutChannels, 3);
  const cv::Mat out = api.GetOutMat();
  EXPECT_TRUE(SameImage(out, page));
  EXPECT_TRUE(out.data < bytes.data() || out.data >= bytes.data() + bytes.size());

  // A single step on the deferred output works on that copy.
  ZoWDKAPI steps;
  steps.SetBMPDataShared(bytes.data(), bytes.size(), page.cols, page.rows, 24);
  steps.AutoGray(zoapi::ZoGrayMethodStandard, 0.299, 0.587, 0.114);
  EXPECT_TRUE(SameImage(steps.matOut, GrayOf(page)));
  steps.SaveMat(0, nullptr);
  EXPECT_TRUE(SameImage(steps.matSrc, page));
}

// Scaling or turning at intake makes the source image there, as the copying
// intake does; the output copy still waits, and the results match.
TEST(PipelineSharedIntake, ChangedPagesMatchTheCopyingIntake) {
  const cv::Mat page = ColourPage();
  StZoInfo turn = FilterRecord();
  turn.dwPaperDirection = 2;
  for (int variant = 0; variant < 2; ++variant) {
    SCOPED_TRACE(variant == 0 ? "lopsided resolution" : "turned at intake");
    std::vector<unsigned char> copied = CallerBytes(page);
    std::vector<unsigned char> shared = CallerBytes(page);
    ZoWDKAPI plain;
    ZoWDKAPI api;
    for (ZoWDKAPI* each : {&plain, &api}) {
      if (variant == 0) each->SetBitmapDPI(203, 406);
      if (variant == 1) each->SetStZoInfo(&turn);
    }
    plain.SetBMPData(copied.data(), copied.size(), page.cols, page.rows, 24, nullptr);
    api.SetBMPDataShared(shared.data(), shared.size(), page.cols, page.rows, 24);
    EXPECT_TRUE(SameImage(api.matSrc, plain.matSrc));
    EXPECT_TRUE(api.matOut.empty());
    EXPECT_TRUE(SameImage(api.GetOutMat(), plain.matOut));
    api.DoAutoGray(FilterRecord());
    plain.DoAutoGray(FilterRecord());
    EXPECT_TRUE(SameImage(api.matOut, plain.matOut));
  }
}
