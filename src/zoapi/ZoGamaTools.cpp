// Gamma curves for 3-channel BGR images.
#include "ZoGamaTools.h"

#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

// Applies v' = 255 * (v / 255)^gamma to one 8-bit channel in single precision.
cv::Mat ZoGamaTools::GammaCurve(const cv::Mat& channel, float gamma) {
  cv::Mat unit;
  channel.convertTo(unit, CV_32F, 1.0 / 255.0);
  cv::pow(unit, gamma, unit);
  cv::Mat result;
  unit.convertTo(result, CV_8U, 255.0);
  return result;
}

// Applies the curve to every sample with powf, three samples per pixel.
cv::Mat ZoGamaTools::GammaCorrectionRGB(const cv::Mat& src, float gamma) {
  cv::Mat result = src.clone();
  if (result.type() != CV_8UC3) return result;
  for (int y = 0; y < result.rows; ++y) {
    unsigned char* row = result.ptr<unsigned char>(y);
    for (int x = 0; x < result.cols * 3; ++x) {
      const float scaled = powf(row[x] / 255.0f, gamma) * 255.0f;
      row[x] = cv::saturate_cast<unsigned char>(scaled);
    }
  }
  return result;
}

// Maps every sample through a 256-entry table of the curve computed in double.
cv::Mat ZoGamaTools::GammaCorrectionLUT(const cv::Mat& src, float gamma) {
  cv::Mat table(1, 256, CV_8UC3);
  for (int i = 0; i < 256; ++i) {
    const unsigned char value = cv::saturate_cast<unsigned char>(std::pow(i / 255.0, gamma) * 255.0);
    table.at<cv::Vec3b>(0, i) = cv::Vec3b(value, value, value);
  }
  cv::Mat result;
  cv::LUT(src, table, result);
  return result;
}

// Converts to toSpace, bends the chosen channel, converts back with fromSpace.
cv::Mat ZoGamaTools::CurveInSpace(const cv::Mat& src, float gamma, int toSpace, int fromSpace, int channel) {
  cv::Mat converted;
  cv::cvtColor(src, converted, toSpace);
  std::vector<cv::Mat> planes;
  cv::split(converted, planes);
  planes[channel] = GammaCurve(planes[channel], gamma);
  cv::merge(planes, converted);
  cv::Mat result;
  cv::cvtColor(converted, result, fromSpace);
  return result;
}

// Applies the curve to the lightness of the Lab form.
cv::Mat ZoGamaTools::GammaCorrectionLab(const cv::Mat& src, float gamma) {
  return CurveInSpace(src, gamma, cv::COLOR_BGR2Lab, cv::COLOR_Lab2BGR, 0);
}

// Applies the curve to the value channel of the HSV form.
cv::Mat ZoGamaTools::GammaCorrectionHSV(const cv::Mat& src, float gamma) {
  return CurveInSpace(src, gamma, cv::COLOR_BGR2HSV, cv::COLOR_HSV2BGR, 2);
}

// Applies the curve to the luma of the YCrCb form.
cv::Mat ZoGamaTools::GammaCorrectionYCrCb(const cv::Mat& src, float gamma) {
  return CurveInSpace(src, gamma, cv::COLOR_BGR2YCrCb, cv::COLOR_YCrCb2BGR, 0);
}
