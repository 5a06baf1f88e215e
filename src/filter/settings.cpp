/*
 * Driver settings: OP_ options of the marked PPD into the OEMDEV record.
 */
#include "settings.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "options.h"
#include "output.h"

namespace {

// The chosen choice of an option: the marked one, else the option's default.
ppd_choice_t* FindChosenChoice(const char* keyword, ppd_file_t* ppd) {
  if (!keyword || !ppd) return nullptr;
  THERMAL_PPD_CALLS_BEGIN
  ppd_choice_t* choice = ppdFindMarkedChoice(ppd, keyword);
  if (choice) return choice;
  ppd_option_t* option = ppdFindOption(ppd, keyword);
  if (!option) return nullptr;
  return ppdFindChoice(option, option->defchoice);
  THERMAL_PPD_CALLS_END
}

// The leading decimal number of a choice keyword, as atoi reads it, but held
// to the range of an int instead of overflowing.
int LeadingNumber(const char* keyword) {
  const long long value = strtoll(keyword, nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

}  // namespace

// Returns the leading decimal number of the option's chosen keyword, 0 when
// there is no choice.
int getOptionChoiceIndex(const char* keyword, ppd_file_t* ppd) {
  ppd_choice_t* choice = FindChosenChoice(keyword, ppd);
  return choice ? LeadingNumber(choice->choice) : 0;
}

// Returns the keyword of the option's chosen choice, or null.
const char* getOptionChoice(const char* keyword, ppd_file_t* ppd) {
  ppd_choice_t* choice = FindChosenChoice(keyword, ppd);
  return choice ? choice->choice : nullptr;
}

namespace {

// The option's value, or its default when the value is outside its choices
// (from a damaged or hostile PPD, a feed of 99 999 999 units would multiply
// the printer data, and an unknown choice would send commands the printer
// does not know): the PPD's default choice when that is inside, else 0.
int ValueInRange(const ThermalOption& option, ppd_file_t* ppd) {
  const int value = getOptionChoiceIndex(option.ppdKeyword, ppd);
  if (option.ppdAnyNumber || ThermalOptionInRange(option, value)) return value;
  int fallback = 0;
  THERMAL_PPD_CALLS_BEGIN
  ppd_option_t* ppdOption = ppdFindOption(ppd, option.ppdKeyword);
  THERMAL_PPD_CALLS_END
  if (ppdOption) {
    const int byDefault = LeadingNumber(ppdOption->defchoice);
    if (ThermalOptionInRange(option, byDefault)) fallback = byDefault;
  }
  fprintf(stderr, "DEBUG: %s value %d is outside %d to %d; using %d\n", option.ppdKeyword, value, option.minValue,
          option.maxValue, fallback);
  return fallback;
}

}  // namespace

// Clears the record and fills it from the OP_ options of the marked PPD.
// Values outside an option's documented range count as its default.
void initializeSettings(ppd_file_t* ppd, OEMDEV* settings) {
  if (!settings) return;
  memset(settings, 0, sizeof(*settings));
  if (!ppd) return;

  settings->modelNum = ThermalModelNumberSetting(ppd->model_number);
  for (int i = 0; i < kThermalOptionCount; ++i) {
    const ThermalOption& option = kThermalOptions[i];
    if (option.ppdMayLack) {
      // A PPD made before the option leaves the field at the 0 that prints
      // as that PPD always printed.
      ppd_option_t* ppdOption = nullptr;
      THERMAL_PPD_CALLS_BEGIN
      ppdOption = ppdFindOption(ppd, option.ppdKeyword);
      THERMAL_PPD_CALLS_END
      if (!ppdOption) continue;
    }
    ThermalSetOption(settings, option, ValueInRange(option, ppd));
  }

  // The image type and the image adjustments have no PPD option: they keep
  // the 0 of the clearing above.
}

// Dumps every field as a name=value line to the debug text channel.
void DebugMessageSettings(OEMDEV settings) {
  MyWriteDebug(
      "modelNum=%d\nAdvanceDistance=%d\niCommandMode=%d\niOrientation180=%d\niMirrorPrint=%d\n"
      "iOffsetX=%d\niOffsetY=%d\ndwImageSelected=%d\niPaperType=%d\niPrintSpeedLabel=%d\n"
      "iPrintDensityLabel=%d\niFeedOffset=%d\niPrintSpeedReceipt=%d\niCutter=%d\niBeeper=%d\n"
      "iCashDrawer=%d\niPrintBlankPage=%d\niPrintBlankEnd=%d\niFeedLengthPageEnd=%d\n"
      "iFeedLengthDocEnd=%d\niBeforeDocLogo=%d\niBeforeDocLogoMode=%d\niAfterDocLogo=%d\n"
      "iAfterDocLogoMode=%d\niPrintImageType=%d\niPrintCommand=%d\niAddLight=%d\niAddColor_R=%d\n"
      "iAddColor_G=%d\niAddColor_B=%d\niAddContrast=%d\nbNegative=%d\nfDoLaplacian=%f\n"
      "iFeedBlankRows=%d\niContentAware=%d\niGapLength=%d\niGapOffset=%d\niLabelCutter=%d\n",
      settings.modelNum, settings.AdvanceDistance, settings.iCommandMode, settings.iOrientation180,
      settings.iMirrorPrint, settings.iOffsetX, settings.iOffsetY, settings.dwImageSelected, settings.iPaperType,
      settings.iPrintSpeedLabel, settings.iPrintDensityLabel, settings.iFeedOffset, settings.iPrintSpeedReceipt,
      settings.iCutter, settings.iBeeper, settings.iCashDrawer, settings.iPrintBlankPage, settings.iPrintBlankEnd,
      settings.iFeedLengthPageEnd, settings.iFeedLengthDocEnd, settings.iBeforeDocLogo, settings.iBeforeDocLogoMode,
      settings.iAfterDocLogo, settings.iAfterDocLogoMode, settings.iPrintImageType, settings.iPrintCommand,
      settings.iAddLight, settings.iAddColor_R, settings.iAddColor_G, settings.iAddColor_B, settings.iAddContrast,
      settings.bNegative, static_cast<double>(settings.fDoLaplacian), settings.iFeedBlankRows, settings.iContentAware,
      settings.iGapLength, settings.iGapOffset, settings.iLabelCutter);
}
