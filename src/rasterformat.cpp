// Page formats: which CUPS raster pages the filter accepts, and bringing them
// into the pixel layout the image library reads.
#include "rasterformat.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "filter.h"

namespace {

// Colour spaces whose one sample is a gray value, 0 black (W, SW) or 0 white (K).
bool IsGraySpace(cups_cspace_t space) {
  return space == CUPS_CSPACE_W || space == CUPS_CSPACE_SW || space == CUPS_CSPACE_K;
}

// Colour spaces of three samples in red, green, blue order.
bool IsRgbSpace(cups_cspace_t space) {
  return space == CUPS_CSPACE_RGB || space == CUPS_CSPACE_SRGB || space == CUPS_CSPACE_ADOBERGB;
}

// Samples per pixel of an accepted colour space, 0 for any other.
unsigned SamplesPerPixel(cups_cspace_t space) {
  if (IsGraySpace(space)) return 1;
  if (IsRgbSpace(space)) return 3;
  if (space == CUPS_CSPACE_RGBA) return 4;
  return 0;
}

// Row size in bytes of a page without padding, computed in 64 bits.
uint64_t PackedRowBytes(const cups_page_header2_t& header) {
  return (static_cast<uint64_t>(header.cupsWidth) * header.cupsBitsPerPixel + 7) / 8;
}

// Width or height after the library scales the page to equal resolutions.
uint64_t ScaledSize(unsigned size, unsigned fromResolution, unsigned toResolution) {
  if (fromResolution == toResolution || fromResolution == 0) return size;
  float factor = static_cast<float>(toResolution) / static_cast<float>(fromResolution);
  return static_cast<uint64_t>(std::nearbyint(static_cast<double>(size) * factor));
}

// Gray rows: 1-bit packed (most significant bit leftmost) to one byte per pixel.
void UnpackBits(const cups_page_header2_t& header, const unsigned char* page, unsigned char* out, bool setBitIsWhite) {
  const unsigned char set = setBitIsWhite ? 255 : 0;
  const unsigned char clear = setBitIsWhite ? 0 : 255;
  unsigned char table[256][8];
  for (int byte = 0; byte < 256; byte++)
    for (int bit = 0; bit < 8; bit++) table[byte][bit] = (byte & (0x80 >> bit)) ? set : clear;

  const unsigned width = header.cupsWidth;
  for (unsigned y = 0; y < header.cupsHeight; y++) {
    const unsigned char* row = page + static_cast<size_t>(y) * header.cupsBytesPerLine;
    unsigned char* dst = out + static_cast<size_t>(y) * width;
    unsigned x = 0;
    for (; x + 8 <= width; x += 8) memcpy(dst + x, table[row[x / 8]], 8);
    if (x < width) memcpy(dst + x, table[row[x / 8]], width - x);
  }
}

// Keeps the high byte of every native-order 16-bit sample, optionally inverted.
void HighBytes(const unsigned char* page, size_t samples, unsigned char* out, bool invert) {
  for (size_t i = 0; i < samples; i++) {
    uint16_t sample;
    memcpy(&sample, page + 2 * i, 2);
    unsigned char high = static_cast<unsigned char>(sample >> 8);
    out[i] = invert ? static_cast<unsigned char>(255 - high) : high;
  }
}

}  // namespace

extern "C" int CheckPageFormat(const cups_page_header2_t* header, char* reason, size_t reasonSize) {
  const unsigned samples = SamplesPerPixel(header->cupsColorSpace);
  const unsigned bpc = header->cupsBitsPerColor;
  bool supportedDepth = IsGraySpace(header->cupsColorSpace)
                            ? (bpc == 1 || bpc == 8 || bpc == 16)
                            : (header->cupsColorSpace == CUPS_CSPACE_RGBA ? bpc == 8 : (bpc == 8 || bpc == 16));
  if (samples == 0 || !supportedDepth) {
    snprintf(reason, reasonSize,
             "Unsupported raster format (color space %d, %u bits per color); "
             "use gray (W, SW, K at 1, 8 or 16 bits), RGB at 8 or 16 bits, or RGBA at 8 bits.",
             static_cast<int>(header->cupsColorSpace), bpc);
    return 0;
  }
  if (header->cupsColorOrder != CUPS_ORDER_CHUNKED) {
    snprintf(reason, reasonSize, "Unsupported raster color order %d; only chunked pixels are supported.",
             static_cast<int>(header->cupsColorOrder));
    return 0;
  }
  if (header->cupsBitsPerPixel != samples * bpc) {
    snprintf(reason, reasonSize, "Inconsistent raster header: %u bits per pixel for %u samples of %u bits.",
             header->cupsBitsPerPixel, samples, bpc);
    return 0;
  }
  if (header->cupsBytesPerLine != PackedRowBytes(*header)) {
    snprintf(reason, reasonSize, "Raster line of %u bytes does not match %u pixels of %u bits.",
             header->cupsBytesPerLine, header->cupsWidth, header->cupsBitsPerPixel);
    return 0;
  }
  if (header->HWResolution[0] == 0 || header->HWResolution[1] == 0) {
    snprintf(reason, reasonSize, "Invalid raster resolution %ux%u dpi.", header->HWResolution[0],
             header->HWResolution[1]);
    return 0;
  }
  return 1;
}

