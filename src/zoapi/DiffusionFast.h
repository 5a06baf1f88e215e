// The error-diffusion engine behind the gray and colour diffusers.
#pragma once

#include <opencv2/core.hpp>

namespace zoapi {

// With `trace` set, both also record the value of every pixel of the image rows just before it
// is quantised: height rows of width + 2 floats per channel (CV_32FC1 / CV_32FC3), so tests
// can check the working values bit for bit, not only the rounded output.

// Diffuses an 8-bit gray image (CV_8UC1) to `levels` gray levels; returns CV_8UC1 of its size.
cv::Mat diffuseGray(const cv::Mat& gray8, int levels, int algorithm, bool serpentine, cv::Mat* trace = nullptr);

// Diffuses each channel of an 8-bit BGR image (CV_8UC3) to `levels` levels; returns CV_8UC3.
cv::Mat diffuseColor(const cv::Mat& bgr8, int levels, int algorithm, bool serpentine, cv::Mat* trace = nullptr);

}  // namespace zoapi
