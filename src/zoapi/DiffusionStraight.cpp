// The plain error-diffusion loop: one float buffer, the kernel walked per pixel with bounds tests.
#include "DiffusionStraight.h"

#include <vector>

#include "DiffusionCore.h"
#include "ErrorDiffuserTools.h"

namespace zoapi {

// Diffuses every channel of an 8-bit image (1 or 3 channels) to `levels` levels.
cv::Mat diffuseStraight(const cv::Mat& img8, int levels, int algorithm, bool serpentine,
                        QuantizeFn quantize) {
  const cv::Mat padded = padForDiffusion(img8);
  const int channels = padded.channels();
  const int width = padded.cols;
  const int height = padded.rows;
  cv::Mat buffer;
  padded.convertTo(buffer, CV_32F);  // continuous, width * height * channels floats

  float divisor = 0.f;
  const std::vector<ErrorDiffuserTools::KernelElem> kernel = ErrorDiffuserTools::getKernel(algorithm, divisor);
  float* buf = buffer.ptr<float>();
  for (int y = 0; y < height; ++y) {
    const bool reversed = serpentine && (y % 2 == 1);
    for (int i = 0; i < width; ++i) {
      const int x = reversed ? width - 1 - i : i;
      for (int c = 0; c < channels; ++c) {
        // Channels are interleaved; for example, width 10 and 3 channels put y=2, x=4, c=1 at
        // (20+4)*3+1 = 73.
        float& cell = buf[(static_cast<size_t>(y) * width + x) * channels + c];
        const float v = cell;
        const uint8_t n = quantize(v, levels);
        cell = n;
        // The error is taken against the level just stored; v=100.4 and n=85 give e=15.4, so the
        // Floyd-Steinberg right neighbour gains 7/16*15.4 = 6.7375.
        const float e = v - n;
        for (const ErrorDiffuserTools::KernelElem& k : kernel) {
          const int nx = reversed ? x - k.dx : x + k.dx;
          const int ny = y + k.dy;
          // A share whose neighbour falls outside the buffer is dropped, not moved elsewhere.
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
  // Every cell now holds its quantised level, so this only turns levels into bytes.
  for (size_t i = 0; i < count; ++i) dst[i] = roundToByte(buf[i]);
  // Crops to the input's size and copies into its own matrix.
  return out(cv::Rect(0, 0, img8.cols, img8.rows)).clone();
}

}  // namespace zoapi
