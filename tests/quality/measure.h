// Measurements of a printed page against its source raster: the share of
// its codes that still decode, how far its continuous-tone regions are from
// the source as the eye sees them (both blurred), and how well OCR reads its
// text; and the goals the content-aware mode is held to.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "corpus.h"

namespace thermalquality {

// The first page of a CUPS raster file as gray (255 white) and its
// resolution across; on failure returns false and says why in error.
bool ReadRasterPage(const std::string& path, cv::Mat& gray, int& dpi, std::string& error);

// The pixels of a region page that carry the region's gray (255 in, 0 out).
cv::Mat RegionMask(const cv::Mat& regionPage, int gray);

// Mean absolute difference in gray levels between source and printed, both
// blurred by a Gaussian of sigma dots, over the mask's pixels; NaN for an
// empty mask.
double ToneDifference(const cv::Mat& source, const cv::Mat& printed, const cv::Mat& mask, double sigma = 1.5);

// Tesseract (English, a block of lines), started once for many regions.
class TextReader {
 public:
  TextReader();
  ~TextReader();
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  // False when Tesseract or its English data is missing.
  bool Ready() const;
  // The text read from a crop of a page of dots printed at dpi.
  std::string Read(const cv::Mat& gray, int dpi);

 private:
  struct Engine;
  std::unique_ptr<Engine> engine_;
};

// What one mode's print scored on a page.
struct Scores {
  int codes = 0;  // codes whose known data decoded
  int codesTotal = 0;
  std::vector<bool> decoded;      // per code region, in layout order
  std::vector<std::string> read;  // per text region, what OCR read
  double tone = 0;                // ToneDifference over the tone regions, NaN without
  double text = 0;                // character accuracy over all text regions:
                                  // 1 - edit distance / length, summed over
                                  // them, on their words joined by one space
};

// Measures a print (one pixel per dot, aligned at the top-left corner with
// the source raster) against the source and region rasters of its page.
Scores Measure(const Layout& layout, const cv::Mat& source, const cv::Mat& regionPage, const cv::Mat& printed, int dpi,
               TextReader& reader);

// The goals of the content-aware mode ("auto") against the other two.
struct Goals {
  bool codes = false;  // auto decodes every code threshold decodes
  bool tone = false;   // auto's tone difference within 5 % of diffusion's
  bool text = false;   // auto reads at least as well as threshold
  bool All() const { return codes && tone && text; }
};
Goals CheckGoals(const Scores& threshold, const Scores& diffusion, const Scores& automatic);

}  // namespace thermalquality
