// Speed of the whole page conversion (raster page in, printer commands out)
// for a receipt of 576 x 4000 dots and a 4-inch label of 832 x 1218 dots,
// beside the bare OpenCV work of the threshold binarisation on the same page:
// the floor that no conversion of the page can go below.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "page.h"
#include "page_memory.h"

namespace {

// The filter tunes the process at start-up; so does this one, for the floor
// and the conversions alike.
const bool kProcessTuned = (ThermalTuneProcess(), true);

constexpr int kReceiptWidth = 576;
constexpr int kReceiptHeight = 4000;
constexpr int kLabelWidth = 832;
constexpr int kLabelHeight = 1218;

// Points standard output at /dev/null while it lives: the conversion writes
// its commands there, the benchmark's own report comes after.
class DiscardStdout {
 public:
  DiscardStdout() {
    fflush(stdout);
    saved_ = dup(1);
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    dup2(null, 1);
    close(null);
  }
  ~DiscardStdout() {
    fflush(stdout);
    dup2(saved_, 1);
    close(saved_);
  }
  DiscardStdout(const DiscardStdout&) = delete;
  DiscardStdout& operator=(const DiscardStdout&) = delete;

 private:
  int saved_ = -1;
};

// A printed page in gray: lines of text, a ruled box and a photo-like ramp
// with noise, on white paper.
cv::Mat PrintedPage(int width, int height) {
  cv::Mat page(height, width, CV_8UC1, cv::Scalar(255));
  cv::RNG rng(7);
  for (int y = 40; y < height * 2 / 3; y += 36) {
    const char* text = (y / 36) % 2 ? "1 x Coffee large      3.40" : "TOTAL EUR  17.85  VAT 19%";
    cv::putText(page, text, cv::Point(12, y), cv::FONT_HERSHEY_SIMPLEX, 0.9 * width / 576, cv::Scalar(0), 2);
  }
  cv::rectangle(page, cv::Rect(8, 8, width - 16, height - 16), cv::Scalar(0), 3);
  cv::Mat photo = page(cv::Rect(24, height * 2 / 3, width - 48, height / 3 - 24));
  for (int y = 0; y < photo.rows; ++y)
    for (int x = 0; x < photo.cols; ++x)
      photo.at<unsigned char>(y, x) = cv::saturate_cast<unsigned char>(x * 255 / photo.cols + rng.gaussian(20));
  return page;
}

// The worst case of content-aware halftoning: a photo-like page with no
// two-tone content at all, so that every dot is diffused after the page was
// classified and thresholded.
cv::Mat PhotoPage(int width, int height) {
  cv::Mat page(height, width, CV_8UC1);
  cv::RNG rng(11);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      page.at<unsigned char>(y, x) =
          cv::saturate_cast<unsigned char>(128 + 100 * std::sin(x / 40.0) * std::cos(y / 60.0) + rng.gaussian(12));
  return page;
}

// The page as raster bytes: 8-bit gray (W) or 24-bit RGB.
std::vector<unsigned char> RasterBytes(const cv::Mat& gray, int bitsPerPixel) {
  std::vector<unsigned char> bytes(gray.data, gray.data + gray.total());
  if (bitsPerPixel == 8) return bytes;
  std::vector<unsigned char> rgb(bytes.size() * 3);
  for (size_t i = 0; i < bytes.size(); ++i) rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = bytes[i];
  return rgb;
}

// A raster header for the page at 203 dpi, one copy.
cups_page_header2_t PageHeader(int width, int height, int bitsPerPixel) {
  cups_page_header2_t header;
  std::memset(&header, 0, sizeof(header));
  header.HWResolution[0] = header.HWResolution[1] = 203;
  header.NumCopies = 1;
  header.cupsWidth = static_cast<unsigned>(width);
  header.cupsHeight = static_cast<unsigned>(height);
  header.cupsBitsPerPixel = static_cast<unsigned>(bitsPerPixel);
  header.cupsBitsPerColor = 8;
  header.cupsNumColors = bitsPerPixel / 8;
  header.cupsColorOrder = CUPS_ORDER_CHUNKED;
  header.cupsColorSpace = bitsPerPixel == 8 ? CUPS_CSPACE_W : CUPS_CSPACE_RGB;
  header.cupsBytesPerLine = static_cast<unsigned>(width * bitsPerPixel / 8);
  return header;
}

// The halftoning of a conversion: the library's selector, or content-aware.
constexpr int kContentAware = -1;

// One whole page conversion per iteration, commands written to /dev/null.
void ConvertPage(benchmark::State& state, int width, int height, int bitsPerPixel, int commandMode, int imageSelected,
                 cv::Mat (*draw)(int, int) = PrintedPage) {
  std::vector<unsigned char> raster = RasterBytes(draw(width, height), bitsPerPixel);
  const cups_page_header2_t header = PageHeader(width, height, bitsPerPixel);
  OEMDEV settings;
  std::memset(&settings, 0, sizeof(settings));
  settings.iCommandMode = commandMode;
  settings.dwImageSelected = imageSelected == kContentAware ? 13 : imageSelected;
  settings.iContentAware = imageSelected == kContentAware ? 1 : 0;
  settings.iPaperType = commandMode == 1 ? 1 : 0;
  DiscardStdout discard;
  for (auto _ : state) {
    int result = SendOnePage_RGB_CV(reinterpret_cast<char*>(raster.data()), raster.size(), header, settings);
    benchmark::DoNotOptimize(result);
  }
  state.SetItemsProcessed(state.iterations() * width * height);
}

// The floor: colour to gray (for RGB pages), the 7 x 7 Gaussian adaptive
// threshold, Otsu's threshold and their minimum, nothing else.
void ThresholdFloor(benchmark::State& state, int width, int height, int bitsPerPixel) {
  std::vector<unsigned char> raster = RasterBytes(PrintedPage(width, height), bitsPerPixel);
  const cv::Mat page(height, width, bitsPerPixel == 8 ? CV_8UC1 : CV_8UC3, raster.data());
  for (auto _ : state) {
    // Fresh images every time, as a page conversion has them.
    cv::Mat gray, adaptive, otsu, binary;
    if (bitsPerPixel == 8)
      gray = page;
    else
      cv::cvtColor(page, gray, cv::COLOR_BGR2GRAY);
    cv::adaptiveThreshold(gray, adaptive, 255, cv::ADAPTIVE_THRESH_GAUSSIAN_C, cv::THRESH_BINARY, 7, 3.0);
    cv::threshold(gray, otsu, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    cv::min(adaptive, otsu, binary);
    benchmark::DoNotOptimize(binary.data);
  }
  state.SetItemsProcessed(state.iterations() * width * height);
}

void BM_FloorReceiptRgb(benchmark::State& s) { ThresholdFloor(s, kReceiptWidth, kReceiptHeight, 24); }
void BM_FloorReceiptGray(benchmark::State& s) { ThresholdFloor(s, kReceiptWidth, kReceiptHeight, 8); }
void BM_FloorLabelRgb(benchmark::State& s) { ThresholdFloor(s, kLabelWidth, kLabelHeight, 24); }

void BM_ReceiptRgbThreshold(benchmark::State& s) { ConvertPage(s, kReceiptWidth, kReceiptHeight, 24, 2, 3); }
void BM_ReceiptRgbDiffusion(benchmark::State& s) { ConvertPage(s, kReceiptWidth, kReceiptHeight, 24, 2, 13); }
void BM_ReceiptGrayThreshold(benchmark::State& s) { ConvertPage(s, kReceiptWidth, kReceiptHeight, 8, 2, 3); }
void BM_ReceiptGrayDiffusion(benchmark::State& s) { ConvertPage(s, kReceiptWidth, kReceiptHeight, 8, 2, 13); }
void BM_ReceiptGrayContentAware(benchmark::State& s) {
  ConvertPage(s, kReceiptWidth, kReceiptHeight, 8, 2, kContentAware);
}
void BM_ReceiptRgbContentAware(benchmark::State& s) {
  ConvertPage(s, kReceiptWidth, kReceiptHeight, 24, 2, kContentAware);
}
void BM_PhotoReceiptGrayDiffusion(benchmark::State& s) {
  ConvertPage(s, kReceiptWidth, kReceiptHeight, 8, 2, 13, PhotoPage);
}
void BM_PhotoReceiptGrayContentAware(benchmark::State& s) {
  ConvertPage(s, kReceiptWidth, kReceiptHeight, 8, 2, kContentAware, PhotoPage);
}
void BM_LabelTsplThreshold(benchmark::State& s) { ConvertPage(s, kLabelWidth, kLabelHeight, 24, 1, 3); }
void BM_LabelTsplDiffusion(benchmark::State& s) { ConvertPage(s, kLabelWidth, kLabelHeight, 24, 1, 13); }
void BM_LabelTsplContentAware(benchmark::State& s) { ConvertPage(s, kLabelWidth, kLabelHeight, 24, 1, kContentAware); }

}  // namespace

BENCHMARK(BM_FloorReceiptRgb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorReceiptGray)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorLabelRgb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReceiptRgbThreshold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReceiptRgbDiffusion)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReceiptGrayThreshold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReceiptGrayDiffusion)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReceiptGrayContentAware)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReceiptRgbContentAware)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhotoReceiptGrayDiffusion)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhotoReceiptGrayContentAware)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LabelTsplThreshold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LabelTsplDiffusion)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LabelTsplContentAware)->Unit(benchmark::kMillisecond);
