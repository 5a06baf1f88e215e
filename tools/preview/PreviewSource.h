// The pages a printed stream was made from, for checking the print against
// them: a PNG, JPEG or PGM picture (one page) or a CUPS raster stream (page
// after page), each page read as 8-bit gray, 0 black, 255 paper. Every size
// a file claims is checked before anything is allocated from it.
#pragma once

#include <string>
#include <vector>

#include <cups/raster.h>
#include <opencv2/core.hpp>

struct ThermalRasterInput;

namespace thermalpreview {

// Source files larger than this (pictures are read whole) are refused.
constexpr long long kMaxSourceFileBytes = 256LL << 20;

class SourcePages {
 public:
  SourcePages() = default;
  ~SourcePages();
  SourcePages(const SourcePages&) = delete;
  SourcePages& operator=(const SourcePages&) = delete;

  // Opens a source file; false with a one-line reason when it cannot be read
  // or is none of the formats above.
  bool Open(const std::string& path, std::string& error);
  // Reads the next page into gray. False at the end of the file (error
  // empty) or when the page cannot be read (error says why).
  bool Next(cv::Mat& gray, std::string& error);
  // The resolution across of the last raster page read; 0 for a picture.
  int resolution() const { return resolution_; }

 private:
  // Reads the next page of the raster stream.
  bool NextRasterPage(cv::Mat& gray, std::string& error);

  std::vector<unsigned char> picture_;  // the picture file's bytes, until it is read
  bool isPicture_ = false;
  int fd_ = -1;
  ThermalRasterInput* input_ = nullptr;  // the raster stream's read buffer
  cups_raster_t* raster_ = nullptr;
  int pagesRead_ = 0;
  int resolution_ = 0;
};

}  // namespace thermalpreview
