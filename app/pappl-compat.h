// The differences between PAPPL versions that the drivers meet, in one
// place. THERMAL_PAPPL_MAJOR comes from the build (pkg-config's version of
// pappl). PAPPL 2 renames the raster type bits and keeps separate supported
// and default finishings; CUPS 3 drops the "2" of the page header type.
#pragma once

#include <pappl/pappl.h>

#ifndef THERMAL_PAPPL_MAJOR
#define THERMAL_PAPPL_MAJOR 1
#endif

#if THERMAL_PAPPL_MAJOR >= 2
using AppRasterTypes = pappl_pwg_raster_type_t;
#else
using AppRasterTypes = pappl_raster_type_t;
#endif

#if CUPS_VERSION_MAJOR >= 3
using AppRasterHeader = cups_page_header_t;
#else
using AppRasterHeader = cups_page_header2_t;
#endif

// The finishings a driver offers; PAPPL 2 also takes the default (PAPPL 1
// has none: a job without finishings asks for none).
inline void AppSetFinishings(pappl_pr_driver_data_t* data, pappl_finishings_t supported, pappl_finishings_t defaults) {
#if THERMAL_PAPPL_MAJOR >= 2
  data->finishings_supported = supported;
  data->finishings_default = defaults;
#else
  data->finishings = supported;
  (void)defaults;
#endif
}
