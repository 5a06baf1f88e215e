// Images for tests of the image library and of what the printer receives:
// random ones that are the same for the same seed, and exact comparison.
#pragma once

#include <cstdint>

#include <opencv2/core.hpp>

namespace thermaltest {

// True when two images have the same size, type and samples.
bool SameImage(const cv::Mat& a, const cv::Mat& b);

// An image of random samples in [low, high], the same for the same seed.
cv::Mat RandomImage(int rows, int cols, int type, uint64_t seed, int low = 0, int high = 255);

}  // namespace thermaltest
