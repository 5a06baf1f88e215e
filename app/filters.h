// The application's document filters: PDF (rendered with poppler), PNG and
// JPEG, each turned into pages of 8-bit gray at the printer's resolution,
// placed on the media as a CUPS queue places them (page_fit.h), and printed
// through the driver's own page path (the job callbacks of job_callbacks.h), as
// raster pages are.
#pragma once

#include "pappl-compat.h"

// Limits of a document, beyond which its job fails with a message saying so.
constexpr int kAppMaxDocumentPages = 2000;           // pages of a PDF
constexpr double kAppMaxPageSide = 14400;            // points (200 in) each side of a PDF page
constexpr long long kAppMaxImagePixels = 1LL << 26;  // pixels of a PNG or JPEG picture (64 M)
constexpr long long kAppMaxMediaPixels = 1LL << 24;  // dots of the media a page is drawn on (16 M)

// Registers the filters from application/pdf, image/png and image/jpeg to
// each driver's own format, so that PAPPL lists them in
// document-format-supported and finds them before its own PNG and JPEG
// filters (which convert to image/pwg-raster). Call before printers are
// created or loaded: PAPPL builds a printer's formats when it is made.
void AppAddFilters(pappl_system_t* system);
