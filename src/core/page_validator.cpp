/*
 * The page validator: one place for every check of a page header.
 */
#include "page_validator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "command_family.h"

namespace {

// Colour spaces whose one sample is a gray value, 0 black (W, SW) or 0 white (K).
bool IsGraySpace(int32_t space) {
  return space == THERMAL_CSPACE_W || space == THERMAL_CSPACE_SW || space == THERMAL_CSPACE_K;
}

// Colour spaces of three samples in red, green, blue order.
bool IsRgbSpace(int32_t space) {
  return space == THERMAL_CSPACE_RGB || space == THERMAL_CSPACE_SRGB || space == THERMAL_CSPACE_ADOBERGB;
}

// Row size in bytes of a page without padding, computed in 64 bits.
uint64_t PackedRowBytes(const ThermalPageDesc& page) {
  return (static_cast<uint64_t>(page.width) * page.bitsPerPixel + 7) / 8;
}

// Width or height after the library scales the page to equal resolutions.
uint64_t ScaledSize(unsigned size, unsigned fromResolution, unsigned toResolution) {
  if (fromResolution == toResolution || fromResolution == 0) return size;
  float factor = static_cast<float>(toResolution) / static_cast<float>(fromResolution);
  return static_cast<uint64_t>(std::nearbyint(static_cast<double>(size) * factor));
}

// Refuses pages whose buffer, or whose image once scaled to equal
// resolutions, would pass the memory ceiling. A lopsided resolution pair can
// blow a small page up to gigabytes of 8-bit samples.
int CheckPageSizes(const ThermalPageDesc& page, const ThermalLimits& limits, char* reason, size_t reasonSize) {
  const uint64_t pageBytes = static_cast<uint64_t>(page.height) * page.bytesPerLine;
  if (pageBytes > limits.maxPageBytes) {
    snprintf(reason, reasonSize, "page of %u lines of %u bytes exceeds the limit of %llu bytes", page.height,
             page.bytesPerLine, static_cast<unsigned long long>(limits.maxPageBytes));
    return 0;
  }
  // The library scales the page by vertical / horizontal resolution.
  const uint64_t width = ScaledSize(page.width, page.resolutionX, page.resolutionY);
  const uint64_t height = ScaledSize(page.height, page.resolutionX, page.resolutionY);
  uint64_t pixels = 0, bytes = 0;
  const uint64_t samples = std::max(ThermalSamplesPerPixel(page.colorSpace), 1u);
  if (__builtin_mul_overflow(width, height, &pixels) || __builtin_mul_overflow(pixels, samples, &bytes) ||
      bytes > limits.maxPageBytes) {
    snprintf(reason, reasonSize, "Page of %u x %u pixels at %ux%u dpi is too large once scaled to equal resolutions.",
             page.width, page.height, page.resolutionX, page.resolutionY);
    return 0;
  }
  const uint64_t peak = ThermalPagePeakBytes(&page);
  if (peak > limits.maxPeakBytes) {
    snprintf(reason, reasonSize,
             "Page of %u x %u pixels would need %llu MiB to convert, more than the limit of %llu MiB.", page.width,
             page.height, static_cast<unsigned long long>(peak >> 20),
             static_cast<unsigned long long>(limits.maxPeakBytes >> 20));
    return 0;
  }
  return 1;
}

}  // namespace

// Samples per pixel of an accepted colour space, 0 for any other.
unsigned ThermalSamplesPerPixel(int32_t colorSpace) {
  if (IsGraySpace(colorSpace)) return 1;
  if (IsRgbSpace(colorSpace)) return 3;
  if (colorSpace == THERMAL_CSPACE_RGBA) return 4;
  return 0;
}

// Gray at 1, 8 or 16 bits, RGB at 8 or 16, RGBA at 8, chunked, with lines of
// exactly the bytes their pixels need (a shorter line would be read past its
// end, a longer one is not what the intake reads) and a resolution.
int ThermalCheckPageFormat(const ThermalPageDesc* page, char* reason, size_t reasonSize) {
  if (!page) {
    snprintf(reason, reasonSize, "no page header");
    return 0;
  }
  const unsigned samples = ThermalSamplesPerPixel(page->colorSpace);
  const unsigned bpc = page->bitsPerColor;
  bool supportedDepth = IsGraySpace(page->colorSpace)             ? (bpc == 1 || bpc == 8 || bpc == 16)
                        : page->colorSpace == THERMAL_CSPACE_RGBA ? bpc == 8
                                                                  : (bpc == 8 || bpc == 16);
  if (samples == 0 || !supportedDepth) {
    snprintf(reason, reasonSize,
             "Unsupported raster format (color space %d, %u bits per color); "
             "use gray (W, SW, K at 1, 8 or 16 bits), RGB at 8 or 16 bits, or RGBA at 8 bits.",
             static_cast<int>(page->colorSpace), bpc);
    return 0;
  }
  if (page->colorOrder != THERMAL_ORDER_CHUNKED) {
    snprintf(reason, reasonSize, "Unsupported raster color order %d; only chunked pixels are supported.",
             static_cast<int>(page->colorOrder));
    return 0;
  }
  if (page->bitsPerPixel != samples * bpc) {
    snprintf(reason, reasonSize, "Inconsistent raster header: %u bits per pixel for %u samples of %u bits.",
             page->bitsPerPixel, samples, bpc);
    return 0;
  }
  if (page->bytesPerLine != PackedRowBytes(*page)) {
    snprintf(reason, reasonSize, "Raster line of %u bytes does not match %u pixels of %u bits.", page->bytesPerLine,
             page->width, page->bitsPerPixel);
    return 0;
  }
  if (page->resolutionX == 0 || page->resolutionY == 0) {
    snprintf(reason, reasonSize, "Invalid raster resolution %ux%u dpi.", page->resolutionX, page->resolutionY);
    return 0;
  }
  return 1;
}

