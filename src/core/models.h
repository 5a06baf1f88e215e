// The printer models: print heads, resolutions, media and the device IDs
// they are recognised by. The filter's PPD files describe the same models;
// the printer application offers one driver per row.
#pragma once

#include "driver_settings.h"

// One printer model, as the PPD files offer them.
struct ThermalModel {
  const char* driverName;    // driver name, also the PPD's base name
  const char* description;   // shown to users (make and model)
  const char* deviceId;      // IEEE-1284 device ID offered for matching
  int modelNumber;           // *cupsModelNumber of the PPD
  int dpi;                   // 203 or 300, both directions
  unsigned headDots;         // dots across the print head
  bool receipt;              // receipt roll (ESC/POS standard mode) or labels (TSPL)
  int leftRightMargin;       // each side, hundredths of millimetres
  const char* const* media;  // PWG media names, ending with nullptr
  const char* mediaDefault;  // one of media
};

// The four models.
extern const ThermalModel kThermalModels[];
extern const int kThermalModelCount;

// The model of a driver name; null for none.
const ThermalModel* ThermalFindModel(const char* driverName);

// The printer language a model speaks by default: ESC/POS standard mode for
// receipt printers, TSPL for label printers.
ThermalCommandFamily ThermalModelLanguage(const ThermalModel& model);

// The driver for a printer's IEEE-1284 device ID (KEY:value; pairs). The
// command set decides, however a clone spells it: TSPL, TSPL2 or TSC is a
// label printer (300 dpi when the model name says 300 dpi, else 203 dpi),
// ESC/POS, ESCPOS or a bare ESC a receipt printer (58 mm when the model name
// has a number starting with 58, else 80 mm). A printer that names both is a
// label printer; one that names neither (ESC/P, ZPL, PCL, no command set)
// gets null rather than a wrong driver.
const char* ThermalDriverForDeviceId(const char* deviceId);
