// Fuzz target: the preview decoder on any printer byte stream.
//
// Input: the bytes a printer would receive.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "ThermalPreview.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const thermalpreview::Preview preview = thermalpreview::Decode(data, size);
  // The decoder's bounds hold for every page it draws.
  long long total = 0;
  for (const thermalpreview::Page& page : preview.pages) {
    const long long pixels = static_cast<long long>(page.image.cols) * page.image.rows;
    if (page.image.cols > thermalpreview::kMaxPageSide || page.image.rows > thermalpreview::kMaxPageSide ||
        pixels > thermalpreview::kMaxPagePixels)
      abort();
    total += pixels;
  }
  if (total > thermalpreview::kMaxTotalPixels) abort();
  thermalpreview::Listing(preview);
  return 0;
}
