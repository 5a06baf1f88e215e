// Colour and tone, sharpening, geometry and gamma steps of the pipeline.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "ZoGamaTools.h"
#include "ZoWDKAPI.h"
#include "images.h"

namespace {

using thermaltest::RandomImage;
using thermaltest::SameImage;

// The seed of this suite's random images.
constexpr uint64_t kSeed = 11;

// Value-initialises the record, so every field other than brightness, the three gains and contrast
// is zero. The argument order is brightness, red, green, blue, contrast, which differs from the
// blue-first channel order of the images.
StZoInfo Settings(int light, int red, int green, int blue, int contrast) {
  StZoInfo info{};
  info.iAddLight = light;
  info.iAddColor_R = red;
  info.iAddColor_G = green;
  info.iAddColor_B = blue;
  info.iAddContrast = contrast;
  return info;
}

// factor x sample + offset rounded to the nearest integer, halves to even,
// and clamped to 0..255, worked exactly in integers: the double factor is
// m / 2^k with integer m, so the value is (m x sample + offset x 2^k) / 2^k.
int ExactSaturated(double factor, int sample, int64_t offset) {
  // frexp splits factor into a fraction in [0.5, 1) and a power of two. For example, 0.5 gives
  // fraction 0.5 and exponent 0, so m is 2^52 and k is 53.
  int exponent = 0;
  const double fraction = std::frexp(factor, &exponent);
  // A double carries 53 significant bits, so fraction x 2^53 is a whole number and m holds the
  // factor without loss. A factor of 0 gives m 0, and the result is then the clamped offset.
  const __int128 m = static_cast<int64_t>(std::ldexp(fraction, 53));
  const int k = 53 - exponent;
  __int128 rounded;
  // A factor of at least 2^52 is a whole number, so the product is exact and needs no rounding.
  if (k <= 0) {
    rounded = m * sample * (static_cast<__int128>(1) << -k) + offset;
  } else {
    const __int128 den = static_cast<__int128>(1) << k;
    const __int128 num = m * sample + static_cast<__int128>(offset) * den;
    rounded = num / den;
    // Integer division truncates toward zero, so a negative numerator is stepped down to the
    // floor. Negative numerators come from negative brightness such as INT_MIN.
    if (num % den < 0) --rounded;  // floor
    // Twice the remainder is compared with den. Above den rounds up, and exactly den rounds up
    // only from an odd floor. With factor 0.5 and sample 5, num is 5 x 2^52 and the floor is 2;
    // twiceRest equals den and 2 is even, so the result is 2.
    const __int128 twiceRest = 2 * (num - rounded * den);
    if (twiceRest > den || (twiceRest == den && rounded % 2 != 0)) ++rounded;
  }
  // The clamp comes after rounding, so values far outside 0..255, such as those from INT_MAX
  // brightness, still end at 0 or 255.
  return rounded < 0 ? 0 : rounded > 255 ? 255 : static_cast<int>(rounded);
}

// The factors as the settings define them: gains in single precision,
// contrast in double.
double Gain(int percent) { return std::max(1.0f + percent / 100.0f, 0.0f); }
// Contrast is 1 + 2 x setting / 100 in double. For example, -50 gives 0, -25 gives 0.5, 50 gives
// 2, and anything below -50 is held at 0. Gain divides in float, so -30 gives 0.7f, which is
// slightly below 0.7.
double Contrast(int setting) { return std::max(1.0 + 2 * (setting / 100.0), 0.0); }

// One row holding every 8-bit sample in every channel; a 4th channel holds
// 255 - sample, so a touched alpha shows.
cv::Mat EverySample(int channels) {
  // The row is 256 pixels wide, so column s holds sample s and a single call covers every input
  // value.
  cv::Mat row(1, 256, CV_8UC(channels));
  for (int s = 0; s < 256; ++s) {
    // Channels 0 to 2 all hold s. A setting that alters one channel therefore shows against two
    // untouched ones.
    for (int c = 0; c < channels; ++c) row.ptr<uchar>()[s * channels + c] = static_cast<uchar>(c == 3 ? 255 - s : s);
  }
  return row;
}

}  // namespace

