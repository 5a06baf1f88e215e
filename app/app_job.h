// The driver's job without PAPPL: its page path and the head's columns of
// a page. PAPPL pushes the lines of a page as wide as the media into the
// core's job loop, whose page reader keeps the columns under the print head
// and, at the end of the page, converts them, exactly as it does the CUPS
// filter's pages.
#pragma once

#include <cstdint>
#include <string>

#include "barcode_warning.h"
#include "media_sizes.h"
#include "job_loop.h"
#include "thermal_core.h"

// The columns of a media-wide line that lie under the print head.
struct AppHeadCrop {
  unsigned left = 0;   // first column kept
  unsigned width = 0;  // columns kept
};

// The head's columns on a line of pageWidth pixels: the media's left margin
// (hundredths of millimetres) rounded to dots, then at most headDots.
AppHeadCrop AppHeadCropFor(unsigned pageWidth, int leftMargin, int dpi, unsigned headDots);

// A page as it arrives from PAPPL.
struct AppPageLayout {
  unsigned width = 0;                      // pixels per line delivered
  unsigned height = 0;                     // lines
  unsigned bitsPerPixel = 8;               // 8 gray, or 1 (packed, set bit black)
  int32_t colorSpace = THERMAL_CSPACE_SW;  // of 8-bit gray lines
  unsigned dpiX = 203, dpiY = 203;
  // The 8-bit lines may really be 1-bit black lines packed into their first
  // bytes: PAPPL hands a black_1 client's lines over unchanged under its own
  // 8-bit header. Such lines are white (0xFF) beyond their bits; when every
  // line of the page is, the page is read as packed bits.
  bool maybePacked = false;
  // A page beyond this size at its resolution is refused: PAPPL 1.3.1
  // hands a client's raster header over as it is, so 100000 x 100000 dots,
  // or a few hundred dots at 1 dpi, would print a label metres long.
  AppMediaSize largestMedia = AppLargestMedia();
};

// A job as the driver runs it: the core's job loop with pushed pages, the
// driver's own checks of a page before it, everything written to one sink.
// PAPPL's job callbacks call these in order; tests and benchmarks call them
// the same way without a server.
class AppJob {
 public:
  AppJob(const OEMDEV& settings, ThermalSink sink) : job_(settings, sink) {}
  // Document start.
  void Start() { job_.Start(); }
  // Page start: checks the page's size against the largest media and the
  // head's columns of the page for one copy, allocates them, then writes
  // the page framing; false with a reason (and nothing written) when the
  // page cannot be printed.
  bool StartPage(const AppPageLayout& layout, AppHeadCrop crop, std::string* error);
  // Keeps the head's columns of line y (lines beyond the page are ignored).
  void WriteLine(unsigned y, const unsigned char* line) { job_.PutLine(y, line); }
  // Page end: the page with its copies (checked against the limits now that
  // they are known), then the page framing; false with a reason when the
  // page failed (the framing is still written). With barcodes, the page's
  // printed dots are then checked for the codes of its source page (after
  // its bytes are written, so the check never changes them); without, the
  // core makes no pictures of the page.
  bool EndPage(unsigned copies, std::string* error, AppPageBarcodes* barcodes = nullptr);
  // Document end; not written once the printer has stopped taking data.
  void End() { job_.End(); }

  const OEMDEV& settings() const { return job_.settings(); }
  bool pageActive() const { return job_.pageActive(); }
  bool writeFailed() const { return job_.writeFailed(); }

 private:
  ThermalJob job_;
};
