// Measurements of printed pages (see measure.h).
#include "measure.h"

#include <tesseract/baseapi.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include <opencv2/imgproc.hpp>

#include "BarcodeCheck.h"
#include "PreviewSource.h"

namespace thermalquality {

namespace {

// How far a region page's gray may stray from the gray it was drawn with.
constexpr int kRegionTolerance = 3;
// The tone goal: auto's difference at most this many times diffusion's.
constexpr double kToneAllowance = 1.05;

// The words of a text joined by single spaces.
std::string Words(const std::string& text) {
  std::istringstream in(text);
  std::string joined;
  for (std::string word; in >> word;) joined += (joined.empty() ? "" : " ") + word;
  return joined;
}

// Levenshtein distance between two byte strings.
size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<size_t> previous(b.size() + 1), current(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) previous[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    for (size_t j = 1; j <= b.size(); ++j)
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (a[i - 1] != b[j - 1])});
    std::swap(previous, current);
  }
  return previous[b.size()];
}

// The print cut or padded with paper to the source's size, both from the
// top-left corner: the filter keeps the raster's geometry, and a label's
// print may be a few dots larger (whole bytes, whole millimetres).
cv::Mat AlignedPrint(const cv::Mat& printed, const cv::Size& size) {
  cv::Mat aligned(size, CV_8UC1, cv::Scalar(255));
  const cv::Rect common(0, 0, std::min(size.width, printed.cols), std::min(size.height, printed.rows));
  printed(common).copyTo(aligned(common));
  return aligned;
}

}  // namespace

// Through thermal-preview's reader of source pages, which checks the
// header before it allocates anything.
bool ReadRasterPage(const std::string& path, cv::Mat& gray, int& dpi, std::string& error) {
  thermalpreview::SourcePages pages;
  if (!pages.Open(path, error) || !pages.Next(gray, error) || pages.resolution() <= 0) {
    error = path + ": " + (error.empty() ? "no raster page" : error);
    return false;
  }
  dpi = pages.resolution();
  return true;
}

cv::Mat RegionMask(const cv::Mat& regionPage, int gray) {
  cv::Mat mask;
  cv::inRange(regionPage, cv::Scalar(gray - kRegionTolerance), cv::Scalar(gray + kRegionTolerance), mask);
  return mask;
}

double ToneDifference(const cv::Mat& source, const cv::Mat& printed, const cv::Mat& mask, double sigma) {
  if (cv::countNonZero(mask) == 0) return std::numeric_limits<double>::quiet_NaN();
  cv::Mat a, b, difference;
  cv::GaussianBlur(source, a, cv::Size(), sigma, sigma, cv::BORDER_REPLICATE);
  cv::GaussianBlur(AlignedPrint(printed, source.size()), b, cv::Size(), sigma, sigma, cv::BORDER_REPLICATE);
  a.convertTo(a, CV_32F);
  b.convertTo(b, CV_32F);
  cv::absdiff(a, b, difference);
  return cv::mean(difference, mask)[0];
}

struct TextReader::Engine {
  tesseract::TessBaseAPI api;
  bool ready = false;
};

TextReader::TextReader() : engine_(new Engine) {
  if (engine_->api.Init(nullptr, "eng") != 0) return;
  engine_->api.SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
  engine_->api.SetVariable("debug_file", "/dev/null");
  engine_->ready = true;
}

TextReader::~TextReader() { engine_->api.End(); }

bool TextReader::Ready() const { return engine_->ready; }

std::string TextReader::Read(const cv::Mat& gray, int dpi) {
  if (!engine_->ready || gray.empty()) return "";
  // Tesseract reads best with letters some 30 pixels tall; small print at
  // 203 dpi has half that, so every print is enlarged alike to about 600 dpi.
  const int factor = std::max(1, static_cast<int>(std::lround(600.0 / std::max(dpi, 1))));
  cv::Mat large;
  cv::resize(gray, large, cv::Size(), factor, factor, cv::INTER_CUBIC);
  engine_->api.SetImage(large.data, large.cols, large.rows, 1, static_cast<int>(large.step));
  engine_->api.SetSourceResolution(dpi * factor);
  std::unique_ptr<char[]> text(engine_->api.GetUTF8Text());
  return text ? std::string(text.get()) : std::string();
}

Scores Measure(const Layout& layout, const cv::Mat& source, const cv::Mat& regionPage, const cv::Mat& printed, int dpi,
               TextReader& reader) {
  Scores scores;
  const cv::Mat print = AlignedPrint(printed, source.size());
  const std::vector<thermalbarcodes::Barcode> decoded = thermalbarcodes::FindBarcodes(print);
  cv::Mat tone(source.size(), CV_8UC1, cv::Scalar(0));
  size_t textErrors = 0, textLength = 0;
  for (const Region& region : Regions(layout)) {
    const cv::Mat mask = RegionMask(regionPage, region.gray);
    if (region.kind == RegionKind::Tone) {
      tone |= mask;
    } else if (region.kind == RegionKind::Code) {
      const bool found = std::any_of(decoded.begin(), decoded.end(),
                                     [&](const thermalbarcodes::Barcode& code) { return code.data == region.known; });
      scores.decoded.push_back(found);
      scores.codes += found;
      ++scores.codesTotal;
    } else {
      const std::string want = Words(region.known);
      const cv::Rect box = cv::boundingRect(mask);
      const std::string got = box.empty() ? "" : Words(reader.Read(print(box), dpi));
      scores.read.push_back(got);
      textErrors += std::min(EditDistance(want, got), want.size());
      textLength += want.size();
    }
  }
  scores.tone = ToneDifference(source, print, tone);
  scores.text = textLength ? 1.0 - static_cast<double>(textErrors) / textLength : 1.0;
  return scores;
}

Goals CheckGoals(const Scores& threshold, const Scores& diffusion, const Scores& automatic) {
  Goals goals;
  goals.codes = threshold.decoded.size() == automatic.decoded.size();
  for (size_t i = 0; goals.codes && i < threshold.decoded.size(); ++i)
    goals.codes = !threshold.decoded[i] || automatic.decoded[i];
  goals.tone = std::isnan(diffusion.tone) || automatic.tone <= kToneAllowance * diffusion.tone;
  goals.text = automatic.text >= threshold.text;
  return goals;
}

}  // namespace thermalquality
