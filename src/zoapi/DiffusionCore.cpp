// Input preparation shared by the gray and colour error diffusers.
#include "DiffusionCore.h"

#include <vector>

#include <opencv2/imgproc.hpp>

namespace zoapi {

// The 8-bit gray image the gray diffuser works on (CV_8UC1 shared, else BGR to gray).
cv::Mat grayForDiffusion(const cv::Mat& src) {
  if (src.type() == CV_8UC1) return src;
  cv::Mat gray;
  cv::cvtColor(src, gray, cv::COLOR_BGR2GRAY);
  return gray;
}

// The 8-bit BGR image the colour diffuser works on (depth scaled by min/max, alpha dropped).
cv::Mat bgrForDiffusion(const cv::Mat& src) {
  cv::Mat img8;
  if (src.depth() == CV_8U) {
    img8 = src;
  } else {
    double smallest = 0.0;
    double largest = 0.0;
    cv::minMaxLoc(src.reshape(1), &smallest, &largest);
    const double scale = largest > smallest ? 255.0 / (largest - smallest) : 1.0;
    src.convertTo(img8, CV_8U, scale, -smallest * scale);
  }
  if (img8.channels() == 3) return img8;
  cv::Mat bgr;
  if (img8.channels() >= 3) {
    std::vector<cv::Mat> planes;
    cv::split(img8, planes);
    planes.resize(3);
    cv::merge(planes, bgr);
    return bgr;
  }
  cv::cvtColor(img8, bgr, cv::COLOR_GRAY2BGR);  // rejects 2 channels
  return bgr;
}

// The padded image: 2 replicated columns on the right and 2 replicated rows at the bottom.
cv::Mat padForDiffusion(const cv::Mat& img) {
  cv::Mat padded;
  cv::copyMakeBorder(img, padded, 0, 2, 0, 2, cv::BORDER_REPLICATE);
  return padded;
}

}  // namespace zoapi
