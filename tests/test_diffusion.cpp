// Tests of the diffusion kernels and the gray and colour error diffusers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "ErrorDiffuserTools.h"
#include "ZoColorErrorDiffuser.h"
#include "DiffusionFast.h"
#include "ZoGrayErrorDiffuser.h"
#include "images.h"
#include "reference_diffuser.h"

namespace {

// Ids 0 to 5 name the kernels in the table below; 6 and -1 lie outside it and exercise the
// fallback to the Floyd-Steinberg kernel.
const int kAlgorithms[] = {0, 1, 2, 3, 4, 5, 6, -1};
// 2 is plain black and white; with 256 every whole 8-bit value is a level of its own, so 256
// levels change only what rounding does.
const int kLevelCounts[] = {2, 3, 4, 7, 256};

using thermaltest::RandomImage;
using thermaltest::SameImage;

// True when two images have the same size, type and bytes, floats compared bit for bit.
bool sameBits(const cv::Mat& a, const cv::Mat& b) {
  // Size and type are checked first so that the row length taken from `a` is also the row length
  // of `b`.
  if (a.size() != b.size() || a.type() != b.type()) return false;
  // Rows are compared one by one because a view such as `plain.row(0)` need not be continuous.
  // memcmp sees bit patterns, so for floats +0 and -0 count as different.
  const size_t rowBytes = a.cols * a.elemSize();
  for (int y = 0; y < a.rows; ++y)
    if (std::memcmp(a.ptr(y), b.ptr(y), rowBytes) != 0) return false;
  return true;
}

// The set of sample values of an 8-bit image.
std::set<int> sampleValues(const cv::Mat& img) {
  std::set<int> values;
  // reshape(1) turns channels into extra columns, so every sample of a three-channel image is
  // visited; reading with at<uint8_t> limits this helper to 8-bit images.
  const cv::Mat flat = img.reshape(1);
  for (int y = 0; y < flat.rows; ++y)
    for (int x = 0; x < flat.cols; ++x) values.insert(flat.at<uint8_t>(y, x));
  return values;
}

// One expected kernel per algorithm id: the divisor the out-parameter must receive and the entries
// in the exact order the kernel is returned.
struct KernelRowCase {
  int algorithm;
  const char* name;
  float divisor;
  std::vector<std::vector<int>> entries;  // dx, dy, weight
};

// The weights of most kernels add up to the divisor: Floyd-Steinberg 7+3+5+1 = 16, Burkes 32.
// Atkinson's six weights of 1 add up to 6 of 8, so only three quarters of the error moves on. Ids
// 6, -1 and 1000 expect the Floyd-Steinberg entries and divisor but the name "Unknown".
const KernelRowCase kKernelRows[] = {
    {0, "Floyd-Steinberg", 16, {{1, 0, 7}, {-1, 1, 3}, {0, 1, 5}, {1, 1, 1}}},
    {1, "Burkes", 32, {{1, 0, 8}, {2, 0, 4}, {-2, 1, 2}, {-1, 1, 4}, {0, 1, 8}, {1, 1, 4}, {2, 1, 2}}},
    {2,
     "Sierra",
     32,
     {{1, 0, 5}, {2, 0, 3}, {-2, 1, 2}, {-1, 1, 4}, {0, 1, 5}, {1, 1, 4}, {2, 1, 2}, {-1, 2, 2}, {0, 2, 3}, {1, 2, 2}}},
    {3,
     "Stucki",
     42,
     {{1, 0, 8},
      {2, 0, 4},
      {-2, 1, 2},
      {-1, 1, 4},
      {0, 1, 8},
      {1, 1, 4},
      {2, 1, 2},
      {-2, 2, 1},
      {-1, 2, 2},
      {0, 2, 4},
      {1, 2, 2},
      {2, 2, 1}}},
    {4,
     "Jarvis-Judice-Ninke",
     48,
     {{1, 0, 7},
      {2, 0, 5},
      {-2, 1, 3},
      {-1, 1, 5},
      {0, 1, 7},
      {1, 1, 5},
      {2, 1, 3},
      {-2, 2, 1},
      {-1, 2, 3},
      {0, 2, 5},
      {1, 2, 3},
      {2, 2, 1}}},
    {5, "Atkinson", 8, {{1, 0, 1}, {2, 0, 1}, {-1, 1, 1}, {0, 1, 1}, {1, 1, 1}, {0, 2, 1}}},
    {6, "Unknown", 16, {{1, 0, 7}, {-1, 1, 3}, {0, 1, 5}, {1, 1, 1}}},
    {-1, "Unknown", 16, {{1, 0, 7}, {-1, 1, 3}, {0, 1, 5}, {1, 1, 1}}},
    {1000, "Unknown", 16, {{1, 0, 7}, {-1, 1, 3}, {0, 1, 5}, {1, 1, 1}}},
};

// Compares a returned kernel with the expected (dx, dy, weight) rows.
template <typename Elem>
void expectKernel(const std::vector<Elem>& kernel, const KernelRowCase& row) {
  // ASSERT returns from this helper only, which stops the loop below from indexing past the
  // shorter vector; the calling test then goes on with the next row.
  ASSERT_EQ(kernel.size(), row.entries.size()) << row.name;
  for (size_t i = 0; i < kernel.size(); ++i) {
    EXPECT_EQ(kernel[i].dx, row.entries[i][0]) << row.algorithm << " entry " << i;
    EXPECT_EQ(kernel[i].dy, row.entries[i][1]) << row.algorithm << " entry " << i;
    // Integer weights are exact in float, so exact equality is the right test here.
    EXPECT_EQ(kernel[i].weight, static_cast<float>(row.entries[i][2])) << row.algorithm << " entry " << i;
  }
}

TEST(DiffusionKernels, TableMatchesInBothClassesWithFallbackAndNames) {
  // The build fails if either element type changes its size; the two classes are also expected to
  // agree on the element's fields.
  static_assert(sizeof(ErrorDiffuserTools::KernelElem) == 12);
  static_assert(sizeof(ZoColorErrorDiffuser::KernelElem) == 12);
  for (const KernelRowCase& row : kKernelRows) {
    // A start value no table row uses, so a call that leaves the out-parameter alone fails the
    // check below.
    float divisor = -1.f;
    expectKernel(ErrorDiffuserTools::getKernel(row.algorithm, divisor), row);
    EXPECT_EQ(divisor, row.divisor) << row.algorithm;
    float colorDivisor = -1.f;
    expectKernel(ZoColorErrorDiffuser::kernelFor(row.algorithm, colorDivisor), row);
    EXPECT_EQ(colorDivisor, row.divisor) << row.algorithm;
    // Only the colour class is asked for names; every id outside 0 to 5 must give "Unknown".
    EXPECT_EQ(ZoColorErrorDiffuser::algorithmName(row.algorithm), row.name);
  }
}

TEST(DiffusionKernels, ReturnedVectorsAreIndependentCopies) {
  float divisor = 0.f;
  std::vector<ErrorDiffuserTools::KernelElem> first = ErrorDiffuserTools::getKernel(5, divisor);
  // Editing and clearing this vector must not reach later calls: the next call still yields six
  // Atkinson entries with weight 1.
  first[0].weight = 99.f;
  first.clear();
  const std::vector<ErrorDiffuserTools::KernelElem> second = ErrorDiffuserTools::getKernel(5, divisor);
  ASSERT_EQ(second.size(), 6u);
  EXPECT_EQ(second[0].weight, 1.f);
  // The colour class is checked the same way on its Floyd-Steinberg kernel: the changed dx of 5
  // must not come back.
  std::vector<ZoColorErrorDiffuser::KernelElem> colour = ZoColorErrorDiffuser::kernelFor(0, divisor);
  colour[0].dx = 5;
  EXPECT_EQ(ZoColorErrorDiffuser::kernelFor(0, divisor)[0].dx, 1);
}

TEST(DiffusionQuantize, GrayAndColourLevelsAndRounding) {
  struct Case {
    float value;
    int levels;
    int gray;
    int colour;
  };
  // The largest float below 127.5, one step under the two-level threshold.
  const float justBelowHalf = std::nextafter(127.5f, 0.f);
  // Levels are spaced 255 / (levels - 1) apart and the nearest one wins, half up, after clamping.
  // With 3 levels the step is 127.5: 64 / 127.5 = 0.502 gives level 1, 127.5, shown as 128, while
  // 63.7 gives 0. With 4 levels the step is 85: 42.5 is exactly half a step and gives 85, and
  // 127.6 gives 170. The justBelowHalf row is the only one where the two classes disagree.
  const Case cases[] = {
      {127.5f, 2, 255, 255},
      {127.49f, 2, 0, 0},
      // v / 255 is 0.5 - 2^-25: the double-precision sum stays below 1, the float one rounds up.
      {justBelowHalf, 2, 0, 255},
      {-40.f, 2, 0, 0},
      {400.f, 2, 255, 255},
      {64.f, 3, 128, 128},
      {63.7f, 3, 0, 0},
      {191.25f, 3, 255, 255},
      {42.5f, 4, 85, 85},
      {42.4f, 4, 0, 0},
      {127.6f, 4, 170, 170},
      {300.f, 7, 255, 255},
      {100.4f, 256, 100, 100},
      {100.5f, 256, 101, 101},
      {-0.6f, 256, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ZoGrayErrorDiffuser::quantize(c.value, c.levels), c.gray) << c.value << " / " << c.levels;
    EXPECT_EQ(ZoColorErrorDiffuser::quantize(c.value, c.levels), c.colour) << c.value << " / " << c.levels;
  }
}

TEST(DiffusionQuantize, ClampU8RoundsHalfUpAndSaturates) {
  // Half rounds up (127.5 to 128, 254.5 to 255), and anything below 0, even -0.51, which would
  // round to -1, saturates at 0; 300 saturates at 255.
  const std::pair<float, int> cases[] = {{127.5f, 128}, {127.49f, 127}, {-3.f, 0},    {-0.5f, 0},
                                         {-0.51f, 0},   {254.5f, 255},  {300.f, 255}, {0.49f, 0}};
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(ZoGrayErrorDiffuser::clampU8(value), expected) << value;
    EXPECT_EQ(ZoColorErrorDiffuser::clampU8(value), expected) << value;
  }
}

