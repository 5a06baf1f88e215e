// Random images and exact comparison.
#include "images.h"

namespace thermaltest {

// Any differing sample, in any channel, makes the images differ.
bool SameImage(const cv::Mat& a, const cv::Mat& b) {
  if (a.size() != b.size() || a.type() != b.type()) return false;
  return a.empty() || cv::norm(a, b, cv::NORM_INF) == 0;
}

// Filled by OpenCV's generator, so the samples do not depend on the library
// or the machine.
cv::Mat RandomImage(int rows, int cols, int type, uint64_t seed, int low, int high) {
  cv::Mat image(rows, cols, type);
  cv::RNG(seed).fill(image, cv::RNG::UNIFORM, low, high + 1);
  return image;
}

}  // namespace thermaltest
