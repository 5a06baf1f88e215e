// The plain error-diffusion loop, kept as the reference the fast diffusers must match bit for bit:
// one float buffer of the padded size, the kernel vector walked per pixel with bounds tests.
#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "DiffusionCore.h"
#include "ErrorDiffuserTools.h"
#include "ZoColorErrorDiffuser.h"
#include "ZoGrayErrorDiffuser.h"

namespace reference {

using QuantizeFn = uint8_t (*)(float value, int levels);

// Diffuses every channel of an 8-bit image (1 or 3 channels) to `levels` levels; with `trace`
// set, records each image-row pixel's value before quantising (rows of width + 2, as floats).
inline cv::Mat diffuse(const cv::Mat& img8, int levels, int algorithm, bool serpentine, QuantizeFn quantize,
                       cv::Mat* trace = nullptr) {
  const cv::Mat padded = zoapi::padForDiffusion(img8);
  const int channels = padded.channels();
  const int width = padded.cols;
  const int height = padded.rows;
  cv::Mat buffer;
  padded.convertTo(buffer, CV_32F);  // continuous, width * height * channels floats

  float divisor = 0.f;
  const std::vector<ErrorDiffuserTools::KernelElem> kernel = ErrorDiffuserTools::getKernel(algorithm, divisor);
  float* buf = buffer.ptr<float>();
  if (trace) trace->create(img8.rows, width, CV_MAKETYPE(CV_32F, channels));
  for (int y = 0; y < height; ++y) {
    const bool reversed = serpentine && (y % 2 == 1);
    for (int i = 0; i < width; ++i) {
      const int x = reversed ? width - 1 - i : i;
      for (int c = 0; c < channels; ++c) {
        float& cell = buf[(static_cast<size_t>(y) * width + x) * channels + c];
        const float v = cell;
        if (trace && y < img8.rows) trace->ptr<float>(y)[x * channels + c] = v;
        const uint8_t n = quantize(v, levels);
        cell = n;
        const float e = v - n;
        for (const ErrorDiffuserTools::KernelElem& k : kernel) {
          const int nx = reversed ? x - k.dx : x + k.dx;
          const int ny = y + k.dy;
          if (nx < 0 || nx >= width || ny < 0 || ny >= height) continue;
          const float share = k.weight / divisor;
          buf[(static_cast<size_t>(ny) * width + nx) * channels + c] += share * e;
        }
      }
    }
  }

  cv::Mat out(height, width, CV_MAKETYPE(CV_8U, channels));
  const size_t count = static_cast<size_t>(width) * height * channels;
  uint8_t* dst = out.ptr<uint8_t>();
  for (size_t i = 0; i < count; ++i) dst[i] = ZoGrayErrorDiffuser::clampU8(buf[i]);
  return out(cv::Rect(0, 0, img8.cols, img8.rows)).clone();
}

// The gray diffuser's result computed by the plain loop.
inline cv::Mat grayApply(const cv::Mat& src, int levels, int algorithm, bool serpentine) {
  CV_Assert(levels >= 2);
  return diffuse(zoapi::grayForDiffusion(src), levels, algorithm, serpentine, &ZoGrayErrorDiffuser::quantize);
}

// The colour diffuser's result computed by the plain loop.
inline cv::Mat colorApply(const cv::Mat& src, int levels, int algorithm, bool serpentine) {
  CV_Assert(levels >= 2);
  return diffuse(zoapi::bgrForDiffusion(src), levels, algorithm, serpentine, &ZoColorErrorDiffuser::quantize);
}

}  // namespace reference