// ---------------------------------------------------------------------------
// Colour and tone

// Values a first rounding in single or double precision would push over or
// onto a half.
TEST(ColorChange, NearHalvesRoundOnce) {
  ZoWDKAPI api;
  // Blue gain 0.7f is 0.69999998807907...: 145 x gain is 101.4999983 and
  // 245 x gain is 171.4999971.
  const cv::Mat blue = (cv::Mat_<cv::Vec3b>(1, 2) << cv::Vec3b(145, 145, 145), cv::Vec3b(245, 245, 245));
  // Blue is percent -30, and blue is element 0 of each Vec3b. If the product were rounded to float
  // first, it would land on 101.5 and 171.5 and then round up. The expected values come from
  // rounding the exact products once.
  const cv::Mat gained = api.DoColorChange(blue, Settings(0, 0, 0, -30, 0));
  EXPECT_EQ(gained.at<cv::Vec3b>(0, 0), cv::Vec3b(101, 145, 145));
  EXPECT_EQ(gained.at<cv::Vec3b>(0, 1), cv::Vec3b(171, 245, 245));

  // Contrast -49 is the factor 0.020000000000000018: 225 x it - 4 is just
  // above 0.5, and 25 x it + 4 just above 4.5 (exactly 4.5 in double).
  struct Case {
    int light, contrast;
    uchar in, out;
  };
  // With brightness -4, 225 x 0.02 - 4 lies just above 0.5, so it becomes 1. With brightness 4, 25
  // x 0.02 + 4 lies just above 4.5, so it becomes 5, where a tie would round to even and give 4.
  const Case cases[] = {{-4, -49, 225, 1}, {4, -49, 25, 5}};
  for (const Case& c : cases) {
    const cv::Mat gray(1, 1, CV_8UC1, cv::Scalar(c.in));
    EXPECT_EQ(api.DoColorChange(gray, Settings(c.light, 0, 0, 0, c.contrast)).at<uchar>(0, 0), c.out)
        << c.light << " " << c.contrast;
    // The alpha value 9 must come back unchanged, because the tone step touches only the colour
    // channels.
    const cv::Mat colour(1, 1, CV_8UC4, cv::Scalar(c.in, c.in, c.in, 9));
    EXPECT_EQ(api.DoColorChange(colour, Settings(c.light, 0, 0, 0, c.contrast)).at<cv::Vec4b>(0, 0),
              cv::Vec4b(c.out, c.out, c.out, 9))
        << c.light << " " << c.contrast;
  }
}

// Every gain from -100 to 100 on every sample, one channel at a time.
TEST(ColorChange, EveryGainOnEverySampleMatchesTheExactValue) {
  ZoWDKAPI api;
  for (int channels : {3, 4}) {
    const cv::Mat image = EverySample(channels);
    for (int percent = -100; percent <= 100; ++percent) {
      for (int channel = 0; channel < 3; ++channel) {
        // Channel 2 is red and channel 0 is blue, so each pass sets the gain of exactly the
        // channel being checked.
        const int red = channel == 2 ? percent : 0;
        const int green = channel == 1 ? percent : 0;
        const int blue = channel == 0 ? percent : 0;
        const cv::Mat result = api.DoColorChange(image, Settings(0, red, green, blue, 0));
        ASSERT_EQ(result.type(), image.type());
        // The expected image starts as a copy, so the other two channels and the alpha channel
        // (255 - s) must stay as they were.
        cv::Mat expected = image.clone();
        for (int s = 0; s < 256; ++s) {
          expected.ptr<uchar>()[s * channels + channel] = static_cast<uchar>(ExactSaturated(Gain(percent), s, 0));
        }
        // ASSERT stops at the first mismatch, so a wrong gain reports once instead of for each of
        // the remaining settings.
        ASSERT_TRUE(SameImage(result, expected)) << channels << " channels, gain " << percent << " on " << channel;
      }
    }
  }
}

