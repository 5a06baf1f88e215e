/*
 * Header and footer commands of labels and page-mode pages, added to a
 * page's command list, and the print-info record made from the settings.
 * Each header or footer function adds nothing unless the settings choose its
 * family.
 */
#pragma once

#include "driver_settings.h"
#include "sink.h"
#include "zoapi.h"

#ifdef __cplusplus
extern "C" {
#endif

void SendHeaderTSPL(ZoHandle handle, long width, long height, OEMDEV settings);
void SendFooterTSPL(ZoHandle handle, int copies, OEMDEV settings);
void SendHeaderPAGE(ZoHandle handle, long width, long height, OEMDEV settings);
void SendFooterPAGE(ZoHandle handle, int copies, OEMDEV settings);

/* Overwrites the fields of the library's record that the settings steer. */
void OEMDEVToZoInfo(StZoInfo* info, OEMDEV settings);
void DebugMessageZoInfo(StZoInfo info);

/* ESC/POS standard mode: the page's raster commands, once per copy, behind
   the 600 zero bytes; blank rows fed around each copy as the settings keep them. */
void ThermalSendStandardPage(ZoHandle handle, int copies, StZoInfo info, OEMDEV settings, ThermalSink* sink);

/* ESC/POS standard mode with blank rows fed: appends to the handle's command
   list the raster commands of its output image as ZO_DoPrintBMP would with
   record (the record attached to the handle: GS v 0, ESC * or ESC K), except
   that white runs inside the page at least one band tall are sent as ESC J
   feeds of at most 255 rows each. Every dot prints where it would without the
   feeds, and the paper ends where it would: with ESC * and ESC K, whose short
   last band is padded, the last piece starts on the page's band grid, and a
   few white rows of the last run fed may still go out as raster. Commands or
   band endings that cannot be cut (TSPL, ESC * without ending, pages too wide
   for the command) give ZO_DoPrintBMP's commands unchanged. */
void ThermalAddRasterFeedingBlankRows(ZoHandle handle, const StZoInfo* record);

#ifdef __cplusplus
}
#endif
