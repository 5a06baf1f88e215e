// CUPS raster page headers in the printing core's terms.
#include "rasterformat.h"

#include <stdio.h>
#include <string.h>

#include "page_validator.h"

// Copies the header's sizes, format, resolution and copies.
ThermalPageDesc PageDescFromHeader(const cups_page_header2_t* header) {
  ThermalPageDesc page = {};
  if (!header) return page;
  page.width = header->cupsWidth;
  page.height = header->cupsHeight;
  page.bitsPerPixel = header->cupsBitsPerPixel;
  page.bitsPerColor = header->cupsBitsPerColor;
  page.bytesPerLine = header->cupsBytesPerLine;
  // A header read from a file may hold any number in these enumerations.
  static_assert(sizeof(header->cupsColorSpace) == sizeof(page.colorSpace), "colour space is 32 bits");
  static_assert(sizeof(header->cupsColorOrder) == sizeof(page.colorOrder), "colour order is 32 bits");
  memcpy(&page.colorSpace, &header->cupsColorSpace, sizeof(page.colorSpace));
  memcpy(&page.colorOrder, &header->cupsColorOrder, sizeof(page.colorOrder));
  page.resolutionX = header->HWResolution[0];
  page.resolutionY = header->HWResolution[1];
  page.copies = header->NumCopies;
  return page;
}

// The format checks of the validator.
int CheckPageFormat(const cups_page_header2_t* header, char* reason, size_t reasonSize) {
  if (!header) return ThermalCheckPageFormat(nullptr, reason, reasonSize);
  const ThermalPageDesc page = PageDescFromHeader(header);
  return ThermalCheckPageFormat(&page, reason, reasonSize);
}

// Every check of the validator, command limits included.
int CheckPageFitsCommand(const cups_page_header2_t* header, const OEMDEV* settings, char* reason, size_t reasonSize) {
  if (!header) return ThermalValidatePage(nullptr, settings, reason, reasonSize);
  const ThermalPageDesc page = PageDescFromHeader(header);
  return ThermalValidatePage(&page, settings, reason, reasonSize);
}