// Every contrast from -50 to 100 with brightness -10 to 10, and a few far
// settings, on every sample of a gray and a colour image; the colour image
// also takes gains, whose saturated result the tone step then maps.
TEST(ColorChange, ContrastAndBrightnessMatchTheExactValue) {
  struct Pair {
    int contrast, light;
  };
  std::vector<Pair> pairs;
  for (int contrast = -50; contrast <= 100; ++contrast) {
    for (int light = -10; light <= 10; ++light) pairs.push_back({contrast, light});
  }
  // The extreme settings, such as INT_MAX and INT_MIN, test that brightness and contrast saturate
  // instead of wrapping. The reference can follow them because it works in 64- and 128-bit
  // integers.
  const Pair far[] = {{-51, 7},
                      {-1000, 300},
                      {-49, 255},
                      {-49, -256},
                      {37, -100},
                      {300, -60000},
                      {1000, -2000},
                      {0, INT_MAX},
                      {0, INT_MIN},
                      {INT_MAX, INT_MIN},
                      {INT_MIN, 0},
                      {INT_MAX, 100},
                      {2000000, -200000000},
                      {12345, -30000}};
  pairs.insert(pairs.end(), std::begin(far), std::end(far));
  // Gains (red, green, blue) for the colour image, taken in turn.
  const int gains[][3] = {{0, 0, 0}, {100, -30, -49}, {-1, 1, -77}, {55, -100, 13}, {INT_MAX, INT_MIN, 1000}};

  ZoWDKAPI api;
  const cv::Mat gray = EverySample(1);
  const cv::Mat colour = EverySample(4);
  for (size_t i = 0; i < pairs.size(); ++i) {
    const Pair& pair = pairs[i];
    // The contrast factor depends only on the setting, so one value serves both the gray and the
    // colour check.
    const double a = Contrast(pair.contrast);
    const cv::Mat grayResult = api.DoColorChange(gray, Settings(pair.light, 0, 0, 0, pair.contrast));
    cv::Mat grayExpected(1, 256, CV_8UC1);
    for (int s = 0; s < 256; ++s) grayExpected.at<uchar>(0, s) = static_cast<uchar>(ExactSaturated(a, s, pair.light));
    ASSERT_TRUE(SameImage(grayResult, grayExpected)) << "gray, contrast " << pair.contrast << " light " << pair.light;

    // The five gain triples are used in turn by pair index, so every triple meets many contrast
    // and brightness pairs.
    const int* g = gains[i % std::size(gains)];
    const cv::Mat colourResult = api.DoColorChange(colour, Settings(pair.light, g[0], g[1], g[2], pair.contrast));
    cv::Mat colourExpected = colour.clone();
    for (int s = 0; s < 256; ++s) {
      cv::Vec4b& pixel = colourExpected.at<cv::Vec4b>(0, s);
      for (int c = 0; c < 3; ++c) {
        // g[2 - c] maps blue, green, red channels to the red, green, blue order of the gains. The
        // gained sample is saturated and rounded first, then rounded again through contrast and
        // brightness, which is the order the test name states.
        pixel[c] = static_cast<uchar>(ExactSaturated(a, ExactSaturated(Gain(g[2 - c]), s, 0), pair.light));
      }
    }
    ASSERT_TRUE(SameImage(colourResult, colourExpected))
        << "colour, contrast " << pair.contrast << " light " << pair.light << " gains " << g[0] << " " << g[1] << " "
        << g[2];
    // A 3-channel image gives the same colour samples.
    cv::Mat three;
    // Dropping alpha from both input and expected image checks that three channels take the same
    // path as four.
    cv::cvtColor(colour, three, cv::COLOR_BGRA2BGR);
    cv::Mat threeExpected;
    cv::cvtColor(colourExpected, threeExpected, cv::COLOR_BGRA2BGR);
    ASSERT_TRUE(
        SameImage(api.DoColorChange(three, Settings(pair.light, g[0], g[1], g[2], pair.contrast)), threeExpected))
        << "3 channels, contrast " << pair.contrast << " light " << pair.light;
  }
}

