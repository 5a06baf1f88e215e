// CUPS raster page headers in the printing core's terms, the buffered
// reader of a raster stream, and the stream's pages as the job loop pulls
// them.
#pragma once

#include <stddef.h>

#include "cupsppd.h"
#include "page_desc.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The page description of a CUPS page header. Colour space and order are
   carried over as plain integers, so that a corrupt header's values are
   refused by the validator, never loaded as enumerators they are not. */
ThermalPageDesc PageDescFromHeader(const cups_page_header2_t* header);

/* A raster stream read from a descriptor through a buffer of its own.
   libcups asks its reader for one line at a time, which on an uncompressed
   stream is one system call a line (4000 for a receipt); this reader hands
   out buffered bytes instead. Fill in fd and set the rest to zero. */
typedef struct ThermalRasterInput {
  int fd;
  size_t start, end; /* unread bytes: buffer[start..end) */
  unsigned char buffer[64 * 1024];
} ThermalRasterInput;

/* cupsRasterOpen for reading, through input's buffer; input must outlive the
   stream. */
cups_raster_t* OpenBufferedRaster(ThermalRasterInput* input);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include "job_loop.h"

/* The pages of a raster stream for the job loop: each header, then its
   lines, read with libcups. A null stream holds no pages. */
class RasterPageSource : public ThermalPageSource {
 public:
  explicit RasterPageSource(cups_raster_t* raster) : raster_(raster) {}
  bool NextPage(ThermalPageDesc* page) override;
  bool ReadLine(unsigned char* line, size_t bytes) override;
  /* The header of the page NextPage gave last. */
  const cups_page_header2_t& header() const { return header_; }

 private:
  cups_raster_t* raster_;
  cups_page_header2_t header_ = {};
};
#endif
