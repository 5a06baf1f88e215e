// The printer application's page path against the filter's on the same
// 576 x 4000 receipt, both through the core's page reader: the app receives
// lines as wide as the 80 mm roll (639 dots) from PAPPL and the reader keeps
// the head's 576 columns; the filter's lines are read straight into the
// page. The difference is the app's cost: the crop of every line.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "app_job.h"
#include "app_options.h"
#include "job_loop.h"
#include "page_memory.h"

namespace {

// Tuned as the filter and the application's server are.
const bool kProcessTuned = (ThermalTuneProcess(), true);

constexpr unsigned kHead = 576, kMediaWidth = 639, kHeight = 4000, kLeft = 32;

// A receipt: text-like blocks on white, a gray ramp, a photo-like field.
std::vector<unsigned char> Receipt() {
  std::vector<unsigned char> page(static_cast<size_t>(kHead) * kHeight, 255);
  std::mt19937 random(3);
  for (unsigned y = 0; y < kHeight; ++y)
    for (unsigned x = 0; x < kHead; ++x) {
      unsigned char& p = page[static_cast<size_t>(y) * kHead + x];
      if (y % 40 < 24 && (x / 12 + y / 40) % 3 != 0) p = (x % 12 < 9 && y % 40 > 3) ? 0 : 255;
      if (y > 3000 && y < 3400) p = static_cast<unsigned char>(x * 255 / kHead);
      if (y >= 3400 && y < 3800) p = static_cast<unsigned char>(random() % 256);
    }
  return page;
}

int CountBytes(void* context, const void*, size_t length) {
  *static_cast<size_t*>(context) += length;
  return 0;
}

OEMDEV ReceiptSettings() { return AppJobSettings(*ThermalFindModel("escpos80"), AppJobValues()); }

// The receipt's lines one after another, as libcups hands the filter a page.
struct ReceiptLines {
  const std::vector<unsigned char>* page;
  size_t next;
};

// The page reader's source over the receipt.
bool NextReceiptLine(void* context, unsigned char* line, size_t bytes) {
  ReceiptLines* lines = static_cast<ReceiptLines*>(context);
  if (lines->next + bytes > lines->page->size()) return false;
  memcpy(line, lines->page->data() + lines->next, bytes);
  lines->next += bytes;
  return true;
}

// The filter's page path: its lines pulled through the job loop into the
// page reader, the page framing and the conversion.
void BM_FilterPageConversion(benchmark::State& state) {
  (void)kProcessTuned;
  const std::vector<unsigned char> receipt = Receipt();
  const OEMDEV settings = ReceiptSettings();
  ThermalPageDesc desc{};
  desc.width = kHead;
  desc.height = kHeight;
  desc.bitsPerPixel = desc.bitsPerColor = 8;
  desc.bytesPerLine = kHead;
  desc.colorSpace = THERMAL_CSPACE_W;
  desc.resolutionX = desc.resolutionY = 203;
  desc.copies = 1;
  size_t bytes = 0;
  ThermalJob job(settings, ThermalSink{CountBytes, &bytes, 0});
  for (auto _ : state) {
    std::string error;
    if (job.StartPage(desc, &error) != ThermalPageStart::kReady) state.SkipWithError(error.c_str());
    ReceiptLines lines{&receipt, 0};
    job.ReadLines(NextReceiptLine, &lines);
    if (!job.EndPage(desc.copies, &error)) state.SkipWithError(error.c_str());
  }
  benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_FilterPageConversion)->Unit(benchmark::kMillisecond);

// The app's page path: PAPPL's media-wide lines one by one into the page,
// then the same conversion.
void BM_AppPagePath(benchmark::State& state) {
  const std::vector<unsigned char> receipt = Receipt();
  std::vector<unsigned char> lines(static_cast<size_t>(kMediaWidth) * kHeight, 255);
  for (unsigned y = 0; y < kHeight; ++y)
    memcpy(&lines[static_cast<size_t>(y) * kMediaWidth + kLeft], &receipt[static_cast<size_t>(y) * kHead], kHead);
  size_t bytes = 0;
  AppJob job(ReceiptSettings(), ThermalSink{CountBytes, &bytes, 0});
  AppPageLayout layout;
  layout.width = kMediaWidth;
  layout.height = kHeight;
  const AppHeadCrop crop = AppHeadCropFor(kMediaWidth, 395, 203, kHead);
  for (auto _ : state) {
    std::string error;
    if (!job.StartPage(layout, crop, &error)) state.SkipWithError(error.c_str());
    for (unsigned y = 0; y < kHeight; ++y) job.WriteLine(y, &lines[static_cast<size_t>(y) * kMediaWidth]);
    if (!job.EndPage(1, &error)) state.SkipWithError(error.c_str());
  }
  benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_AppPagePath)->Unit(benchmark::kMillisecond);

}  // namespace