TEST(ColorChange, NeutralSettingsKeepEverySample) {
  ZoWDKAPI api;
  for (int type : {CV_8UC1, CV_8UC3, CV_8UC4}) {
    const cv::Mat image = RandomImage(9, 7, type, kSeed);
    const cv::Mat result = api.DoColorChange(image, Settings(0, 0, 0, 0, 0));
    EXPECT_TRUE(SameImage(result, image)) << type;
    // A different data pointer shows that the result is a new buffer even when no sample changes.
    EXPECT_NE(result.data, image.data) << type;
  }
}

// One pixel through a table of settings: (blue, green, red[, alpha]) in, out.
TEST(ColorChange, GainsSaturateBeforeContrastAndBrightness) {
  struct Case {
    const char* what;
    StZoInfo info;
    cv::Vec4b in;
    cv::Vec4b out;
  };
  // Examples: red gain 100 doubles 200 to 400, which saturates to 255, and contrast -30 (factor
  // 0.4) gives 102. Green 50 is factor 1.5 (100 to 150) and blue -50 is factor 0.5 (100 to 50).
  // Contrast -25 halves 1, 3 and 5 to 0.5, 1.5 and 2.5, which round to 0, 2 and 2.
  const Case cases[] = {
      {"red -100 removes red", Settings(0, -100, 0, 0, 0), {10, 20, 30, 40}, {10, 20, 0, 40}},
      {"red -150 clamps the gain at 0", Settings(0, -150, 0, 0, 0), {10, 20, 30, 40}, {10, 20, 0, 40}},
      {"gain clipped at 255, then contrast 0.4", Settings(0, 100, 0, 0, -30), {0, 0, 200, 9}, {0, 0, 102, 9}},
      {"green and blue gains", Settings(0, 0, 50, -50, 0), {100, 100, 100, 1}, {50, 150, 100, 1}},
      {"contrast -50 blackens, alpha kept", Settings(0, 0, 0, 0, -50), {100, 200, 255, 77}, {0, 0, 0, 77}},
      {"brightness 30", Settings(30, 0, 0, 0, 0), {100, 240, 0, 5}, {130, 255, 30, 5}},
      {"contrast 50 doubles", Settings(0, 0, 0, 0, 50), {100, 200, 1, 200}, {200, 255, 2, 200}},
      {"halves round to even", Settings(0, 0, 0, 0, -25), {1, 3, 5, 0}, {0, 2, 2, 0}},
  };
  ZoWDKAPI api;
  for (const Case& c : cases) {
    // Scalar values fill channels in order, so in[0] is blue and in[3] is alpha.
    const cv::Mat four(1, 1, CV_8UC4, cv::Scalar(c.in[0], c.in[1], c.in[2], c.in[3]));
    const cv::Mat result4 = api.DoColorChange(four, c.info);
    EXPECT_EQ(result4.at<cv::Vec4b>(0, 0), c.out) << c.what;

    const cv::Mat three(1, 1, CV_8UC3, cv::Scalar(c.in[0], c.in[1], c.in[2]));
    const cv::Mat result3 = api.DoColorChange(three, c.info);
    EXPECT_EQ(result3.at<cv::Vec3b>(0, 0), cv::Vec3b(c.out[0], c.out[1], c.out[2])) << c.what;
  }
}

