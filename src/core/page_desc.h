/*
 * A raster page as the printing core sees it: sizes, pixel format,
 * resolution and copies. Front ends fill it from their own page headers
 * (the CUPS filter from cups_page_header2_t); colour spaces and orders keep
 * the numbers of the CUPS raster format, so that a header's values can be
 * carried over as plain integers and refused here when unknown.
 */
#pragma once

#include <stdint.h>

/* Colour spaces, numbered as in CUPS raster headers. */
enum {
  THERMAL_CSPACE_W = 0,         /* gray, 0 black */
  THERMAL_CSPACE_RGB = 1,       /* red, green, blue */
  THERMAL_CSPACE_RGBA = 2,      /* red, green, blue, alpha */
  THERMAL_CSPACE_K = 3,         /* ink, 0 white */
  THERMAL_CSPACE_SW = 18,       /* sRGB gray, 0 black */
  THERMAL_CSPACE_SRGB = 19,     /* sRGB */
  THERMAL_CSPACE_ADOBERGB = 20, /* Adobe RGB */
};

/* Colour orders, numbered as in CUPS raster headers; only chunked pixels
   (all samples of a pixel together) are printed. */
enum { THERMAL_ORDER_CHUNKED = 0 };

/* Largest page buffer a job may hold: 256 MiB. A 576-dot-wide RGB receipt
   five metres long at 203 dpi needs about 70 MB, so real pages fit with room
   to spare while a corrupt header cannot exhaust memory. */
#define THERMAL_MAX_PAGE_BYTES (256ULL * 1024 * 1024)

/* Largest memory the conversion of one page may need at its peak: 1 GiB. The
   image steps hold several page-sized images at once, so the peak is a
   multiple of the page buffer; see ThermalPagePeakBytes. */
#define THERMAL_MAX_PEAK_BYTES (1024ULL * 1024 * 1024)

typedef struct ThermalPageDesc {
  uint32_t width;        /* pixels per line */
  uint32_t height;       /* lines */
  uint32_t bitsPerPixel; /* all samples of one pixel */
  uint32_t bitsPerColor; /* one sample */
  uint32_t bytesPerLine; /* as stored, padding included */
  int32_t colorSpace;    /* THERMAL_CSPACE_* */
  int32_t colorOrder;    /* THERMAL_ORDER_* */
  uint32_t resolutionX;  /* dots per inch */
  uint32_t resolutionY;
  uint32_t copies; /* 0 prints nothing of the page */
} ThermalPageDesc;
