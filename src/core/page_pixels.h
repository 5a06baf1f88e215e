// Bringing an accepted page's pixels into the layout the image library's
// intake reads.
#pragma once

#include <cstddef>
#include <vector>

#include "page_desc.h"

// A page in the layout of the image library's intake.
struct ThermalLibraryPage {
  unsigned char* data = nullptr;  // the raster buffer itself, or `storage`
  size_t size = 0;
  int bitsPerPixel = 0;  // 8 (gray), 24 (red, green, blue) or 32 (red, green, blue, alpha)
  std::vector<unsigned char> storage;
};

// Brings an accepted page (see ThermalCheckPageFormat) into the intake's
// layout, converting only where the raster layout differs. False for a format
// the validator refuses or a buffer shorter than the page.
bool ThermalPrepareLibraryPage(const ThermalPageDesc& desc, unsigned char* page, size_t size, ThermalLibraryPage& out);