TEST(ColorChange, OneChannelTakesOnlyContrastAndBrightness) {
  ZoWDKAPI api;
  const cv::Mat gray = (cv::Mat_<uchar>(1, 3) << 10, 100, 200);
  EXPECT_TRUE(SameImage(api.DoColorChange(gray, Settings(0, -100, 100, 50, 0)), gray));
  // Contrast 50 is factor 2 and brightness is 5. So 10 becomes 25, 100 becomes 205, and 200
  // becomes 405, which clamps to 255. The gains have no effect on one channel.
  EXPECT_TRUE(SameImage(api.DoColorChange(gray, Settings(5, -100, 0, 0, 50)), (cv::Mat_<uchar>(1, 3) << 25, 205, 255)));
}

TEST(ColorChange, OtherChannelCountsAndEmptyImages) {
  ZoWDKAPI api;
  const cv::Mat two = RandomImage(3, 3, CV_8UC2, kSeed);
  // A two-channel image comes back unchanged even with every setting non-zero. An empty image
  // gives an empty result.
  EXPECT_TRUE(SameImage(api.DoColorChange(two, Settings(40, -100, 20, 30, 50)), two));
  EXPECT_TRUE(api.DoColorChange(cv::Mat(), Settings(40, 0, 0, 0, 0)).empty());
}

TEST(ColorChange, ArgumentPixelsStayUntouched) {
  ZoWDKAPI api;
  const cv::Mat image = RandomImage(5, 5, CV_8UC3, kSeed);
  const cv::Mat before = image.clone();
  api.DoColorChange(image, Settings(30, 50, -20, 10, 40));
  // The input is compared with a clone made before the call, so any in-place write would show.
  EXPECT_TRUE(SameImage(image, before));
}

// ---------------------------------------------------------------------------
// Sharpening

TEST(Sharpening, UniformImagesAreUnchanged) {
  ZoWDKAPI api;
  for (double strength : {0.1, 1.0, 7.5}) {
    for (int value : {0, 77, 255}) {
      const cv::Mat image(6, 9, CV_8UC3, cv::Scalar(value, value, value));
      // Uniform images have no differences between neighbours, so any strength leaves them
      // unchanged.
      EXPECT_TRUE(SameImage(api.Laplacian(image, strength), image)) << strength << " " << value;
    }
  }
}

TEST(Sharpening, StepSteepensOnlyTheColumnsBesideTheEdge) {
  cv::Mat image(5, 8, CV_8UC1, cv::Scalar(100));
  image.colRange(4, 8).setTo(cv::Scalar(200));
  ZoWDKAPI api;
  // Each pixel drops by strength x (2 x sum of its diagonal neighbours - 8 x itself). At column 3,
  // 100 - 0.5 x (2 x 600 - 800) is -100, which clamps to 0. At column 4, 200 - 0.5 x (2 x 600 -
  // 1600) is 400, which clamps to 255. Columns whose diagonal neighbours match them get zero
  // change.
  const cv::Mat result = api.Laplacian(image, 0.5);
  cv::Mat expected = image.clone();
  expected.col(3).setTo(cv::Scalar(0));
  expected.col(4).setTo(cv::Scalar(255));
  EXPECT_TRUE(SameImage(result, expected));
}

TEST(Sharpening, DiagonalNeighboursOnlyAndEveryChannel) {
  cv::Mat image(5, 5, CV_8UC4, cv::Scalar(255, 255, 255, 255));
  image.at<cv::Vec4b>(2, 2) = cv::Vec4b(0, 0, 0, 0);
  ZoWDKAPI api;
  const cv::Mat result = api.Laplacian(image, 1.0);
  EXPECT_TRUE(SameImage(result, image)) << "neighbours saturate at 255, the dot stays 0";

  // A mid-gray field shows the weights: direct neighbours untouched,
  // diagonal ones brightened by 2 x 100, the dot darkened.
  cv::Mat gray(5, 5, CV_8UC1, cv::Scalar(100));
  gray.at<uchar>(2, 2) = 0;
  const cv::Mat sharpened = api.Laplacian(gray, 0.25);
  EXPECT_EQ(sharpened.at<uchar>(1, 2), 100);
  EXPECT_EQ(sharpened.at<uchar>(2, 1), 100);
  EXPECT_EQ(sharpened.at<uchar>(1, 1), 150);  // 100 - 0.25 * (2 * 300 - 800)
  // The dot's diagonal neighbours sum to 400, so 0 - 0.25 x 800 is -200, which clamps to 0.
  EXPECT_EQ(sharpened.at<uchar>(2, 2), 0);
  EXPECT_EQ(sharpened.at<uchar>(0, 0), 100);
}

