// The registration of the document filters (see document_filters.h).
#include "document_filters.h"

#include <initializer_list>

#include "drivers.h"
#include "image_filters.h"
#include "pdf_filter.h"

// Each filter to each driver format, poppler quiet first.
void AppAddFilters(pappl_system_t* system) {
  AppQuietPdfMessages();
  for (const char* format : {APP_FORMAT_ESCPOS, APP_FORMAT_TSPL}) {
    papplSystemAddMIMEFilter(system, "application/pdf", format, AppPdfFilter, nullptr);
    papplSystemAddMIMEFilter(system, "image/png", format, AppPngFilter, nullptr);
    papplSystemAddMIMEFilter(system, "image/jpeg", format, AppJpegFilter, nullptr);
  }
}