// Expects the image library's assertion error with the given condition text from apply().
template <typename Fn>
void expectAssertion(Fn fn, const std::string& condition) {
  // fn must throw; a normal return is reported as a failure below.
  try {
    fn();
    ADD_FAILURE() << "no exception for " << condition;
  } catch (const cv::Exception& e) {
    // StsAssert is -215; the text of the failed condition and the function name "apply" pin down
    // which check threw.
    EXPECT_EQ(e.code, cv::Error::StsAssert);
    EXPECT_EQ(e.code, -215);
    EXPECT_EQ(e.err, condition);
    EXPECT_EQ(e.func, "apply");
  }
}

TEST(DiffusionApply, TooFewLevelsRaiseTheAssertion) {
  const cv::Mat gray(4, 4, CV_8UC1, cv::Scalar(100));
  const cv::Mat bgr(4, 4, CV_8UC3, cv::Scalar(100, 50, 200));
  // 1, 0 and -3 are all below 2. The condition texts differ because the gray class names its
  // argument levels and the colour class levelsPerChannel.
  for (int levels : {1, 0, -3}) {
    expectAssertion([&] { ZoGrayErrorDiffuser::apply(gray, levels, 0, false); }, "levels >= 2");
    expectAssertion([&] { ZoColorErrorDiffuser::apply(bgr, levels, 0, true); }, "levelsPerChannel >= 2");
  }
}