// ---------------------------------------------------------------------------
// Geometry

TEST(Rotate, QuarterTurnReadsTheFirstColumnBottomUp) {
  ZoWDKAPI api;
  const cv::Mat image = RandomImage(100, 300, CV_8UC1, kSeed);
  // DoRotate turns matOut in place, so each step starts from a fresh clone.
  api.matOut = image.clone();
  api.DoRotate(90);
  // After a quarter turn the 300-column, 100-row image is 100 wide and 300 tall. Reading row 0
  // against rows 99 - x of column 0 shows a clockwise turn.
  ASSERT_EQ(api.matOut.size(), cv::Size(100, 300));
  for (int x = 0; x < 100; ++x) {
    ASSERT_EQ(api.matOut.at<uchar>(0, x), image.at<uchar>(99 - x, 0)) << x;
  }
  api.matOut = image.clone();
  api.DoRotate(270);
  // After 270 degrees, the top-left pixel comes from the top-right of the source, which is a
  // counterclockwise quarter turn.
  EXPECT_EQ(api.matOut.at<uchar>(0, 0), image.at<uchar>(0, 299));
}

TEST(Rotate, TurnsUndoEachOtherAndOtherAnglesDoNothing) {
  ZoWDKAPI api;
  const cv::Mat image = RandomImage(7, 12, CV_8UC3, kSeed);
  api.matOut = image.clone();
  api.DoRotate(270);
  api.DoRotate(90);
  EXPECT_TRUE(SameImage(api.matOut, image));
  api.DoRotate(180);
  EXPECT_FALSE(SameImage(api.matOut, image));
  api.DoRotate(180);
  EXPECT_TRUE(SameImage(api.matOut, image));
  // Only 90, 180 and 270 change the image. 0, 45, -90 and 360 leave it unchanged, and an empty
  // matOut stays empty.
  for (int angle : {0, 45, -90, 360}) {
    api.DoRotate(angle);
    EXPECT_TRUE(SameImage(api.matOut, image)) << angle;
  }
  api.matOut.release();
  api.DoRotate(90);
  EXPECT_TRUE(api.matOut.empty());
}

// The shifted image as a plain loop computes it.
cv::Mat ShiftedReference(const cv::Mat& image, int tx, int ty) {
  // The fill is white, and for four channels it has alpha 0. Pixels that no source pixel reaches
  // keep it.
  cv::Mat result(image.size(), image.type(), cv::Scalar(255, 255, 255, 0));
  for (int y = 0; y < image.rows; ++y) {
    for (int x = 0; x < image.cols; ++x) {
      // Destination (x, y) reads source (x - tx, y - ty), so a positive tx moves the content right
      // and a positive ty moves it down.
      const int sx = x - tx;
      const int sy = y - ty;
      if (sx < 0 || sy < 0 || sx >= image.cols || sy >= image.rows) continue;
      std::memcpy(result.ptr(y, x), image.ptr(sy, sx), image.elemSize());
    }
  }
  return result;
}

