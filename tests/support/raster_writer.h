// Writes CUPS raster streams with libcups' own writer, for feeding the filter.
#pragma once

#include <cups/raster.h>

#include <string>
#include <vector>

namespace thermaltest {

// A page header for width x height pixels of bitsPerPixel bits (1, 8 gray;
// 24 RGB; 32 RGBA/CMYK-sized) at dpi, with consistent bytes per line.
cups_page_header2_t MakePageHeader(unsigned width, unsigned height, unsigned bitsPerPixel = 24, unsigned copies = 1,
                                   unsigned dpi = 203);

// One page: its header and its pixel lines, one after the other. Pixels may
// be shorter than the header says (the stream then ends mid-page).
struct RasterPage {
  cups_page_header2_t header;
  std::vector<unsigned char> pixels;
};

// A page of the given header whose pixels are all `fill`.
RasterPage MakeFilledPage(const cups_page_header2_t& header, unsigned char fill = 0xFF);

// Writes raster streams page by page, into memory or onto a file descriptor.
class RasterWriter {
 public:
  RasterWriter();                 // collects the stream in memory; see bytes()
  explicit RasterWriter(int fd);  // writes the stream to fd (not closed)
  ~RasterWriter();
  RasterWriter(const RasterWriter&) = delete;
  RasterWriter& operator=(const RasterWriter&) = delete;

  bool WriteHeader(const cups_page_header2_t& header);
  bool WritePixels(const unsigned char* pixels, size_t length);
  bool WritePage(const RasterPage& page);
  void Close();  // ends the stream; further writes fail
  const std::string& bytes() const { return bytes_; }
  // Returns the bytes collected since the last call and forgets them, for
  // feeding a stream to a process piece by piece.
  std::string TakeBytes();

 private:
  static ssize_t CollectBytes(void* context, unsigned char* buffer, size_t length);
  cups_raster_t* raster_ = nullptr;
  std::string bytes_;
};

// The complete stream of the given pages.
std::string RasterStream(const std::vector<RasterPage>& pages);

}  // namespace thermaltest