TEST(DiffusionApply, TwoChannelAndEmptySourcesAreRejected) {
  const cv::Mat twoChannels(3, 3, CV_8UC2, cv::Scalar(10, 20));
  // Only some cv::Exception is required here, not its code or text; the colour class also rejects
  // a 16-bit two-channel image and both reject an empty Mat.
  EXPECT_THROW(ZoGrayErrorDiffuser::apply(twoChannels, 2, 0, false), cv::Exception);
  EXPECT_THROW(ZoColorErrorDiffuser::apply(twoChannels, 2, 0, false), cv::Exception);
  EXPECT_THROW(ZoColorErrorDiffuser::apply(cv::Mat(3, 3, CV_16UC2, cv::Scalar(1, 2)), 2, 0, false), cv::Exception);
  EXPECT_THROW(ZoGrayErrorDiffuser::apply(cv::Mat(), 2, 0, false), cv::Exception);
  EXPECT_THROW(ZoColorErrorDiffuser::apply(cv::Mat(), 2, 0, false), cv::Exception);
}

TEST(DiffusionApply, ConstantBlackAndWhiteStayUnchanged) {
  // 8 algorithms x 5 level counts x 2 scan orders x 2 values: 160 cases for each class. 0 and 255
  // are exact levels for every count (with 7 levels, 255 = 6 x 42.5), so no error arises and
  // nothing is diffused.
  for (int algorithm : kAlgorithms)
    for (int levels : kLevelCounts)
      for (bool serpentine : {false, true})
        for (int value : {0, 255}) {
          const cv::Mat gray(7, 9, CV_8UC1, cv::Scalar(value));
          const cv::Mat grayOut = ZoGrayErrorDiffuser::apply(gray, levels, algorithm, serpentine);
          EXPECT_TRUE(SameImage(grayOut, gray)) << algorithm << "/" << levels << "/" << value;
          const cv::Mat bgr(7, 9, CV_8UC3, cv::Scalar(value, value, value));
          const cv::Mat bgrOut = ZoColorErrorDiffuser::apply(bgr, levels, algorithm, serpentine);
          EXPECT_TRUE(SameImage(bgrOut, bgr)) << algorithm << "/" << levels << "/" << value;
        }
}

