// The error-diffusion kernels.
#pragma once

#include <cstdint>
#include <vector>

class ErrorDiffuserTools {
 public:
  struct KernelElem {
    int32_t dx;    // column offset, positive in scan direction
    int32_t dy;    // row offset, positive downwards
    float weight;  // share numerator; the share is weight / divisor
  };

  ErrorDiffuserTools();
  ~ErrorDiffuserTools();

  // Kernel of an algorithm index (Floyd-Steinberg for unknown ones) and its divisor.
  static std::vector<KernelElem> getKernel(int algorithm, float& divisor);
};
