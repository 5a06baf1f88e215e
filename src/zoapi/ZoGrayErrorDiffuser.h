// Error diffusion of a gray image to evenly spaced levels.
#pragma once

#include <cstdint>

#include <opencv2/core.hpp>

class ZoGrayErrorDiffuser {
 public:
  ZoGrayErrorDiffuser();
  ~ZoGrayErrorDiffuser();

  static cv::Mat apply(const cv::Mat& src, int levels, int algorithm, bool serpentine);
  static uint8_t quantize(float value, int levels);
  static uint8_t clampU8(float value);
};