extern "C" int ProcessedPageFitsCommand(uint64_t width, uint64_t height, const OEMDEV* settings, char* reason,
                                        size_t reasonSize) {
  const int mode = settings->iCommandMode;
  const bool columnImage = mode == 2 && settings->iPrintSpeedReceipt != 0;                 // ESC *
  const bool rasterImage = mode == 0 || (mode == 2 && settings->iPrintSpeedReceipt == 0);  // GS v 0

  if (columnImage && width > THERMAL_MAX_HEADER_FIELD) {
    snprintf(reason, reasonSize, "Page width of %llu dots is too wide for the ESC * command.",
             static_cast<unsigned long long>(width));
    return 0;
  }
  if (rasterImage && (width + 7) / 8 > THERMAL_MAX_HEADER_FIELD) {
    snprintf(reason, reasonSize, "Page width of %llu dots is too wide for the GS v 0 command.",
             static_cast<unsigned long long>(width));
    return 0;
  }
  // The page-mode print area carries width and height in 16 bits each.
  if (mode == 0 && settings->iPaperType != 0 &&
      (width > THERMAL_MAX_HEADER_FIELD || height > THERMAL_MAX_HEADER_FIELD)) {
    snprintf(reason, reasonSize, "Page of %llu x %llu dots is too large for the page-mode print area.",
             static_cast<unsigned long long>(width), static_cast<unsigned long long>(height));
    return 0;
  }
  return 1;
}

extern "C" int CheckPageFitsCommand(const cups_page_header2_t* header, const OEMDEV* settings, char* reason,
                                    size_t reasonSize) {
  // The library scales the page by vertical / horizontal resolution.
  const uint64_t width = ScaledSize(header->cupsWidth, header->HWResolution[0], header->HWResolution[1]);
  const uint64_t height = ScaledSize(header->cupsHeight, header->HWResolution[0], header->HWResolution[1]);
  // A lopsided resolution pair can blow a small page up to gigabytes of
  // 8-bit samples; the scaled page stays under the page buffer ceiling.
  uint64_t pixels = 0, bytes = 0;
  const uint64_t samples = std::max(SamplesPerPixel(header->cupsColorSpace), 1u);
  if (__builtin_mul_overflow(width, height, &pixels) || __builtin_mul_overflow(pixels, samples, &bytes) ||
      bytes > THERMAL_MAX_PAGE_BYTES) {
    snprintf(reason, reasonSize, "Page of %u x %u pixels at %ux%u dpi is too large once scaled to equal resolutions.",
             header->cupsWidth, header->cupsHeight, header->HWResolution[0], header->HWResolution[1]);
    return 0;
  }
  return ProcessedPageFitsCommand(width, height, settings, reason, reasonSize);
}

bool PrepareLibraryPage(const cups_page_header2_t& header, unsigned char* page, size_t size, LibraryPage& out) {
  char reason[256];
  if (!CheckPageFormat(&header, reason, sizeof(reason))) return false;
  const size_t pixels = static_cast<size_t>(header.cupsWidth) * header.cupsHeight;
  if (static_cast<uint64_t>(header.cupsBytesPerLine) * header.cupsHeight > size) return false;

  const cups_cspace_t space = header.cupsColorSpace;
  const unsigned bpc = header.cupsBitsPerColor;
  const bool black = space == CUPS_CSPACE_K;  // 0 is white
  const unsigned samples = SamplesPerPixel(space);
  out.bitsPerPixel = samples == 1 ? 8 : static_cast<int>(samples * 8);

  if (bpc == 8 && !black) {  // already the intake's layout
    out.data = page;
    out.size = size;
    return true;
  }

  out.storage.resize(pixels * samples);
  if (bpc == 1)
    UnpackBits(header, page, out.storage.data(), !black);
  else if (bpc == 16)
    HighBytes(page, pixels * samples, out.storage.data(), black);
  else  // 8-bit K
    for (size_t i = 0; i < pixels; i++) out.storage[i] = static_cast<unsigned char>(255 - page[i]);
  out.data = out.storage.data();
  out.size = out.storage.size();
  return true;
}
