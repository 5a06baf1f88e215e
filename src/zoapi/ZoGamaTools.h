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

  // The curve on one 8-bit channel: to float in 0..1, raised to gamma, back
  // to 8 bits scaled by 255 (rounded, saturated).
  static cv::Mat GammaCurve(const cv::Mat& channel, float gamma);

 private:
  // Converts to another colour space, applies the curve to one channel and
  // converts back.
  static cv::Mat CurveInSpace(const cv::Mat& src, float gamma, int toSpace, int fromSpace, int channel);
};