TEST(DiffusionApply, SinglePixelAroundTheTwoLevelThreshold) {
  // One pixel has no neighbour to pass error to, so only the threshold decides: 128 >= 127.5 gives
  // 255 and 127 gives 0, whatever the kernel or scan order.
  EXPECT_EQ(ZoGrayErrorDiffuser::apply(cv::Mat(1, 1, CV_8UC1, cv::Scalar(128)), 2, 5, true).at<uint8_t>(0, 0), 255);
  EXPECT_EQ(ZoGrayErrorDiffuser::apply(cv::Mat(1, 1, CV_8UC1, cv::Scalar(127)), 2, 5, true).at<uint8_t>(0, 0), 0);
  // The Scalar is in B, G, R order and each channel is thresholded on its own: 128, 127, 200
  // become 255, 0, 255.
  const cv::Mat colour = ZoColorErrorDiffuser::apply(cv::Mat(1, 1, CV_8UC3, cv::Scalar(128, 127, 200)), 2, 0, false);
  ASSERT_EQ(colour.type(), CV_8UC3);
  EXPECT_EQ(colour.at<cv::Vec3b>(0, 0), cv::Vec3b(255, 0, 255));
}

TEST(DiffusionApply, OutputUsesOnlyTheAllowedLevels) {
  const cv::Mat gray = RandomImage(23, 31, CV_8UC1, 7);
  const cv::Mat bgr = RandomImage(23, 31, CV_8UC3, 8);
  // Set equality means the output holds every allowed level and nothing else, not just a subset.
  const std::set<int> three = {0, 128, 255};
  const std::set<int> two = {0, 255};
  for (int algorithm : kAlgorithms) {
    EXPECT_EQ(sampleValues(ZoGrayErrorDiffuser::apply(gray, 3, algorithm, true)), three) << algorithm;
    EXPECT_EQ(sampleValues(ZoColorErrorDiffuser::apply(bgr, 3, algorithm, false)), three) << algorithm;
    EXPECT_EQ(sampleValues(ZoGrayErrorDiffuser::apply(gray, 2, algorithm, false)), two) << algorithm;
    EXPECT_EQ(sampleValues(ZoColorErrorDiffuser::apply(bgr, 2, algorithm, true)), two) << algorithm;
  }
  // Four levels are 85 apart, so 0, 85, 170 and 255.
  EXPECT_EQ(sampleValues(ZoGrayErrorDiffuser::apply(gray, 4, 1, false)), (std::set<int>{0, 85, 170, 255}));
}

