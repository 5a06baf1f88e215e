/*
 * Page conversion: one raster page into printer commands on standard output.
 */
#pragma once

#include "cupsppd.h"
#include "settings.h"
#include "zoapi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Converts one page and writes it with its copies: 0 when done (or nothing to
 * do), -1 after an "ERROR:" line when the page could not be converted; then
 * nothing of the page's data has been written. */
int SendOnePage_RGB_CV(char* data, unsigned long size, cups_page_header2_t header, OEMDEV settings);
void SendPageOnePos(ZoHandle handle, int copies, StZoInfo info, cups_page_header2_t header, OEMDEV settings);
void SendHeaderTSPL(ZoHandle handle, long width, long height, OEMDEV settings);
void SendHeaderPAGE(ZoHandle handle, long width, long height, OEMDEV settings);
void SendFooterTSPL(ZoHandle handle, int copies, OEMDEV settings);
void SendFooterPAGE(ZoHandle handle, int copies, OEMDEV settings);
void OEMDEVToZoInfo(StZoInfo* info, OEMDEV settings);
void DebugMessageZoInfo(StZoInfo info);

#ifdef __cplusplus
}
#endif
