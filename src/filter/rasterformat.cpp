// CUPS raster page headers in the printing core's terms, the buffered reader,
// and the stream's pages for the job loop.
#include "rasterformat.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

// Copies the header's sizes, format, resolution and copies.
ThermalPageDesc PageDescFromHeader(const cups_page_header2_t* header) {
  ThermalPageDesc page = {};
  if (!header) return page;
  page.width = header->cupsWidth;
  page.height = header->cupsHeight;
  page.bitsPerPixel = header->cupsBitsPerPixel;
  page.bitsPerColor = header->cupsBitsPerColor;
  page.bytesPerLine = header->cupsBytesPerLine;
  // A header read from a file may hold any number in these enumerations.
  static_assert(sizeof(header->cupsColorSpace) == sizeof(page.colorSpace), "colour space is 32 bits");
  static_assert(sizeof(header->cupsColorOrder) == sizeof(page.colorOrder), "colour order is 32 bits");
  memcpy(&page.colorSpace, &header->cupsColorSpace, sizeof(page.colorSpace));
  memcpy(&page.colorOrder, &header->cupsColorOrder, sizeof(page.colorOrder));
  page.resolutionX = header->HWResolution[0];
  page.resolutionY = header->HWResolution[1];
  page.copies = header->NumCopies;
  return page;
}

namespace {

// read() as libcups's own descriptor reader does it: retried when a signal
// or a non-blocking descriptor interrupts it.
ssize_t ReadRetrying(int fd, unsigned char* buffer, size_t bytes) {
  ssize_t count;
  while ((count = read(fd, buffer, bytes)) < 0)
    if (errno != EINTR && errno != EAGAIN) return -1;
  return count;
}

// libcups's read callback: buffered bytes first; a request as large as the
// buffer goes straight to the caller. Returns what one read gave, as a
// descriptor read would: libcups asks again for the rest, and 0 is the end.
ssize_t ReadBuffered(void* context, unsigned char* out, size_t bytes) {
  ThermalRasterInput* input = static_cast<ThermalRasterInput*>(context);
  if (input->start == input->end) {
    if (bytes >= sizeof(input->buffer)) return ReadRetrying(input->fd, out, bytes);
    const ssize_t count = ReadRetrying(input->fd, input->buffer, sizeof(input->buffer));
    if (count <= 0) return count;
    input->start = 0;
    input->end = static_cast<size_t>(count);
  }
  const size_t available = input->end - input->start;
  const size_t taken = bytes < available ? bytes : available;
  memcpy(out, input->buffer + input->start, taken);
  input->start += taken;
  return static_cast<ssize_t>(taken);
}

}  // namespace

// The stream through the input's buffer.
cups_raster_t* OpenBufferedRaster(ThermalRasterInput* input) {
  if (!input) return nullptr;
  input->start = input->end = 0;
  return cupsRasterOpenIO(ReadBuffered, input, CUPS_RASTER_READ);
}

// libcups also refuses headers it finds inconsistent: they end the pages as
// the stream's end does.
bool RasterPageSource::NextPage(ThermalPageDesc* page) {
  if (!raster_ || !cupsRasterReadHeader2(raster_, &header_)) return false;
  *page = PageDescFromHeader(&header_);
  return true;
}

// The next line of the page, as libcups unpacks it.
bool RasterPageSource::ReadLine(unsigned char* line, size_t bytes) {
  return raster_ && cupsRasterReadPixels(raster_, line, static_cast<unsigned>(bytes)) != 0;
}