TEST(DiffusionApply, SerpentineKeepsTheFirstRowAndChangesLaterOnes) {
  const cv::Mat gray = RandomImage(40, 37, CV_8UC1, 11);
  const cv::Mat bgr = RandomImage(40, 37, CV_8UC3, 12);
  for (int algorithm : kAlgorithms) {
    const cv::Mat plain = ZoGrayErrorDiffuser::apply(gray, 2, algorithm, false);
    const cv::Mat serp = ZoGrayErrorDiffuser::apply(gray, 2, algorithm, true);
    // Row 0 must match the plain scan while the whole image differs, for every id including the
    // fallback ones.
    EXPECT_TRUE(SameImage(plain.row(0), serp.row(0))) << algorithm;
    EXPECT_FALSE(SameImage(plain, serp)) << algorithm;
    const cv::Mat plainBgr = ZoColorErrorDiffuser::apply(bgr, 2, algorithm, false);
    const cv::Mat serpBgr = ZoColorErrorDiffuser::apply(bgr, 2, algorithm, true);
    EXPECT_TRUE(SameImage(plainBgr.row(0), serpBgr.row(0))) << algorithm;
    EXPECT_FALSE(SameImage(plainBgr, serpBgr)) << algorithm;
  }
}

TEST(DiffusionApply, UnknownAlgorithmDiffusesWithFloydSteinberg) {
  const cv::Mat gray = RandomImage(19, 21, CV_8UC1, 3);
  const cv::Mat bgr = RandomImage(19, 21, CV_8UC3, 4);
  const cv::Mat grayFs = ZoGrayErrorDiffuser::apply(gray, 2, 0, true);
  const cv::Mat bgrFs = ZoColorErrorDiffuser::apply(bgr, 2, 0, true);
  // 42 lies outside the table as well; each unknown id must give the very same image as id 0.
  for (int algorithm : {6, -1, 42}) {
    EXPECT_TRUE(SameImage(ZoGrayErrorDiffuser::apply(gray, 2, algorithm, true), grayFs)) << algorithm;
    EXPECT_TRUE(SameImage(ZoColorErrorDiffuser::apply(bgr, 2, algorithm, true), bgrFs)) << algorithm;
  }
  // Shows the comparison can fail: Atkinson diffuses the same image differently.
  EXPECT_FALSE(SameImage(ZoGrayErrorDiffuser::apply(gray, 2, 5, true), grayFs));
}

// A 3 x 2 image, Floyd-Steinberg (7, 3, 5, 1 sixteenths), two levels, rows left to right.
// The padded image is 5 x 4: columns 3 and 4 repeat column 2, rows 2 and 3 repeat row 1;
// a value becomes 255 when it is at least 127.5. All values below are exact in float.
//   row 0:  80 140  80 | 80 80        row 1: 250 250 110 | 110 110
//   (0,0) v=80     -> 0,   e=80:     (1,0)=140+35=175, (0,1)=250+25=275, (1,1)=250+5=255
//   (1,0) v=175    -> 255, e=-80:    (2,0)=80-35=45, (0,1)=275-15=260, (1,1)=255-25=230, (2,1)=110-5=105
//   (2,0) v=45     -> 0,   e=45:     (3,0)=80+19.6875=99.6875, (1,1)=230+8.4375=238.4375,
//                                    (2,1)=105+14.0625=119.0625, (3,1)=110+2.8125=112.8125
//   (3,0) v=99.6875 -> 0, e=99.6875: (4,0)=123.61328125, (2,1)=119.0625+18.69140625=137.75390625,
//                                    (3,1)=143.96484375, (4,1)=116.23046875
//   (4,0) v=123.61328125 -> 0: shares to (3,1) and (4,1) only; nothing falls back on the image
//   (0,1) v=260    -> 255, e=5:      (1,1)=238.4375+2.1875=240.625
//   (1,1) v=240.625 -> 255, e=-14.375: (2,1)=137.75390625-6.2890625=131.46484375
//   (2,1) v=131.46484375 -> 255
// Without the padding column's share (18.69140625) pixel (2,1) would be 112.77 and print black.
TEST(DiffusionApply, HandWorkedFloydSteinbergWithPaddingFeedback) {
  const cv::Mat src = (cv::Mat_<uint8_t>(2, 3) << 80, 140, 80, 250, 250, 110);
  const cv::Mat expected = (cv::Mat_<uint8_t>(2, 3) << 0, 255, 0, 255, 255, 255);
  // The expected pixels are those of the hand trace above; the colour diffuser must reach them in
  // each of three equal planes.
  EXPECT_TRUE(SameImage(ZoGrayErrorDiffuser::apply(src, 2, 0, false), expected));
  cv::Mat bgr;
  cv::cvtColor(src, bgr, cv::COLOR_GRAY2BGR);
  cv::Mat expectedBgr;
  cv::cvtColor(expected, expectedBgr, cv::COLOR_GRAY2BGR);
  EXPECT_TRUE(SameImage(ZoColorErrorDiffuser::apply(bgr, 2, 0, false), expectedBgr));
}

