// Cost of the barcode check of a printed page beside the conversion of the
// same page: a 4 x 6 inch shipping label at 203 dpi (832 x 1218 dots) with a
// Code 128, a QR and an EAN-13 code, text and a photo, converted for a TSPL
// printer with the threshold and with error diffusion. The check reads the
// dots that conversion printed, as the printing core hands them to the
// printer application for each page; the full scan of both pages with
// zbar is shown beside it, and a label without codes, where only the survey
// of the source runs.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "BarcodeCheck.h"
#include "barcodes.h"
#include "page_memory.h"
#include "rasterformat.h"
#include "thermal_core.h"

namespace {

// The filter tunes the process at start-up; so does this one.
const bool kProcessTuned = (ThermalTuneProcess(), true);

constexpr int kLabelWidth = 832;
constexpr int kLabelHeight = 1218;
constexpr int kThreshold = 3;   // the conversion's image choice for a threshold
constexpr int kDiffusion = 13;  // and for error diffusion

// A photo-like picture: soft shapes of several grays with a little grain.
void DrawPhoto(cv::Mat& area) {
  cv::RNG rng(11);
  for (int y = 0; y < area.rows; ++y) {
    for (int x = 0; x < area.cols; ++x) {
      double shade = 150 + 60 * std::sin(x / 37.0) * std::cos(y / 23.0) -
                     50 * std::exp(-((x - 300) * (x - 300) + (y - 90) * (y - 90)) / 4000.0);
      area.at<unsigned char>(y, x) = cv::saturate_cast<unsigned char>(shade + rng.gaussian(6));
    }
  }
}

// The label in gray: address text, the three codes and a product photo; or
// the same without the codes.
cv::Mat Label(bool withCodes) {
  cv::Mat page(kLabelHeight, kLabelWidth, CV_8UC1, cv::Scalar(255));
  const char* lines[] = {"FROM: ACME WAREHOUSE", "1200 INDUSTRIAL PKWY", "SHIP TO: J. SMITH", "42 HIGH STREET",
                         "SPRINGFIELD 12345"};
  for (int i = 0; i < 5; ++i)
    cv::putText(page, lines[i], cv::Point(24, 50 + 42 * i), cv::FONT_HERSHEY_SIMPLEX, i == 2 ? 1.2 : 0.9, 0, 2);
  cv::rectangle(page, cv::Rect(8, 8, kLabelWidth - 16, kLabelHeight - 16), 0, 3);
  if (withCodes) {
    thermaltest::DrawCode128(page, "1Z999AA10123456784", 40, 280, 3, 160);
    thermaltest::DrawQr(page, "https://example.com/track?id=1Z999AA10123456784", 520, 500, 4);
    thermaltest::DrawEan13(page, "4006381333931", 40, 540, 2.5, 120);
  }
  cv::Mat photo = page(cv::Rect(40, 760, 752, 400));
  DrawPhoto(photo);
  return page;
}

// A raster header for the label as 24-bit RGB at 203 dpi, one copy.
cups_page_header2_t LabelHeader() {
  cups_page_header2_t header;
  std::memset(&header, 0, sizeof(header));
  header.HWResolution[0] = header.HWResolution[1] = 203;
  header.NumCopies = 1;
  header.cupsWidth = kLabelWidth;
  header.cupsHeight = kLabelHeight;
  header.cupsBitsPerPixel = 24;
  header.cupsBitsPerColor = 8;
  header.cupsNumColors = 3;
  header.cupsColorOrder = CUPS_ORDER_CHUNKED;
  header.cupsColorSpace = CUPS_CSPACE_RGB;
  header.cupsBytesPerLine = kLabelWidth * 3;
  return header;
}

// Settings of a TSPL label printer converting with the given image choice.
OEMDEV LabelSettings(int imageSelected) {
  OEMDEV settings;
  std::memset(&settings, 0, sizeof(settings));
  settings.iCommandMode = 1;
  settings.iPaperType = 1;
  settings.dwImageSelected = imageSelected;
  return settings;
}

// The gray page as RGB raster bytes.
std::vector<unsigned char> RgbBytes(const cv::Mat& gray) {
  std::vector<unsigned char> rgb(gray.total() * 3);
  for (size_t i = 0; i < gray.total(); ++i) rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = gray.data[i];
  return rgb;
}

// One conversion of the label by the printing core, its printer bytes kept
// in memory; with images, also the pictures the application checks.
void ConvertLabel(std::vector<unsigned char>& rgb, int imageSelected, std::string& bytes,
                  ThermalPageImages* images = nullptr) {
  const cups_page_header2_t header = LabelHeader();
  bytes.clear();
  ThermalSink sink = ThermalStringSink(&bytes);
  std::string error;
  if (ThermalConvertPage(PageDescFromHeader(&header), rgb.data(), rgb.size(), LabelSettings(imageSelected), &sink,
                         &error, images) != 0)
    throw std::runtime_error(error);
}

// The dots the conversion prints for the page, as the core hands them to
// the application's check.
cv::Mat PrintedDots(const cv::Mat& gray, int imageSelected) {
  std::vector<unsigned char> rgb = RgbBytes(gray);
  std::string bytes;
  ThermalPageImages images;
  ConvertLabel(rgb, imageSelected, bytes, &images);
  if (images.printed.empty()) throw std::runtime_error("the conversion printed no page");
  return cv::Mat(static_cast<int>(images.printedHeight), static_cast<int>(images.printedWidth), CV_8UC1,
                 images.printed.data())
      .clone();
}

// One page conversion per iteration.
void Convert(benchmark::State& state, int imageSelected) {
  std::vector<unsigned char> rgb = RgbBytes(Label(true));
  std::string bytes;
  for (auto _ : state) {
    ConvertLabel(rgb, imageSelected, bytes);
    benchmark::DoNotOptimize(bytes.data());
  }
}

// The per-page check of the printed dots against the source page.
void Check(benchmark::State& state, int imageSelected, bool withCodes) {
  cv::Mat source = Label(withCodes);
  cv::Mat printed = PrintedDots(source, imageSelected);
  size_t lost = 0, found = 0;
  for (auto _ : state) {
    thermalbarcodes::PageCheck check = thermalbarcodes::CheckPrintedPage(source, printed);
    lost = check.lost.size();
    found = check.source.size();
    benchmark::DoNotOptimize(check);
  }
  state.counters["codes"] = static_cast<double>(found);
  state.counters["lost"] = static_cast<double>(lost);
}

// The same answer from a full zbar scan of both pages.
void FullScans(benchmark::State& state, int imageSelected) {
  cv::Mat source = Label(true);
  cv::Mat printed = PrintedDots(source, imageSelected);
  size_t lost = 0;
  for (auto _ : state) {
    lost = thermalbarcodes::LostBarcodes(thermalbarcodes::FindBarcodes(source), thermalbarcodes::FindBarcodes(printed))
               .size();
    benchmark::DoNotOptimize(lost);
  }
  state.counters["lost"] = static_cast<double>(lost);
}

void BM_ConvertLabelThreshold(benchmark::State& s) { Convert(s, kThreshold); }
void BM_ConvertLabelDiffusion(benchmark::State& s) { Convert(s, kDiffusion); }
void BM_CheckLabelThreshold(benchmark::State& s) { Check(s, kThreshold, true); }
void BM_CheckLabelDiffusion(benchmark::State& s) { Check(s, kDiffusion, true); }
void BM_CheckLabelWithoutCodes(benchmark::State& s) { Check(s, kDiffusion, false); }
void BM_FullScansLabelThreshold(benchmark::State& s) { FullScans(s, kThreshold); }
void BM_FullScansLabelDiffusion(benchmark::State& s) { FullScans(s, kDiffusion); }

}  // namespace

BENCHMARK(BM_ConvertLabelThreshold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertLabelDiffusion)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckLabelThreshold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckLabelDiffusion)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckLabelWithoutCodes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullScansLabelThreshold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullScansLabelDiffusion)->Unit(benchmark::kMillisecond);
