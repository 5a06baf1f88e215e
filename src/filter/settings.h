/*
 * Driver settings from the PPD: the OP_ options of the printer's PPD, read
 * once per job into the settings record OEMDEV that every later step consults.
 */
#pragma once

#include "cupsppd.h"
#include "driver_settings.h"

#ifdef __cplusplus
extern "C" {
#endif

void initializeSettings(ppd_file_t* ppd, OEMDEV* settings);
int getOptionChoiceIndex(const char* keyword, ppd_file_t* ppd);
const char* getOptionChoice(const char* keyword, ppd_file_t* ppd);

/* Dumps every field as a name=value line to the debug text channel. */
void DebugMessageSettings(OEMDEV settings);

#ifdef __cplusplus
}
#endif