TEST(DiffusionApply, GrayChannelHandling) {
  const cv::Mat bgr = RandomImage(15, 17, CV_8UC3, 21);
  const cv::Mat bgrCopy = bgr.clone();
  cv::Mat gray;
  cv::cvtColor(bgr, gray, cv::COLOR_BGR2GRAY);
  // Two sources, the BGR image and its cv::cvtColor gray version, must give the same result, so
  // the gray diffuser's own conversion agrees with BGR2GRAY.
  const cv::Mat fromGray = ZoGrayErrorDiffuser::apply(gray, 2, 5, true);
  const cv::Mat fromBgr = ZoGrayErrorDiffuser::apply(bgr, 2, 5, true);
  ASSERT_EQ(fromBgr.type(), CV_8UC1);
  ASSERT_EQ(fromBgr.size(), bgr.size());
  // Same Atkinson serpentine run on both sources.
  EXPECT_TRUE(SameImage(fromBgr, fromGray));
  EXPECT_TRUE(SameImage(bgr, bgrCopy));  // the source is left alone

  cv::Mat bgra;
  cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
  const cv::Mat alpha = RandomImage(15, 17, CV_8UC1, 22);
  cv::insertChannel(alpha, bgra, 3);
  // Random alpha values must not change the result: the fourth channel is dropped before
  // diffusing.
  const cv::Mat fromBgra = ZoGrayErrorDiffuser::apply(bgra, 2, 5, true);
  EXPECT_EQ(fromBgra.type(), CV_8UC1);
  EXPECT_TRUE(SameImage(fromBgra, fromGray));
}

TEST(DiffusionApply, ColourChannelHandling) {
  const cv::Mat gray = RandomImage(13, 11, CV_8UC1, 31);
  // A one-channel source becomes three identical 8-bit planes.
  const cv::Mat fromGray = ZoColorErrorDiffuser::apply(gray, 2, 1, true);
  ASSERT_EQ(fromGray.type(), CV_8UC3);
  ASSERT_EQ(fromGray.size(), gray.size());
  std::vector<cv::Mat> planes;
  cv::split(fromGray, planes);
  EXPECT_TRUE(SameImage(planes[0], planes[1]));
  EXPECT_TRUE(SameImage(planes[0], planes[2]));

  // Three levels with the Sierra kernel; the two alpha planes with different seeds must both give
  // this same image.
  const cv::Mat bgr = RandomImage(13, 11, CV_8UC3, 32);
  const cv::Mat fromBgr = ZoColorErrorDiffuser::apply(bgr, 3, 2, false);
  for (uint64_t seed : {33, 34}) {
    cv::Mat bgra;
    cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
    cv::insertChannel(RandomImage(13, 11, CV_8UC1, seed), bgra, 3);
    EXPECT_TRUE(SameImage(ZoColorErrorDiffuser::apply(bgra, 3, 2, false), fromBgr)) << seed;
  }
  // The channels never exchange error: each one equals the diffusion of that plane alone.
  std::vector<cv::Mat> srcPlanes;
  // Each source plane diffused on its own gives a three-channel image whose first plane must equal
  // that channel of the full result.
  cv::split(bgr, srcPlanes);
  std::vector<cv::Mat> outPlanes;
  cv::split(fromBgr, outPlanes);
  for (int c = 0; c < 3; ++c) {
    std::vector<cv::Mat> single;
    cv::split(ZoColorErrorDiffuser::apply(srcPlanes[c], 3, 2, false), single);
    EXPECT_TRUE(SameImage(single[0], outPlanes[c])) << c;
  }
}

