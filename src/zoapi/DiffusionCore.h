// Shared pieces of the gray and colour error diffusers: level quantisers and input preparation.
#pragma once

#include <cmath>
#include <cstdint>

#include <opencv2/core.hpp>

namespace zoapi {

// Gray quantiser: quotient in single precision, rounding by floor in double precision.
struct GrayLevels {
  // Level index 0 .. levels - 1 nearest to a value.
  static int index(float value, int levels) {
    const float step = 255.f / static_cast<float>(levels - 1);
    const double q = std::floor(static_cast<double>(value / step) + 0.5);
    if (!(q > 0.0)) return 0;
    if (q >= static_cast<double>(levels - 1)) return levels - 1;
    return static_cast<int>(q);
  }

  // Output byte of a level index.
  static uint8_t byteOf(int index, int levels) {
    const float step = 255.f / static_cast<float>(levels - 1);
    const double r = std::floor(static_cast<double>(static_cast<float>(index) * step) + 0.5);
    if (!(r > 0.0)) return 0;
    if (r >= 255.0) return 255;
    return static_cast<uint8_t>(r);
  }
};

// Colour quantiser: everything in single precision, rounding by truncation toward zero.
struct ColorLevels {
  // Level index 0 .. levels - 1 nearest to a value.
  static int index(float value, int levels) {
    const float step = 255.f / static_cast<float>(levels - 1);
    const float t = value / step + 0.5f;
    if (!(t >= 1.f)) return 0;  // truncates to 0 or below (NaN included)
    if (static_cast<double>(t) >= static_cast<double>(levels - 1)) return levels - 1;
    return static_cast<int>(t);
  }

  // Output byte of a level index.
  static uint8_t byteOf(int index, int levels) {
    const float step = 255.f / static_cast<float>(levels - 1);
    const float r = static_cast<float>(index) * step + 0.5f;
    if (!(r >= 1.f)) return 0;
    if (r >= 255.f) return 255;
    return static_cast<uint8_t>(r);
  }
};

// Rounds a working value to the nearest byte: floor(v + 0.5) in double precision, clamped.
inline uint8_t roundToByte(float value) {
  const double r = std::floor(static_cast<double>(value) + 0.5);
  if (!(r > 0.0)) return 0;
  if (r >= 255.0) return 255;
  return static_cast<uint8_t>(r);
}

// The 8-bit gray image the gray diffuser works on (CV_8UC1 shared, else BGR to gray).
cv::Mat grayForDiffusion(const cv::Mat& src);

// The 8-bit BGR image the colour diffuser works on (depth scaled by min/max, alpha dropped).
cv::Mat bgrForDiffusion(const cv::Mat& src);

// The padded image: 2 replicated columns on the right and 2 replicated rows at the bottom.
cv::Mat padForDiffusion(const cv::Mat& img);

}  // namespace zoapi
