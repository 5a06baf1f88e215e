// Page formats: which CUPS raster pages the filter accepts, and bringing them
// into the pixel layout the image library reads.
#pragma once

#include <cups/raster.h>
#include <stddef.h>
#include <stdint.h>

#include "settings.h"

#ifdef __cplusplus
#include <vector>
extern "C" {
#endif

// Largest number a 16-bit ESC/POS header field can carry.
#define THERMAL_MAX_HEADER_FIELD 65535

// Checks the pixel format and row size of a page header; 1 when the filter
// accepts it, else 0 with the reason in `reason`.
int CheckPageFormat(const cups_page_header2_t* header, char* reason, size_t reasonSize);

// Checks that a page, once scaled to equal resolutions, fits the raster
// command of the command family the settings choose; 1 when it does, else 0
// with the reason in `reason`.
int CheckPageFitsCommand(const cups_page_header2_t* header, const OEMDEV* settings, char* reason, size_t reasonSize);

// The same check for a processed page of width x height dots.
int ProcessedPageFitsCommand(uint64_t width, uint64_t height, const OEMDEV* settings, char* reason, size_t reasonSize);

#ifdef __cplusplus
}

// A page in the layout of the image library's intake.
struct LibraryPage {
  unsigned char* data = nullptr;  // the raster buffer itself, or `storage`
  size_t size = 0;
  int bitsPerPixel = 0;  // 8 (gray), 24 (red, green, blue) or 32 (red, green, blue, alpha)
  std::vector<unsigned char> storage;
};

// Brings an accepted page (see CheckPageFormat) into the intake's layout,
// converting only where the raster layout differs. False for a format that
// CheckPageFormat refuses or a buffer shorter than the page.
bool PrepareLibraryPage(const cups_page_header2_t& header, unsigned char* page, size_t size, LibraryPage& out);
#endif
