// The error-diffusion kernel table shared by the diffusers and their public kernel look-ups.
#pragma once

#include <cstdint>
#include <vector>

namespace zoapi {

// One kernel entry: the neighbour at (dx, dy) receives weight / divisor of the error.
struct DiffusionEntry {
  int32_t dx;
  int32_t dy;
  float weight;
};

// One row of the kernel table.
struct DiffusionKernel {
  const char* name;
  float divisor;
  const DiffusionEntry* entries;
  int count;
};

inline constexpr DiffusionEntry kFloydSteinberg[] = {{1, 0, 7}, {-1, 1, 3}, {0, 1, 5}, {1, 1, 1}};
inline constexpr DiffusionEntry kBurkes[] = {{1, 0, 8}, {2, 0, 4}, {-2, 1, 2}, {-1, 1, 4},
                                             {0, 1, 8}, {1, 1, 4}, {2, 1, 2}};
inline constexpr DiffusionEntry kSierra[] = {{1, 0, 5}, {2, 0, 3}, {-2, 1, 2}, {-1, 1, 4}, {0, 1, 5},
                                             {1, 1, 4}, {2, 1, 2}, {-1, 2, 2}, {0, 2, 3},  {1, 2, 2}};
inline constexpr DiffusionEntry kStucki[] = {{1, 0, 8}, {2, 0, 4},  {-2, 1, 2}, {-1, 1, 4}, {0, 1, 8}, {1, 1, 4},
                                             {2, 1, 2}, {-2, 2, 1}, {-1, 2, 2}, {0, 2, 4},  {1, 2, 2}, {2, 2, 1}};
inline constexpr DiffusionEntry kJarvisJudiceNinke[] = {{1, 0, 7},  {2, 0, 5}, {-2, 1, 3}, {-1, 1, 5},
                                                        {0, 1, 7},  {1, 1, 5}, {2, 1, 3},  {-2, 2, 1},
                                                        {-1, 2, 3}, {0, 2, 5}, {1, 2, 3},  {2, 2, 1}};
inline constexpr DiffusionEntry kAtkinson[] = {{1, 0, 1}, {2, 0, 1}, {-1, 1, 1}, {0, 1, 1}, {1, 1, 1}, {0, 2, 1}};

inline constexpr int kDiffusionKernelCount = 6;

inline constexpr DiffusionKernel kDiffusionKernels[kDiffusionKernelCount] = {
    {"Floyd-Steinberg", 16.f, kFloydSteinberg, 4},
    {"Burkes", 32.f, kBurkes, 7},
    {"Sierra", 32.f, kSierra, 10},
    {"Stucki", 42.f, kStucki, 12},
    {"Jarvis-Judice-Ninke", 48.f, kJarvisJudiceNinke, 12},
    {"Atkinson", 8.f, kAtkinson, 6},
};

// Index of the kernel that an algorithm number selects: unknown numbers use Floyd-Steinberg.
constexpr int diffusionKernelIndex(int algorithm) {
  return (algorithm >= 0 && algorithm < kDiffusionKernelCount) ? algorithm : 0;
}

// Kernel of an algorithm number, with the Floyd-Steinberg fallback.
constexpr const DiffusionKernel& diffusionKernel(int algorithm) {
  return kDiffusionKernels[diffusionKernelIndex(algorithm)];
}

// The kernel of an algorithm index as a vector of Elem {dx, dy, weight}, and its divisor.
template <typename Elem>
std::vector<Elem> diffusionKernelEntries(int algorithm, float& divisor) {
  const DiffusionKernel& kernel = diffusionKernel(algorithm);
  divisor = kernel.divisor;
  std::vector<Elem> entries;
  entries.reserve(kernel.count);
  for (int i = 0; i < kernel.count; ++i)
    entries.push_back({kernel.entries[i].dx, kernel.entries[i].dy, kernel.entries[i].weight});
  return entries;
}

}  // namespace zoapi
