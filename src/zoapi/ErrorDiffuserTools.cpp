// The error-diffusion kernels.
#include "ErrorDiffuserTools.h"

#include "DiffusionKernels.h"

// Does nothing: the class only offers static operations.
ErrorDiffuserTools::ErrorDiffuserTools() = default;

// Does nothing: the class only offers static operations.
ErrorDiffuserTools::~ErrorDiffuserTools() = default;

// Kernel of an algorithm index (Floyd-Steinberg for unknown ones) and its divisor.
std::vector<ErrorDiffuserTools::KernelElem> ErrorDiffuserTools::getKernel(int algorithm, float& divisor) {
  return zoapi::diffusionKernelEntries<KernelElem>(algorithm, divisor);
}