TEST(Offset, MillimetresTruncateToWholeDots) {
  struct Case {
    float dx, dy;
    int tx, ty;
  };
  // The expected dots are millimetres x 8, truncated toward zero. So 2.56 becomes 20.48 and then
  // 20, -0.2 becomes -1.6 and then -1, and NaN becomes 0. The 1000 mm case expects 400 because the
  // image is 400 rows high, and any vertical shift of 400 or more leaves only fill.
  const Case cases[] = {
      {2.0f, 0.0f, 16, 0}, {-1.5f, 0.0f, -12, 0},  {0.1f, 0.0f, 0, 0},      {2.56f, 0.0f, 20, 0},
      {0.0f, 1.0f, 0, 8},  {-0.2f, -0.9f, -1, -7}, {0.0f, 1000.0f, 0, 400}, {NAN, 1.0f, 0, 8},
  };
  for (int type : {CV_8UC1, CV_8UC3, CV_8UC4}) {
    const cv::Mat image = RandomImage(400, 64, type, kSeed);
    for (const Case& c : cases) {
      ZoWDKAPI api;
      api.matOut = image.clone();
      api.DoBMPOffset(c.dx, c.dy);
      EXPECT_TRUE(SameImage(api.matOut, ShiftedReference(image, c.tx, c.ty)))
          << "type " << type << " dx " << c.dx << " dy " << c.dy;
    }
  }
}

TEST(Offset, HugeShiftsLeaveAWhitePageOfTheSameSize) {
  ZoWDKAPI api;
  api.matOut = RandomImage(40, 30, CV_8UC1, kSeed);
  // Shifts of -3e9 and 1e30 are far beyond any int. The result must still keep the 30 x 40 size
  // and be entirely 255.
  api.DoOffsetMat(cv::Mat(), -3.0e9f, 1.0e30f);
  EXPECT_EQ(api.matOut.size(), cv::Size(30, 40));
  EXPECT_EQ(cv::countNonZero(api.matOut != 255), 0);
}

// ---------------------------------------------------------------------------
// Gamma

TEST(Gamma, OneChannelCurveExamples) {
  struct Case {
    float gamma;
    uchar in, out;
  };
  // The curve is 255 x (in / 255)^gamma, rounded. For example, 128 at gamma 2 gives 64.25, so 64,
  // and 64 at gamma 0.5 gives 127.75, so 128. Gamma 0 maps every value to 255, including 0, since
  // any value to the power 0 is 1.
  const Case cases[] = {{2.0f, 128, 64}, {2.0f, 255, 255}, {2.0f, 0, 0},
                        {0.5f, 64, 128}, {0.0f, 0, 255},   {0.0f, 77, 255}};
  ZoWDKAPI api;
  for (int method : {0, 1, 2, 3}) {
    // For one-channel images the method should not matter, so all four methods must give the same
    // curve.
    api.SetGamaInfo(method, 1.0f);
    for (const Case& c : cases) {
      const cv::Mat image(1, 1, CV_8UC1, cv::Scalar(c.in));
      EXPECT_EQ(api.GammaCorrection(image, c.gamma).at<uchar>(0, 0), c.out)
          << "method " << method << " gamma " << c.gamma << " in " << int(c.in);
    }
  }
}

TEST(Gamma, TableVariantExamples) {
  const cv::Mat pixel(1, 1, CV_8UC3, cv::Scalar(128, 255, 0));
  EXPECT_EQ(ZoGamaTools::GammaCorrectionLUT(pixel, 2.0f).at<cv::Vec3b>(0, 0), cv::Vec3b(64, 255, 0));
  // With gamma 0 the table is 255 throughout, so even the 0 channel becomes 255.
  EXPECT_EQ(ZoGamaTools::GammaCorrectionLUT(pixel, 0.0f).at<cv::Vec3b>(0, 0), cv::Vec3b(255, 255, 255));
  EXPECT_EQ(ZoGamaTools::GammaCorrectionRGB(pixel, 2.0f).at<cv::Vec3b>(0, 0), cv::Vec3b(64, 255, 0));
}

