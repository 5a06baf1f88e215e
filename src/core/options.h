// The driver's options, in one table: what each is called in the PPD files
// and in IPP, the settings field it fills, its choices, its defaults, the
// printer languages that act on it and how to show it to a user. The
// filter's PPD reading, the printer application's attributes, their
// validation and defaults all read this table, so a new option is one row
// plus the code that acts on its field.
#pragma once

#include <cstdint>

#include "driver_settings.h"

// How an option's value is written in IPP.
enum class ThermalOptionKind {
  Keyword,  // keywords[i] stands for choice i
  Range,    // an integer from minValue to maxValue
  Boolean,  // false 0, true 1
};

// The bit of a command family in ThermalOption::families.
constexpr unsigned ThermalFamilyBit(ThermalCommandFamily family) { return 1u << family; }
constexpr unsigned kThermalEveryFamily =
    ThermalFamilyBit(THERMAL_FAMILY_PAGE_MODE) | ThermalFamilyBit(THERMAL_FAMILY_TSPL) |
    ThermalFamilyBit(THERMAL_FAMILY_STANDARD) | ThermalFamilyBit(THERMAL_FAMILY_BITMAP_ONLY);

// One option of the driver.
struct ThermalOption {
  const char* ppdKeyword;  // PPD option (OP_...); its choices' keywords start with the choice number
  const char* ippName;     // the application's attribute (NAME, NAME-default, NAME-supported); null where a
                           // standard attribute stands for it (media-tracking, print-speed, print-darkness)
  int32_t OEMDEV::*field;  // the settings field it fills; null for a front end's own setting
  ThermalOptionKind kind;
  const char* const* keywords;       // Keyword: the IPP keyword of each choice from minValue, ending with nullptr
  int minValue, maxValue;            // the choices' numbers
  int receiptDefault, labelDefault;  // the PPD's default choice on receipt and on label printers
  unsigned families;                 // ThermalFamilyBit of each family that acts on it
  // The filter takes any number the PPD gives, in or out of the range: the
  // value cannot multiply the printer data (an unknown command mode prints
  // bare bitmaps, any diffusion choice selects the same method).
  bool ppdAnyNumber;
  // The field's value for a choice; null when it is the choice itself.
  int32_t (*fieldValue)(int choice);
  const char* label;  // for people, as the PPD names it
  const char* unit;   // of a Range value ("" for none)
  // How many of the last choices only the application offers: the PPD's
  // choices end that many before maxValue (halftoning's "auto", which the
  // PPD offers as an option of its own, OP_ContentAware).
  int applicationOnlyChoices;
};

extern const ThermalOption kThermalOptions[];
extern const int kThermalOptionCount;

// The option of an IPP attribute name, or of a PPD keyword; null for none.
const ThermalOption* ThermalFindOption(const char* ippName);
const ThermalOption* ThermalFindPpdOption(const char* ppdKeyword);

// Whether a choice number is one of the option's choices.
bool ThermalOptionInRange(const ThermalOption& option, int choice);

// The choice number of a value as IPP gives it in text (a keyword, a decimal
// integer, "true"/"false"); false when the value is none of the choices.
bool ThermalOptionFromText(const ThermalOption& option, const char* text, int* choice);

// The IPP text of a keyword or boolean choice ("" for a range option or a
// choice out of range).
const char* ThermalOptionKeyword(const ThermalOption& option, int choice);

// The default choice on a receipt or a label printer.
int ThermalOptionDefault(const ThermalOption& option, bool receipt);

// Stores a choice in the option's settings field.
void ThermalSetOption(OEMDEV* settings, const ThermalOption& option, int choice);

// The settings' modelNum for a model number: the two receipt models keep
// theirs, every other model is 0.
int32_t ThermalModelNumberSetting(int modelNumber);
