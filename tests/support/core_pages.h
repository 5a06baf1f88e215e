// Pages and conversions for the suites of the printing core alone. Header
// only: those suites link nothing but the core, so that the ThreadSanitizer
// build compiles them with the core and nothing else.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "thermal_core.h"

namespace thermaltest {

// A chunky page of width x height pixels of bitsPerColor bits per sample in
// the colour space, at dpiX x dpiY, one copy, its lines packed without
// padding. The line size is computed in 32 bits as a raster header holds it.
inline ThermalPageDesc ChunkyPageDesc(uint32_t width, uint32_t height, int32_t colorSpace, uint32_t bitsPerColor,
                                      uint32_t dpiX = 203, uint32_t dpiY = 203) {
  ThermalPageDesc page = {};
  page.width = width;
  page.height = height;
  page.bitsPerColor = bitsPerColor;
  page.bitsPerPixel = bitsPerColor * ThermalSamplesPerPixel(colorSpace);
  page.bytesPerLine = (width * page.bitsPerPixel + 7) / 8;
  page.colorSpace = colorSpace;
  page.colorOrder = THERMAL_ORDER_CHUNKED;
  page.resolutionX = dpiX;
  page.resolutionY = dpiY;
  page.copies = 1;
  return page;
}

// The printer bytes of one page converted on its own; a page the core
// cannot convert fails the test. The pixels are a copy: the conversion may
// work in place.
inline std::string ConvertedPage(const ThermalPageDesc& page, std::vector<unsigned char> pixels,
                                 const OEMDEV& settings) {
  std::string out;
  std::string error;
  ThermalSink sink = ThermalStringSink(&out);
  EXPECT_EQ(ThermalConvertPage(page, pixels.data(), pixels.size(), settings, &sink, &error), 0) << error;
  return out;
}

}  // namespace thermaltest