TEST(DiffusionApply, ColourStaysPure) {
  const cv::Mat red(9, 10, CV_8UC3, cv::Scalar(0, 0, 255));
  const cv::Mat white(9, 10, CV_8UC3, cv::Scalar(255, 255, 255));
  // Pure red and white hold only the sample values 0 and 255, which are levels for 2 and for 5
  // levels alike, so nothing changes.
  for (int algorithm : kAlgorithms) {
    EXPECT_TRUE(SameImage(ZoColorErrorDiffuser::apply(red, 2, algorithm, true), red)) << algorithm;
    EXPECT_TRUE(SameImage(ZoColorErrorDiffuser::apply(white, 5, algorithm, false), white)) << algorithm;
  }
}

TEST(DiffusionApply, ColourScalesOtherDepthsByTheirRange) {
  // With 256 levels every whole value is its own level, so the result shows the 8-bit mapping.
  cv::Mat wide(2, 3, CV_16UC3);
  // The samples span 1000 to 3000, so (v - 1000) x 255 / 2000 maps 1000 to 0 and 3000 to 255; 0.5
  // allows for rounding to whole levels.
  wide.at<cv::Vec3w>(0, 0) = {1000, 3000, 2000};
  wide.at<cv::Vec3w>(0, 1) = {1500, 1001, 2999};
  wide.at<cv::Vec3w>(0, 2) = {1000, 1000, 1000};
  wide.at<cv::Vec3w>(1, 0) = {3000, 3000, 3000};
  wide.at<cv::Vec3w>(1, 1) = {2500, 1200, 1800};
  wide.at<cv::Vec3w>(1, 2) = {1234, 2345, 2222};
  const cv::Mat mapped = ZoColorErrorDiffuser::apply(wide, 256, 0, false);
  ASSERT_EQ(mapped.type(), CV_8UC3);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      for (int c = 0; c < 3; ++c) {
        const double scaled = (wide.at<cv::Vec3w>(y, x)[c] - 1000) * (255.0 / 2000.0);
        EXPECT_NEAR(mapped.at<cv::Vec3b>(y, x)[c], scaled, 0.5) << y << "," << x << "," << c;
      }
  // Pixel (0,0) holds both ends of the range, 1000 and 3000, and so must give exactly 0 and 255.
  EXPECT_EQ(mapped.at<cv::Vec3b>(0, 0)[0], 0);
  EXPECT_EQ(mapped.at<cv::Vec3b>(0, 0)[1], 255);

  // A one-channel float image spanning -1 .. 1, and a four-channel 16-bit one whose alpha
  // takes part in the range (1000 .. 60000) but not in the result.
  const cv::Mat ramp = (cv::Mat_<float>(1, 3) << -1.f, 0.f, 1.f);
  // The middle value 0 maps to 127.5, and half up gives 128 in all three channels.
  EXPECT_EQ(ZoColorErrorDiffuser::apply(ramp, 256, 0, false).at<cv::Vec3b>(0, 1), cv::Vec3b(128, 128, 128));
  const cv::Mat withAlpha(2, 2, CV_16UC4, cv::Scalar(1000, 2000, 3000, 60000));
  // Alpha widens the range to 1000 .. 60000, 59000 wide: 2000 gives 1000 x 255 / 59000 = 4.32,
  // shown as 4, and 3000 gives 8.64, shown as 9.
  EXPECT_EQ(ZoColorErrorDiffuser::apply(withAlpha, 256, 0, false).at<cv::Vec3b>(1, 1), cv::Vec3b(0, 4, 9));

  for (const cv::Mat& constant :
       {cv::Mat(4, 5, CV_16UC3, cv::Scalar(2000, 2000, 2000)), cv::Mat(4, 5, CV_32FC1, cv::Scalar(0.75)),
        cv::Mat(4, 5, CV_16UC1, cv::Scalar(65535))}) {
    // Each constant image, at any depth and whatever its value, must come out all black as three
    // 8-bit channels.
    const cv::Mat out = ZoColorErrorDiffuser::apply(constant, 2, 5, true);
    EXPECT_EQ(out.type(), CV_8UC3);
    EXPECT_EQ(cv::countNonZero(out.reshape(1)), 0);
  }
}

