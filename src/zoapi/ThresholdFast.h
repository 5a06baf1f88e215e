// Threshold binarisation of gray pages without page-sized float images.
#pragma once

#include <array>

#include <opencv2/core.hpp>

namespace zoapi {

// How many samples of an 8-bit gray image have each value.
std::array<int, 256> grayHistogram(const cv::Mat& gray);

// Otsu's threshold of an 8-bit gray image, as cv::threshold with
// THRESH_OTSU finds it: samples above it are white.
int otsuThreshold(const cv::Mat& gray);

// Otsu binarisation of an 8-bit gray image: a new image of 0 and 255, as
// cv::threshold with THRESH_BINARY | THRESH_OTSU gives it.
cv::Mat otsuBinary(const cv::Mat& gray);

// Which vectors the row passes use: the widest the processor has (AVX2 on
// x86 where present) or the baseline the build targets. Both give the same
// image; the choice is there so that both can be checked.
enum class ThresholdVectors { Widest, Baseline };

// The pixel-wise minimum of the Gaussian adaptive threshold (7 x 7, C = 3)
// and the Otsu threshold of an 8-bit gray image: the same image as
// cv::min(cv::adaptiveThreshold(gray, 255, ADAPTIVE_THRESH_GAUSSIAN_C,
// THRESH_BINARY, 7, 3.0), otsuBinary(gray)), computed row by row in
// integers, with no float image of the local mean.
// The gray image is only read.
cv::Mat adaptiveAndOtsuBinary(const cv::Mat& gray, ThresholdVectors vectors = ThresholdVectors::Widest);

// Rows firstRow .. endRow - 1 of adaptiveAndOtsuBinary's image, written into
// result (CV_8UC1, the size of gray), with the given Otsu threshold (the
// whole page's, for the same rows as the whole page gives).
void adaptiveAndOtsuRows(const cv::Mat& gray, int otsu, int firstRow, int endRow, cv::Mat& result,
                         ThresholdVectors vectors = ThresholdVectors::Widest);

}  // namespace zoapi
