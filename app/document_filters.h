// The application's document filters: PDF (pdf_filter.h), PNG and JPEG
// (image_filters.h), each turned into pages of 8-bit gray at the printer's
// resolution, placed on the media as a CUPS queue places them (page_fit.h),
// and printed through the driver's own page path (the job callbacks of
// job_callbacks.h), as raster pages are; what they share is in
// document_job.h.
#pragma once

#include "pappl-compat.h"

// Registers the filters from application/pdf, image/png and image/jpeg to
// each driver's own format, so that PAPPL lists them in
// document-format-supported and finds them before its own PNG and JPEG
// filters (which convert to image/pwg-raster). Call before printers are
// created or loaded: PAPPL builds a printer's formats when it is made.
void AppAddFilters(pappl_system_t* system);