TEST(Gamma, UnitGammaKeepsImages) {
  const cv::Mat image = RandomImage(16, 16, CV_8UC3, kSeed);
  EXPECT_TRUE(SameImage(ZoGamaTools::GammaCorrectionLUT(image, 1.0f), image));
  EXPECT_TRUE(SameImage(ZoGamaTools::GammaCorrectionRGB(image, 1.0f), image));
  // The colour-space variants give exactly the plain round trip through
  // their colour space: the curve itself changes nothing.
  const auto roundTrip = [&](int to, int back) {
    cv::Mat converted;
    cv::Mat restored;
    cv::cvtColor(image, converted, to);
    cv::cvtColor(converted, restored, back);
    return restored;
  };
  // Lab, HSV and YCrCb conversions do not round-trip losslessly in 8 bits. So the reference is the
  // round trip itself, not the input.
  EXPECT_TRUE(SameImage(ZoGamaTools::GammaCorrectionLab(image, 1.0f), roundTrip(cv::COLOR_BGR2Lab, cv::COLOR_Lab2BGR)));
  EXPECT_TRUE(SameImage(ZoGamaTools::GammaCorrectionHSV(image, 1.0f), roundTrip(cv::COLOR_BGR2HSV, cv::COLOR_HSV2BGR)));
  EXPECT_TRUE(
      SameImage(ZoGamaTools::GammaCorrectionYCrCb(image, 1.0f), roundTrip(cv::COLOR_BGR2YCrCb, cv::COLOR_YCrCb2BGR)));
}

TEST(Gamma, SinglePrecisionVariantMatchesTheTableWithinOne) {
  const cv::Mat image = RandomImage(32, 32, CV_8UC3, kSeed);
  for (float gamma : {0.45f, 1.8f, 2.2f}) {
    // NORM_INF is the largest absolute difference over all samples, so no sample may differ from
    // the table result by more than 1.
    EXPECT_LE(cv::norm(ZoGamaTools::GammaCorrectionRGB(image, gamma), ZoGamaTools::GammaCorrectionLUT(image, gamma),
                       cv::NORM_INF),
              1)
        << gamma;
  }
}

TEST(Gamma, MethodSelectsTheColourVariant) {
  const cv::Mat image = RandomImage(16, 16, CV_8UC3, kSeed);
  const float gamma = 1.7f;
  const cv::Mat lut = ZoGamaTools::GammaCorrectionLUT(image, gamma);
  const cv::Mat lab = ZoGamaTools::GammaCorrectionLab(image, gamma);
  const cv::Mat hsv = ZoGamaTools::GammaCorrectionHSV(image, gamma);
  const cv::Mat ycc = ZoGamaTools::GammaCorrectionYCrCb(image, gamma);
  // The four results are checked to differ pair by pair in a chain, so the table below can tell
  // the variants apart.
  ASSERT_FALSE(SameImage(lut, lab));
  ASSERT_FALSE(SameImage(lab, hsv));
  ASSERT_FALSE(SameImage(hsv, ycc));
  ASSERT_FALSE(SameImage(ycc, lab));
  // Methods 1 and 5 select the table, 3 selects HSV and 4 selects YCrCb. Methods 0, 2 and 7 select
  // Lab, and so does -1.
  const std::vector<std::pair<int, cv::Mat>> table = {{0, lab}, {1, lut}, {2, lab}, {3, hsv},
                                                      {4, ycc}, {5, lut}, {7, lab}, {-1, lab}};
  ZoWDKAPI api;
  for (const auto& [method, expected] : table) {
    api.SetGamaInfo(method, gamma);
    EXPECT_TRUE(SameImage(api.GammaCorrection(image, gamma), expected)) << method;
  }
}

TEST(Gamma, FourChannelImagesPassThrough) {
  const cv::Mat image = RandomImage(4, 4, CV_8UC4, kSeed);
  ZoWDKAPI api;
  for (int method : {1, 2, 3}) {
    api.SetGamaInfo(method, 2.0f);
    // Four-channel images are returned unchanged under methods 1 to 3.
    EXPECT_TRUE(SameImage(api.GammaCorrection(image, 2.0f), image)) << method;
  }
}
