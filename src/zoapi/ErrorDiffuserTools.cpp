// The error-diffusion kernels.
#include "ErrorDiffuserTools.h"

#include "DiffusionKernels.h"

// Does nothing: the class only offers static operations.
ErrorDiffuserTools::ErrorDiffuserTools() = default;

// Does nothing: the class only offers static operations.
ErrorDiffuserTools::~ErrorDiffuserTools() = default;

// Kernel of an algorithm index (Floyd-Steinberg for unknown ones) and its divisor.
std::vector<ErrorDiffuserTools::KernelElem> ErrorDiffuserTools::getKernel(int algorithm, float& divisor) {
  const zoapi::DiffusionKernel& kernel = zoapi::diffusionKernel(algorithm);
  divisor = kernel.divisor;
  std::vector<KernelElem> entries;
  entries.reserve(kernel.count);
  for (int i = 0; i < kernel.count; ++i)
    entries.push_back({kernel.entries[i].dx, kernel.entries[i].dy, kernel.entries[i].weight});
  return entries;
}
