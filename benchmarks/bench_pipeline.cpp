// Speed of the processing run on a receipt-sized page (576 x 4000): the
// threshold path the filter uses, the error-diffusion path, the colour and
// tone step with settings that change every sample, the row-wise threshold
// beside OpenCV's whole-page one, and the run after the intake that leaves
// the page in the caller's buffer.
#include <benchmark/benchmark.h>

#include <vector>

#include <opencv2/imgproc.hpp>

#include "ThresholdFast.h"
#include "ZoWDKAPI.h"

namespace {

// A gray receipt-like page: white paper with lines of dark strokes and a
// gray picture block.
std::vector<unsigned char> ReceiptPage(int width, int height) {
  cv::Mat page(height, width, CV_8UC1, cv::Scalar(255));
  cv::RNG rng(1);
  for (int y = 20; y + 24 < height; y += 32) {
    for (int x = 10; x + 12 < width; x += 14) {
      if (rng.uniform(0, 4) == 0) continue;
      cv::rectangle(page, cv::Rect(x, y, 9, 20), cv::Scalar(rng.uniform(0, 60)), 2);
    }
  }
  cv::Mat block = page(cv::Rect(40, height / 2, width - 80, 400));
  cv::randu(block, 60, 200);
  return std::vector<unsigned char>(page.data, page.data + page.total());
}

// The receipt page in the intake's layout: gray, or the same gray in red,
// green, blue pixels.
std::vector<unsigned char> IntakePage(int width, int height, int channels) {
  std::vector<unsigned char> gray = ReceiptPage(width, height);
  if (channels != 3) return gray;
  std::vector<unsigned char> page(gray.size() * 3);
  for (size_t i = 0; i < gray.size(); ++i) page[3 * i] = page[3 * i + 1] = page[3 * i + 2] = gray[i];
  return page;
}

// One processing run per iteration with the given binarisation method.
void RunPipeline(benchmark::State& state, int imageSelected, int channels) {
  const int width = 576;
  const int height = 4000;
  std::vector<unsigned char> page = IntakePage(width, height, channels);
  ZoWDKAPI api;
  api.SetBMPData(page.data(), page.size(), width, height, channels * 8, nullptr);
  StZoInfo info{};
  info.errorDiffuser = 5;
  info.dwImageSelected = imageSelected;
  info.bGrayMin = 1;
  for (auto _ : state) {
    api.DoAutoGray(info);
    benchmark::DoNotOptimize(api.matOut.data);
  }
  state.SetItemsProcessed(state.iterations() * width * height);
}

// Colour gains, contrast and brightness on a gray or BGR receipt page.
void RunColorChange(benchmark::State& state, int channels) {
  const int width = 576;
  const int height = 4000;
  std::vector<unsigned char> gray = ReceiptPage(width, height);
  cv::Mat page(height, width, CV_8UC1, gray.data());
  if (channels == 3) {
    cv::Mat colour;
    cv::cvtColor(page, colour, cv::COLOR_GRAY2BGR);
    page = colour;
  }
  StZoInfo info{};
  info.iAddColor_R = 20;
  info.iAddColor_G = -10;
  info.iAddColor_B = -30;
  info.iAddContrast = 15;
  info.iAddLight = -12;
  ZoWDKAPI api;
  for (auto _ : state) {
    cv::Mat result = api.DoColorChange(page, info);
    benchmark::DoNotOptimize(result.data);
  }
  state.SetItemsProcessed(state.iterations() * width * height);
}

// The minimum of the Gaussian adaptive and the Otsu threshold: row by row in
// integers, as the filter computes it, or as OpenCV does on the whole page.
void RunAdaptiveAndOtsu(benchmark::State& state, bool rowWise,
                        zoapi::ThresholdVectors vectors = zoapi::ThresholdVectors::Widest) {
  const int width = 576;
  const int height = 4000;
  std::vector<unsigned char> pixels = ReceiptPage(width, height);
  const cv::Mat gray(height, width, CV_8UC1, pixels.data());
  for (auto _ : state) {
    cv::Mat result;
    if (rowWise) {
      result = zoapi::adaptiveAndOtsuBinary(gray, vectors);
    } else {
      cv::Mat adaptive;
      cv::Mat otsu;
      cv::adaptiveThreshold(gray, adaptive, 255, cv::ADAPTIVE_THRESH_GAUSSIAN_C, cv::THRESH_BINARY, 7, 3.0);
      cv::threshold(gray, otsu, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
      cv::min(adaptive, otsu, result);
    }
    benchmark::DoNotOptimize(result.data);
  }
  state.SetItemsProcessed(state.iterations() * width * height);
}

// The filter's path: intake leaving the page in its buffer, then the run.
void RunSharedIntake(benchmark::State& state, int imageSelected, int channels) {
  const int width = 576;
  const int height = 4000;
  std::vector<unsigned char> page = IntakePage(width, height, channels);
  StZoInfo info{};
  info.errorDiffuser = 5;
  info.dwImageSelected = imageSelected;
  info.bGrayMin = 1;
  for (auto _ : state) {
    ZoWDKAPI api;
    api.SetBMPDataShared(page.data(), page.size(), width, height, channels * 8);
    api.DoAutoGray(info);
    benchmark::DoNotOptimize(api.matOut.data);
  }
  state.SetItemsProcessed(state.iterations() * width * height);
}

void BM_DoAutoGrayThresholdGray(benchmark::State& state) { RunPipeline(state, 3, 1); }
void BM_DoAutoGrayThresholdColour(benchmark::State& state) { RunPipeline(state, 3, 3); }
void BM_DoAutoGrayDiffusionGray(benchmark::State& state) { RunPipeline(state, 13, 1); }
void BM_DoColorChangeGray(benchmark::State& state) { RunColorChange(state, 1); }
void BM_DoColorChangeColour(benchmark::State& state) { RunColorChange(state, 3); }
void BM_AdaptiveAndOtsuRowWise(benchmark::State& state) { RunAdaptiveAndOtsu(state, true); }
void BM_AdaptiveAndOtsuRowWiseBaseline(benchmark::State& state) {
  RunAdaptiveAndOtsu(state, true, zoapi::ThresholdVectors::Baseline);
}
void BM_AdaptiveAndOtsuOpenCv(benchmark::State& state) { RunAdaptiveAndOtsu(state, false); }
void BM_SharedIntakeThresholdGray(benchmark::State& state) { RunSharedIntake(state, 3, 1); }
void BM_SharedIntakeThresholdColour(benchmark::State& state) { RunSharedIntake(state, 3, 3); }
void BM_SharedIntakeDiffusionColour(benchmark::State& state) { RunSharedIntake(state, 13, 3); }

}  // namespace

BENCHMARK(BM_DoAutoGrayThresholdGray)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DoAutoGrayThresholdColour)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DoAutoGrayDiffusionGray)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DoColorChangeGray)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DoColorChangeColour)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AdaptiveAndOtsuRowWise)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AdaptiveAndOtsuRowWiseBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AdaptiveAndOtsuOpenCv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SharedIntakeThresholdGray)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SharedIntakeThresholdColour)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SharedIntakeDiffusionColour)->Unit(benchmark::kMillisecond);
