// The printer application's page path against the filter's page conversion
// on the same 576 x 4000 receipt: the app receives lines as wide as the
// 80 mm roll (639 dots) from PAPPL, keeps the head's 576 columns in its page
// buffer and runs the same conversion; the filter converts the page it
// read. The difference is the app's cost: the line copies and its buffer.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "filter.h"
#include "job_settings.h"
#include "page_path.h"

namespace {

const bool kAllocatorTuned = (KeepPageMemory(), true);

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

// The filter's conversion of a page it holds: page framing and conversion.
void BM_FilterPageConversion(benchmark::State& state) {
  (void)kAllocatorTuned;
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
  std::vector<unsigned char> page = receipt;
  size_t bytes = 0;
  for (auto _ : state) {
    ThermalSink sink{CountBytes, &bytes, 0};
    std::string error;
    memcpy(page.data(), receipt.data(), receipt.size());  // as the filter reads each page anew
    ThermalStartPage(settings, &sink);
    if (ThermalConvertPage(desc, page.data(), page.size(), settings, &sink, &error) != 0)
      state.SkipWithError(error.c_str());
    ThermalEndPage(settings, &sink);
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
  const HeadCrop crop = HeadCropFor(kMediaWidth, 395, 203, kHead);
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
