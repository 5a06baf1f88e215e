/*
 * Every check of a page before anything is allocated from it: pixel format,
 * sizes, the memory ceiling, and the limits of the raster command that the
 * settings choose. The job loops of all front ends and the public check
 * functions ask this one validator. Sizes are computed in 64 bits.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "driver_settings.h"
#include "page_desc.h"

/* Copies of one page printed at most unless a front end says otherwise: the
   print system's own default MaxCopies. */
#define THERMAL_DEFAULT_MAX_COPIES 9999u

/* What a front end lets one page cost. */
typedef struct ThermalLimits {
  uint64_t maxPageBytes; /* page buffer and scaled page, bytes */
  uint32_t maxCopies;    /* copies of one page */
  uint64_t maxPeakBytes; /* the conversion's computed peak, bytes */
} ThermalLimits;

/* THERMAL_MAX_PAGE_BYTES, THERMAL_DEFAULT_MAX_COPIES and THERMAL_MAX_PEAK_BYTES. */
ThermalLimits ThermalDefaultLimits(void);

/* Checks a page: its format, its copies, its sizes against the memory
   ceiling and, when settings are given, the limits of the chosen command
   family once the page is scaled to equal resolutions. Returns 1 when the
   page can be printed; else 0 with a one-line reason in reason. Null limits
   are the default limits. */
int ThermalValidatePageWithLimits(const ThermalPageDesc* page, const OEMDEV* settings, const ThermalLimits* limits,
                                  char* reason, size_t reasonSize);

/* The same with the default limits. */
int ThermalValidatePage(const ThermalPageDesc* page, const OEMDEV* settings, char* reason, size_t reasonSize);

/* The format checks alone: colour space, depth, order, bits per pixel,
   bytes per line and resolution. */
int ThermalCheckPageFormat(const ThermalPageDesc* page, char* reason, size_t reasonSize);

/* Checks that a processed page of width x height dots fits the raster command
   of the family the settings choose. */
int ThermalPageFitsCommand(uint64_t width, uint64_t height, const OEMDEV* settings, char* reason, size_t reasonSize);

/* The most memory converting an accepted page can need at once, in bytes, or
   UINT64_MAX when that does not fit 64 bits: the page buffer; a copy of the
   page at 1 byte a sample where the intake converts its layout, another
   where it scales a colour page; samples + 4 bytes for every pixel of the
   page scaled to equal resolutions (a scaled colour page, the gray plane,
   the binarised page and its shifted copy). */
uint64_t ThermalPagePeakBytes(const ThermalPageDesc* page);

/* 1 when the image intake reads the page in a layout of its own (1-bit and
   16-bit samples, K pages), which the conversion makes in a copy. */
int ThermalPageNeedsConversion(const ThermalPageDesc* page);

/* Samples per pixel of an accepted colour space, 0 for any other. */
unsigned ThermalSamplesPerPixel(int32_t colorSpace);
