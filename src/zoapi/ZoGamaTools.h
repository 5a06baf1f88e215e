// Gamma curves for 3-channel BGR images.
#pragma once

#include <opencv2/core.hpp>

class ZoGamaTools {
 public:
  static cv::Mat GammaCorrectionRGB(const cv::Mat& src, float gamma);
  static cv::Mat GammaCorrectionLUT(const cv::Mat& src, float gamma);
  static cv::Mat GammaCorrectionLab(const cv::Mat& src, float gamma);
  static cv::Mat GammaCorrectionHSV(const cv::Mat& src, float gamma);
  static cv::Mat GammaCorrectionYCrCb(const cv::Mat& src, float gamma);
};
