// Writes CUPS raster streams with libcups' own writer.
#include "raster_writer.h"

#include <cstring>

namespace thermaltest {

// Header for a plain chunky page; the colour space follows the bit depth.
cups_page_header2_t MakePageHeader(unsigned width, unsigned height, unsigned bitsPerPixel, unsigned copies,
                                   unsigned dpi) {
  cups_page_header2_t header;
  std::memset(&header, 0, sizeof(header));
  header.HWResolution[0] = dpi;
  header.HWResolution[1] = dpi;
  header.NumCopies = copies;
  header.PageSize[0] = width * 72 / dpi;
  header.PageSize[1] = height * 72 / dpi;
  header.cupsWidth = width;
  header.cupsHeight = height;
  header.cupsBitsPerPixel = bitsPerPixel;
  header.cupsColorOrder = CUPS_ORDER_CHUNKED;
  header.cupsNumColors = bitsPerPixel >= 24 ? bitsPerPixel / 8 : 1;
  header.cupsBitsPerColor = bitsPerPixel >= 24 ? 8 : bitsPerPixel;
  header.cupsColorSpace = bitsPerPixel == 24   ? CUPS_CSPACE_RGB
                          : bitsPerPixel == 32 ? CUPS_CSPACE_RGBA
                          : bitsPerPixel == 1  ? CUPS_CSPACE_K
                                               : CUPS_CSPACE_SW;
  header.cupsBytesPerLine = (width * bitsPerPixel + 7) / 8;
  return header;
}

// A page whose every byte is fill.
RasterPage MakeFilledPage(const cups_page_header2_t& header, unsigned char fill) {
  RasterPage page{header, {}};
  page.pixels.assign(static_cast<size_t>(header.cupsBytesPerLine) * header.cupsHeight, fill);
  return page;
}

// Collects the writer's bytes in memory.
RasterWriter::RasterWriter() { raster_ = cupsRasterOpenIO(CollectBytes, this, CUPS_RASTER_WRITE); }

// Writes the stream to fd.
RasterWriter::RasterWriter(int fd) { raster_ = cupsRasterOpen(fd, CUPS_RASTER_WRITE); }

// Ends the stream if still open.
RasterWriter::~RasterWriter() { Close(); }

// libcups output callback: appends to bytes_.
ssize_t RasterWriter::CollectBytes(void* context, unsigned char* buffer, size_t length) {
  static_cast<RasterWriter*>(context)->bytes_.append(reinterpret_cast<char*>(buffer), length);
  return static_cast<ssize_t>(length);
}

// Starts a page.
bool RasterWriter::WriteHeader(const cups_page_header2_t& header) {
  if (!raster_) return false;
  cups_page_header2_t copy = header;
  return cupsRasterWriteHeader2(raster_, &copy) != 0;
}

// Writes pixel bytes of the current page.
bool RasterWriter::WritePixels(const unsigned char* pixels, size_t length) {
  if (!raster_) return false;
  if (length == 0) return true;
  return cupsRasterWritePixels(raster_, const_cast<unsigned char*>(pixels), static_cast<unsigned>(length)) == length;
}

// Writes a header and the page's pixels.
bool RasterWriter::WritePage(const RasterPage& page) {
  return WriteHeader(page.header) && WritePixels(page.pixels.data(), page.pixels.size());
}

// Hands out the bytes collected so far.
std::string RasterWriter::TakeBytes() {
  std::string taken;
  taken.swap(bytes_);
  return taken;
}

// Ends the stream.
void RasterWriter::Close() {
  if (raster_) cupsRasterClose(raster_);
  raster_ = nullptr;
}

// The stream of all pages, in memory.
std::string RasterStream(const std::vector<RasterPage>& pages) {
  RasterWriter writer;
  for (const RasterPage& page : pages) writer.WritePage(page);
  writer.Close();
  return writer.bytes();
}

}  // namespace thermaltest