// The fast diffusers against the plain loop: random images of odd sizes, every kernel,
// serpentine and not, several level counts, gray from 1, 3 and 4 channels, colour.
TEST(DiffusionFast, MatchesThePlainLoopBitForBit) {
  // Sizes of a single pixel, a single row and a single column are included.
  const cv::Size sizes[] = {{1, 1}, {2, 3}, {3, 1}, {1, 4}, {17, 5}, {41, 23}, {64, 9}};
  const int types[] = {CV_8UC1, CV_8UC3, CV_8UC4};
  uint64_t seed = 100;
  for (const cv::Size& size : sizes)
    for (int type : types) {
      const cv::Mat src = RandomImage(size.height, size.width, type, ++seed);
      for (int algorithm : kAlgorithms)
        for (int levels : {2, 3, 4, 7, 256, 5000, std::numeric_limits<int>::max()})
          for (bool serpentine : {false, true}) {
            // Level counts of 5000 and the int maximum go beyond the 256 values of an 8-bit image.
            // ASSERT stops at the first mismatch so one fault does not flood the log.
            const cv::Mat gray = ZoGrayErrorDiffuser::apply(src, levels, algorithm, serpentine);
            ASSERT_TRUE(SameImage(gray, reference::grayApply(src, levels, algorithm, serpentine)))
                << "gray " << size << " type " << type << " kernel " << algorithm << " levels " << levels
                << " serpentine " << serpentine;
            // Skips only the colour check of the 41 x 23 and 64 x 9 four-channel images; their
            // gray check has already run.
            if (type == CV_8UC4 && size.area() > 100) continue;  // alpha dropping is covered above
            const cv::Mat colour = ZoColorErrorDiffuser::apply(src, levels, algorithm, serpentine);
            ASSERT_TRUE(SameImage(colour, reference::colorApply(src, levels, algorithm, serpentine)))
                << "colour " << size << " type " << type << " kernel " << algorithm << " levels " << levels
                << " serpentine " << serpentine;
          }
    }
}

// The working value of every pixel before it is quantised, compared bit for bit with the
// plain loop's: a float sum taken in a different order shows here at once, long before it
// happens to move an output pixel across a level boundary.
TEST(DiffusionFast, WorkingValuesMatchThePlainLoopBitForBit) {
  const cv::Size sizes[] = {{1, 2}, {4, 3}, {61, 17}, {130, 41}};
  uint64_t seed = 500;
  for (const cv::Size& size : sizes) {
    const cv::Mat gray = RandomImage(size.height, size.width, CV_8UC1, ++seed);
    const cv::Mat bgr = RandomImage(size.height, size.width, CV_8UC3, ++seed);
    for (int algorithm : kAlgorithms)
      for (int levels : {2, 3, 4, 7, 256, 5000})
        for (bool serpentine : {false, true}) {
          // One pair of trace matrices is reused for gray and colour; each diffuse call fills them
          // with that run's working values.
          cv::Mat fastTrace;
          cv::Mat plainTrace;
          const cv::Mat fastGray = zoapi::diffuseGray(gray, levels, algorithm, serpentine, &fastTrace);
          // The plain loop is given the tested class's own quantize, so both sides round alike;
          // the two classes can differ at values such as justBelowHalf.
          const cv::Mat plainGray =
              reference::diffuse(gray, levels, algorithm, serpentine, &ZoGrayErrorDiffuser::quantize, &plainTrace);
          // sameBits also demands the same size and type, so the fast trace must have the plain
          // loop's layout as well as its values.
          ASSERT_TRUE(sameBits(fastTrace, plainTrace) && SameImage(fastGray, plainGray))
              << "gray " << size << " kernel " << algorithm << " levels " << levels << " serpentine " << serpentine;
          const cv::Mat fastBgr = zoapi::diffuseColor(bgr, levels, algorithm, serpentine, &fastTrace);
          const cv::Mat plainBgr =
              reference::diffuse(bgr, levels, algorithm, serpentine, &ZoColorErrorDiffuser::quantize, &plainTrace);
          ASSERT_TRUE(sameBits(fastTrace, plainTrace) && SameImage(fastBgr, plainBgr))
              << "colour " << size << " kernel " << algorithm << " levels " << levels << " serpentine " << serpentine;
        }
  }
}

}  // namespace
