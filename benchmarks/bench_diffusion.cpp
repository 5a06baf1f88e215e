// Speed of the error diffusers against the plain reference loop, per kernel, gray and colour.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>

#include "../tests/support/reference_diffuser.h"
#include "ZoColorErrorDiffuser.h"
#include "ZoGrayErrorDiffuser.h"

namespace {

constexpr int kPageHeight = 4000;

// A page-sized test image: a diagonal ramp with noise, the same on every call.
cv::Mat pageImage(int width, int type) {
  cv::Mat img(kPageHeight, width, type);
  cv::RNG rng(42);
  rng.fill(img, cv::RNG::UNIFORM, 0, 64);
  cv::Mat ramp(kPageHeight, width, type);
  for (int y = 0; y < kPageHeight; ++y)
    for (int x = 0; x < width * img.channels(); ++x)
      ramp.ptr<uint8_t>(y)[x] = static_cast<uint8_t>((x / img.channels() + y / 16) % 192);
  return img + ramp;
}

// Runs one diffuser over a page and reports time per pixel.
template <typename Fn>
void runPage(benchmark::State& state, int type, Fn diffuse) {
  const int algorithm = static_cast<int>(state.range(0));
  const int width = static_cast<int>(state.range(1));
  const cv::Mat page = pageImage(width, type);
  for (auto _ : state) benchmark::DoNotOptimize(diffuse(page, 2, algorithm, true));
  const double pixels = static_cast<double>(width) * kPageHeight;
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * pixels));
  // Seconds per pixel, shown with its SI prefix (e.g. "5.6n" is 5.6 ns).
  state.counters["per_px"] =
      benchmark::Counter(pixels, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Gray page, fast diffuser.
void BM_GrayFast(benchmark::State& state) { runPage(state, CV_8UC1, &ZoGrayErrorDiffuser::apply); }

// Gray page, plain reference loop.
void BM_GrayPlain(benchmark::State& state) { runPage(state, CV_8UC1, &reference::grayApply); }

// Colour page, fast diffuser.
void BM_ColorFast(benchmark::State& state) { runPage(state, CV_8UC3, &ZoColorErrorDiffuser::apply); }

// Colour page, plain reference loop.
void BM_ColorPlain(benchmark::State& state) { runPage(state, CV_8UC3, &reference::colorApply); }

// Every kernel on the 576- and 384-dot pages.
void pageArgs(benchmark::internal::Benchmark* b) {
  for (int width : {576, 384})
    for (int algorithm = 0; algorithm < 6; ++algorithm) b->Args({algorithm, width});
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_GrayPlain)->Apply(pageArgs);
BENCHMARK(BM_GrayFast)->Apply(pageArgs);
BENCHMARK(BM_ColorPlain)->Apply(pageArgs);
BENCHMARK(BM_ColorFast)->Apply(pageArgs);

}  // namespace
