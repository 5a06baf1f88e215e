/*
 * Page conversion for the filter: one CUPS raster page through the printing
 * core into printer commands on standard output.
 */
#pragma once

#include "cupsppd.h"
#include "driver_settings.h"
#include "page_commands.h"
#include "zoapi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Converts one page and writes it with its copies: 0 when done (or nothing to
 * do), -1 after an "ERROR:" line when the page could not be converted; then
 * nothing of the page's data has been written. */
int SendOnePage_RGB_CV(char* data, unsigned long size, cups_page_header2_t header, OEMDEV settings);

/* ESC/POS standard mode: the page's raster commands once per copy on
 * standard output. The header is not consulted. */
void SendPageOnePos(ZoHandle handle, int copies, StZoInfo info, cups_page_header2_t header, OEMDEV settings);

#ifdef __cplusplus
}
#endif
