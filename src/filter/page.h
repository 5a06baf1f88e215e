/*
 * Page conversion for the filter: one CUPS raster page through the printing
 * core into printer commands on standard output, and the filter's names for
 * the core's header and footer commands of labels and page-mode pages.
 */
#pragma once

#include "cupsppd.h"
#include "driver_settings.h"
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

/* Header and footer commands of labels (TSPL, sized in millimetres of 8
 * dots) and page-mode pages, added to a page's command list. Each adds
 * nothing unless the settings choose its family. */
void SendHeaderTSPL(ZoHandle handle, long width, long height, OEMDEV settings);
void SendFooterTSPL(ZoHandle handle, int copies, OEMDEV settings);
void SendHeaderPAGE(ZoHandle handle, long width, long height, OEMDEV settings);
void SendFooterPAGE(ZoHandle handle, int copies, OEMDEV settings);

/* Overwrites the fields of the library's record that the settings steer. */
void OEMDEVToZoInfo(StZoInfo* info, OEMDEV settings);

/* Dumps every field as a name=value line to the debug text channel. */
void DebugMessageZoInfo(StZoInfo info);

#ifdef __cplusplus
}
#endif
