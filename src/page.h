/*
 * Page conversion: one raster page into printer commands on standard output.
 */
#ifndef RASTERTOTHERMAL_PAGE_H
#define RASTERTOTHERMAL_PAGE_H

#include "cupsppd.h"
#include "settings.h"

#ifdef __cplusplus
extern "C" {
#endif

int SendOnePage_RGB_CV(char* data, unsigned long size, cups_page_header2_t header, OEMDEV settings);

#ifdef __cplusplus
}
#endif

#endif
