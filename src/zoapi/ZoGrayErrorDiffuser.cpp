// Error diffusion of a gray image to evenly spaced levels.
#include "ZoGrayErrorDiffuser.h"

#include "DiffusionCore.h"
#include "DiffusionFast.h"

// Does nothing: the class only offers static operations.
ZoGrayErrorDiffuser::ZoGrayErrorDiffuser() = default;

// Does nothing: the class only offers static operations.
ZoGrayErrorDiffuser::~ZoGrayErrorDiffuser() = default;

// Halftones an 8-bit gray or BGR(A) image to a gray image of `levels` evenly spaced levels.
cv::Mat ZoGrayErrorDiffuser::apply(const cv::Mat& src, int levels, int algorithm, bool serpentine) {
  CV_Assert(levels >= 2);
  CV_Assert(!src.empty());
  return zoapi::diffuseGray(zoapi::grayForDiffusion(src), levels, algorithm, serpentine);
}

// Nearest allowed level of a value; single-precision quotient, double-precision rounding.
uint8_t ZoGrayErrorDiffuser::quantize(float value, int levels) {
  CV_Assert(levels >= 2);
  return zoapi::GrayLevels::byteOf(zoapi::GrayLevels::index(value, levels), levels);
}

// Value rounded half up and clamped to 0..255.
uint8_t ZoGrayErrorDiffuser::clampU8(float value) { return zoapi::roundToByte(value); }