// Asks the chosen family whether its raster command carries the page.
int ThermalPageFitsCommand(uint64_t width, uint64_t height, const OEMDEV* settings, char* reason, size_t reasonSize) {
  if (!settings) return 1;
  return ThermalFamilySteps(ThermalFamilyOf(settings)).fitsCommand(width, height, *settings, reason, reasonSize);
}

// THERMAL_MAX_PAGE_BYTES, THERMAL_DEFAULT_MAX_COPIES and THERMAL_MAX_PEAK_BYTES.
ThermalLimits ThermalDefaultLimits(void) {
  return ThermalLimits{THERMAL_MAX_PAGE_BYTES, THERMAL_DEFAULT_MAX_COPIES, THERMAL_MAX_PEAK_BYTES};
}

// Whether the intake reads the page in a layout of its own: 1-bit and 16-bit
// samples and K pages (0 white) are converted to 8-bit samples, 0 black.
int ThermalPageNeedsConversion(const ThermalPageDesc* page) {
  if (!page) return 0;
  return page->bitsPerColor != 8 || page->colorSpace == THERMAL_CSPACE_K;
}

// The page stays in its buffer while it is converted. The intake adds one
// copy of the page at the raster's resolution, 1 byte a sample, where it
// converts the layout, and another where it scales a colour page to equal
// resolutions (the colour image before scaling). After the intake the
// conversion holds a scaled colour page's blue, green, red image, the gray
// plane, the binarised page and, for an offset, its shifted copy, and the
// encoded rows: samples + 4 bytes a scaled pixel covers them with margin.
// Measured with /usr/bin/time on 576 x 20000 pages, the peak above the
// process's start-up is 59 MB for RGB (computed 115 MB), 27 MB for 8-bit gray
// and 36 MB with an offset (computed 69 MB); the closest is an RGB page
// scaled to half its size, 78 MB (computed 89 MB).
uint64_t ThermalPagePeakBytes(const ThermalPageDesc* page) {
  if (!page) return 0;
  const uint64_t width = ScaledSize(page->width, page->resolutionX, page->resolutionY);
  const uint64_t height = ScaledSize(page->height, page->resolutionX, page->resolutionY);
  const uint64_t samples = std::max(ThermalSamplesPerPixel(page->colorSpace), 1u);
  const uint64_t buffer = static_cast<uint64_t>(page->height) * page->bytesPerLine;
  // Width and height are below 2^32, so their product fits; times the
  // samples it may not.
  uint64_t rasterSamples = 0;
  if (__builtin_mul_overflow(static_cast<uint64_t>(page->width) * page->height, samples, &rasterSamples))
    return UINT64_MAX;
  const bool scaled = width != page->width || height != page->height;
  const uint64_t conversionCopy = ThermalPageNeedsConversion(page) ? rasterSamples : 0;
  const uint64_t scalingCopy = scaled && samples > 1 ? rasterSamples : 0;
  uint64_t pixels = 0, images = 0, intake = 0, peak = 0;
  if (__builtin_mul_overflow(width, height, &pixels) || __builtin_mul_overflow(pixels, samples + 4, &images) ||
      __builtin_add_overflow(conversionCopy, scalingCopy, &intake) || __builtin_add_overflow(intake, buffer, &intake) ||
      __builtin_add_overflow(images, intake, &peak))
    return UINT64_MAX;
  return peak;
}

// Format, copies, sizes and memory, then the command limits of the scaled page.
int ThermalValidatePageWithLimits(const ThermalPageDesc* page, const OEMDEV* settings, const ThermalLimits* limits,
                                  char* reason, size_t reasonSize) {
  const ThermalLimits used = limits ? *limits : ThermalDefaultLimits();
  if (!ThermalCheckPageFormat(page, reason, reasonSize)) return 0;
  // Every copy is written out in full by some families: a corrupt count must
  // not turn one page into gigabytes.
  if (page->copies > used.maxCopies) {
    snprintf(reason, reasonSize, "Page asks for %u copies; at most %u are printed.", page->copies, used.maxCopies);
    return 0;
  }
  if (!CheckPageSizes(*page, used, reason, reasonSize)) return 0;
  if (!settings) return 1;
  return ThermalPageFitsCommand(ScaledSize(page->width, page->resolutionX, page->resolutionY),
                                ScaledSize(page->height, page->resolutionX, page->resolutionY), settings, reason,
                                reasonSize);
}

// Every check with the default limits.
int ThermalValidatePage(const ThermalPageDesc* page, const OEMDEV* settings, char* reason, size_t reasonSize) {
  return ThermalValidatePageWithLimits(page, settings, nullptr, reason, reasonSize);
}
