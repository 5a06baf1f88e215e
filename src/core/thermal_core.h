// The printing core: what a front end (the CUPS filter, a printer
// application) calls to turn raster pages into printer bytes. A job is
// start, then for every page start page, convert page, end page, then end
// job; every step writes only to the sink it is given, so several jobs can
// run at once on different threads, each with its own settings and sink.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "driver_settings.h"
#include "page_desc.h"
#include "page_validator.h"
#include "sink.h"
#include "zoapi.h"

// Document start and end of the settings' command family.
void ThermalStartJob(const OEMDEV& settings, ThermalSink* sink);
void ThermalEndJob(const OEMDEV& settings, ThermalSink* sink);

// Framing around every page, whether or not it prints.
void ThermalStartPage(const OEMDEV& settings, ThermalSink* sink);
void ThermalEndPage(const OEMDEV& settings, ThermalSink* sink);

// A converted page as pictures, one byte per pixel in rows of their width,
// for a front end that checks what it printed: the page's gray as the
// image library took it in, and the dots it printed (0 dot, 255 paper) after
// offset, mirror and turn, before blank rows were trimmed.
struct ThermalPageImages {
  uint32_t sourceWidth = 0, sourceHeight = 0;
  std::vector<unsigned char> source;
  uint32_t printedWidth = 0, printedHeight = 0;
  std::vector<unsigned char> printed;
};

// Converts one page of size bytes (page.height lines of page.bytesPerLine)
// and writes its commands with its copies. Returns 0 when done (or when
// there is nothing to do); -1 with a one-line reason in *error when the page
// could not be converted, and then nothing of the page's data was written.
// With images, also fills them (left empty when there is nothing to do).
// The page should have passed ThermalValidatePage.
int ThermalConvertPage(const ThermalPageDesc& page, unsigned char* data, size_t size, const OEMDEV& settings,
                       ThermalSink* sink, std::string* error, ThermalPageImages* images = nullptr);

// Overwrites the fields of the image library's record that the settings steer.
void ThermalZoInfoFromSettings(StZoInfo* info, const OEMDEV& settings);

// A page of 8-bit RGB samples whose conversion with these settings reads only
// its gray image (no sharpening, colour or tone step, equal resolutions) may
// be read as that gray image instead: a third of the memory, and no colour
// page at all. ThermalPageReadsGray tells; the front end then converts its
// lines with ThermalGrayFromRgbLines into a buffer of ThermalGrayPageDesc's
// layout and hands that page to ThermalConvertPage, with the same output.
bool ThermalPageReadsGray(const ThermalPageDesc& page, const OEMDEV& settings);
ThermalPageDesc ThermalGrayPageDesc(const ThermalPageDesc& page);
// Gray of `lines` lines of `width` R,G,B pixels (rgbStride bytes apart) into
// lines of `width` bytes, as the conversion of the whole colour page makes it.
void ThermalGrayFromRgbLines(const unsigned char* rgb, size_t rgbStride, unsigned char* gray, uint32_t width,
                             uint32_t lines);
