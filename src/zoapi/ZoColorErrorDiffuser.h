// Error diffusion of each colour channel to evenly spaced levels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

class ZoColorErrorDiffuser {
 public:
  // One kernel entry: the offset dx, dy from the pixel being quantised, and its weight.
  struct KernelElem {
    int32_t dx;
    int32_t dy;
    float weight;
  };

  ZoColorErrorDiffuser();
  ~ZoColorErrorDiffuser();

  // Throws cv::Exception when levelsPerChannel is below 2 or src is empty.
  static cv::Mat apply(const cv::Mat& src, int levelsPerChannel, int algorithm, bool serpentine);
  static uint8_t quantize(float value, int levels);
  static uint8_t clampU8(float value);
  // divisor is an output parameter: it receives the kernel's divisor alongside the returned
  // entries.
  static std::vector<KernelElem> kernelFor(int algorithm, float& divisor);
  static std::string algorithmName(int algorithm);
};
