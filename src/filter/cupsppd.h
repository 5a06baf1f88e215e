/*
 * The CUPS PPD interface. libcups marks it deprecated; the filter still reads
 * its printer options from the PPD as CUPS hands it over, so the deprecation
 * warnings are silenced here and around the calls (THERMAL_PPD_CALLS_BEGIN/END).
 */
#pragma once

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <cups/cups.h>
#include <cups/ppd.h>
#include <cups/raster.h>
#pragma GCC diagnostic pop

#define THERMAL_PPD_CALLS_BEGIN \
  _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wdeprecated-declarations\"")
#define THERMAL_PPD_CALLS_END _Pragma("GCC diagnostic pop")
