// Raster encoders and blank-row trimming on receipt-sized binary pages
// (576 and 384 dots wide, 4000 rows). Items are page pixels.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>

#include "ZoBitmapCommandBase.h"

namespace {

constexpr int kPageRows = 4000;

// A binary page of text-like lines: 24-row lines of glyph cells with scattered
// dots, 8-row gaps, word spaces; blankTop and blankBottom rows stay white.
cv::Mat TextPage(int width, int blankTop, int blankBottom) {
  cv::Mat page(kPageRows, width, CV_8UC1, cv::Scalar(255));
  cv::RNG rng(12345);
  for (int top = blankTop; top + 24 <= kPageRows - blankBottom; top += 32) {
    int x = 8;
    while (x + 12 <= width - 8) {
      if (rng.uniform(0, 6) == 0) {  // word gap
        x += 12;
        continue;
      }
      for (int y = top; y < top + 24; ++y)
        for (int dx = 0; dx < 10; ++dx)
          if (rng.uniform(0, 100) < 35) page.at<unsigned char>(y, x + dx) = 0;
      x += 12;
    }
  }
  return page;
}

// Runs one encoder on the page every iteration.
template <typename Encode>
void RunEncoder(benchmark::State& state, Encode encode) {
  const cv::Mat page = TextPage(static_cast<int>(state.range(0)), 0, 0);
  for (auto _ : state) {
    ZoCommandList list;
    encode(page, list);
    benchmark::DoNotOptimize(list.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(page.total()));
}

// GS v 0 in 24-row bands.
void BM_GsV0(benchmark::State& state) {
  RunEncoder(state, [](const cv::Mat& p, ZoCommandList& l) { ZoBitmapCommandBase::PrintCommand_1D76(p, 24, l); });
}
// ESC * ending every band with ESC J 24.
void BM_EscStar(benchmark::State& state) {
  RunEncoder(state, [](const cv::Mat& p, ZoCommandList& l) { ZoBitmapCommandBase::PrintCommand_1B2A(p, 1, l); });
}
// ESC K.
void BM_EscK(benchmark::State& state) {
  RunEncoder(state, [](const cv::Mat& p, ZoCommandList& l) { ZoBitmapCommandBase::PrintCommand_1B4B(p, false, l); });
}
// TSPL BITMAP, the whole page in one command.
void BM_Tspl(benchmark::State& state) {
  RunEncoder(state, [](const cv::Mat& p, ZoCommandList& l) { ZoBitmapCommandBase::PrintCommand_TSPL(p, 0, l); });
}

// Runs one trim every iteration on a page with range(1) blank rows at both edges;
// range(1) equal to the page height gives the all-white worst case.
template <typename Cut>
void RunTrim(benchmark::State& state, Cut cut) {
  const int width = static_cast<int>(state.range(0));
  const int blank = static_cast<int>(state.range(1));
  const cv::Mat page =
      blank >= kPageRows ? cv::Mat(kPageRows, width, CV_8UC1, cv::Scalar(255)) : TextPage(width, blank, blank);
  for (auto _ : state) {
    int removed = 0;
    cv::Mat result = cut(page, removed, 255);
    benchmark::DoNotOptimize(result.data);
    benchmark::DoNotOptimize(removed);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(page.total()));
}

// Blank rows cut at the top.
void BM_CutTopBlank(benchmark::State& state) { RunTrim(state, &ZoBitmapCommandBase::CutTopBlank); }
// Blank rows cut at the bottom.
void BM_CutBottomBlank(benchmark::State& state) { RunTrim(state, &ZoBitmapCommandBase::CutBottomBlank); }

}  // namespace

BENCHMARK(BM_GsV0)->Arg(576)->Arg(384);
BENCHMARK(BM_EscStar)->Arg(576)->Arg(384);
BENCHMARK(BM_EscK)->Arg(576)->Arg(384);
BENCHMARK(BM_Tspl)->Arg(576)->Arg(384);
// Margins of 200 rows at both edges, then the all-white page.
BENCHMARK(BM_CutTopBlank)->Args({576, 200})->Args({576, kPageRows})->Args({384, 200})->Args({384, kPageRows});
BENCHMARK(BM_CutBottomBlank)->Args({576, 200})->Args({576, kPageRows})->Args({384, 200})->Args({384, kPageRows});
