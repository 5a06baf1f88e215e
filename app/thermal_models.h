// The printer models of the printer application and the options users set
// on them, without anything of PAPPL: the models' print heads, resolutions
// and media, and the vendor attributes with the choices and defaults of the
// printer's PPD options. The drivers (drivers.cpp) publish these through
// PAPPL; job_settings.cpp turns a job's values into the settings record.
#pragma once

#include <cstdint>

#include "driver_settings.h"

// One printer model, as the PPD files offer them.
struct ThermalModel {
  const char* driverName;    // PAPPL driver name, also the PPD's base name
  const char* description;   // shown in the web interface and `drivers`
  const char* deviceId;      // IEEE-1284 device ID offered for matching
  int modelNumber;           // *cupsModelNumber of the PPD
  int dpi;                   // 203 or 300, both directions
  unsigned headDots;         // dots across the print head
  bool receipt;              // receipt roll (ESC/POS standard mode) or labels (TSPL)
  int leftRightMargin;       // each side, hundredths of millimetres
  const char* const* media;  // PWG media names, ending with nullptr
  const char* mediaDefault;  // one of media
};

// The four models; ThermalFindModel looks one up by driver name (null if none).
extern const ThermalModel kThermalModels[];
extern const int kThermalModelCount;
const ThermalModel* ThermalFindModel(const char* driverName);

// The driver for a printer's IEEE-1284 device ID (KEY:value; pairs): TSPL in
// the command set is a label printer (300 dpi when the model says 300),
// ESC/POS a receipt printer (58 mm when the model says 58, else 80 mm);
// null for any other printer.
const char* ThermalDriverForDeviceId(const char* deviceId);

// How a vendor attribute is published and read.
enum class VendorKind {
  Keyword,  // keywords[i] stands for the PPD choice i
  Range,    // an integer from minValue to maxValue
  Boolean,  // false 0, true 1
};

// A vendor attribute: one PPD option of the filter under an IPP name.
struct VendorOption {
  const char* name;       // IPP attribute name (NAME, NAME-default, NAME-supported)
  const char* ppdOption;  // the filter's PPD option (OP_...)
  VendorKind kind;
  const char* const* keywords;       // Keyword: one per choice, ending with nullptr
  int minValue, maxValue;            // Range (and the choices' numbers of the others)
  int receiptDefault, labelDefault;  // the PPD defaults per kind of model
};

extern const VendorOption kVendorOptions[];
extern const int kVendorOptionCount;
const VendorOption* ThermalFindVendorOption(const char* name);

// The PPD choice number of an attribute value as IPP gives it in text
// (a keyword, a decimal integer, "true"/"false"); false when the value is
// none of the option's choices.
bool VendorValueFromText(const VendorOption& option, const char* text, int* value);
// The attribute value text of a choice number ("" when out of range).
const char* VendorKeyword(const VendorOption& option, int value);

// The default choice of an option on a model.
int VendorDefault(const VendorOption& option, const ThermalModel& model);

// Stores a PPD choice number in the settings record the way the filter does
// for that PPD option; false for an unknown option.
bool ApplyPpdChoice(OEMDEV* settings, const char* ppdOption, int value);
