// Bringing an accepted page's pixels into the layout the image library's
// intake reads.
#include "page_pixels.h"

#include <cstdint>
#include <cstring>

#include "page_validator.h"

namespace {

// Gray rows: 1-bit packed (most significant bit leftmost) to one byte per pixel.
void UnpackBits(const ThermalPageDesc& page, const unsigned char* raster, unsigned char* out, bool setBitIsWhite) {
  const unsigned char set = setBitIsWhite ? 255 : 0;
  const unsigned char clear = setBitIsWhite ? 0 : 255;
  unsigned char table[256][8];
  for (int byte = 0; byte < 256; byte++)
    for (int bit = 0; bit < 8; bit++) table[byte][bit] = (byte & (0x80 >> bit)) ? set : clear;

  const unsigned width = page.width;
  for (unsigned y = 0; y < page.height; y++) {
    const unsigned char* row = raster + static_cast<size_t>(y) * page.bytesPerLine;
    unsigned char* dst = out + static_cast<size_t>(y) * width;
    unsigned x = 0;
    for (; x + 8 <= width; x += 8) memcpy(dst + x, table[row[x / 8]], 8);
    if (x < width) memcpy(dst + x, table[row[x / 8]], width - x);
  }
}

// Keeps the high byte of every native-order 16-bit sample, optionally inverted.
void HighBytes(const unsigned char* raster, size_t samples, unsigned char* out, bool invert) {
  for (size_t i = 0; i < samples; i++) {
    uint16_t sample;
    memcpy(&sample, raster + 2 * i, 2);
    unsigned char high = static_cast<unsigned char>(sample >> 8);
    out[i] = invert ? static_cast<unsigned char>(255 - high) : high;
  }
}

}  // namespace

// Shares the buffer when it already is the intake's layout, else converts into storage.
bool ThermalPrepareLibraryPage(const ThermalPageDesc& desc, unsigned char* page, size_t size, ThermalLibraryPage& out) {
  char reason[256];
  if (!ThermalCheckPageFormat(&desc, reason, sizeof(reason))) return false;
  const size_t pixels = static_cast<size_t>(desc.width) * desc.height;
  if (static_cast<uint64_t>(desc.bytesPerLine) * desc.height > size) return false;

  const bool black = desc.colorSpace == THERMAL_CSPACE_K;  // 0 is white
  const unsigned bpc = desc.bitsPerColor;
  const unsigned samples = ThermalSamplesPerPixel(desc.colorSpace);
  out.bitsPerPixel = samples == 1 ? 8 : static_cast<int>(samples * 8);

  if (!ThermalPageNeedsConversion(&desc)) {  // already the intake's layout
    out.data = page;
    out.size = size;
    return true;
  }

  out.storage.resize(pixels * samples);
  if (bpc == 1)
    UnpackBits(desc, page, out.storage.data(), !black);
  else if (bpc == 16)
    HighBytes(page, pixels * samples, out.storage.data(), black);
  else  // 8-bit K
    for (size_t i = 0; i < pixels; i++) out.storage[i] = static_cast<unsigned char>(255 - page[i]);
  out.data = out.storage.data();
  out.size = out.storage.size();
  return true;
}
