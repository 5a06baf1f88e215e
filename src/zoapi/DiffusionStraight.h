// The plain error-diffusion loop: one float buffer, the kernel walked per pixel with bounds tests.
#pragma once

#include <cstdint>

#include <opencv2/core.hpp>

namespace zoapi {

using QuantizeFn = uint8_t (*)(float value, int levels);

// Diffuses every channel of an 8-bit image (1 or 3 channels) to `levels` levels.
cv::Mat diffuseStraight(const cv::Mat& img8, int levels, int algorithm, bool serpentine,
                        QuantizeFn quantize);

}  // namespace zoapi
