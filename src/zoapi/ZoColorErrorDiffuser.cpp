// Error diffusion of each colour channel to evenly spaced levels.
#include "ZoColorErrorDiffuser.h"

#include "DiffusionCore.h"
#include "DiffusionKernels.h"
#include "DiffusionFast.h"

// Does nothing: the class only offers static operations.
ZoColorErrorDiffuser::ZoColorErrorDiffuser() = default;

// Does nothing: the class only offers static operations.
ZoColorErrorDiffuser::~ZoColorErrorDiffuser() = default;

// Halftones each channel of an image (any depth; 1, 3 or more channels) to BGR levels.
cv::Mat ZoColorErrorDiffuser::apply(const cv::Mat& src, int levelsPerChannel, int algorithm, bool serpentine) {
  CV_Assert(levelsPerChannel >= 2);
  CV_Assert(!src.empty());
  return zoapi::diffuseColor(zoapi::bgrForDiffusion(src), levelsPerChannel, algorithm, serpentine);
}

// Nearest allowed level of a value, computed in single precision with truncation.
uint8_t ZoColorErrorDiffuser::quantize(float value, int levels) {
  CV_Assert(levels >= 2);
  return zoapi::ColorLevels::byteOf(zoapi::ColorLevels::index(value, levels), levels);
}

// Value rounded half up and clamped to 0..255.
uint8_t ZoColorErrorDiffuser::clampU8(float value) { return zoapi::roundToByte(value); }

// Kernel of an algorithm index (Floyd-Steinberg for unknown ones) and its divisor.
std::vector<ZoColorErrorDiffuser::KernelElem> ZoColorErrorDiffuser::kernelFor(int algorithm, float& divisor) {
  return zoapi::diffusionKernelEntries<KernelElem>(algorithm, divisor);
}

// Display name of an algorithm index, "Unknown" outside the table.
std::string ZoColorErrorDiffuser::algorithmName(int algorithm) {
  if (algorithm < 0 || algorithm >= zoapi::kDiffusionKernelCount) return "Unknown";
  return zoapi::kDiffusionKernels[algorithm].name;
}
