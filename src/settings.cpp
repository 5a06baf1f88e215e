/*
 * Driver settings: OP_ options of the marked PPD into the OEMDEV record.
 */
#include "settings.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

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

// The values an option's choices document, for the options whose value is an
// amount or a choice among a few: a value outside (from a damaged or hostile
// PPD) could multiply the printer data, as a feed of 99 999 999 units would,
// or send commands the printer does not know.
struct OptionRange {
  const char* keyword;
  int32_t OEMDEV::*field;
  int lowest;
  int highest;
};
const OptionRange kOptionRanges[] = {
    {"OP_Orientation180", &OEMDEV::iOrientation180, 0, 1},
    {"OP_MirrorPrint", &OEMDEV::iMirrorPrint, 0, 1},
    {"OP_OffsetX", &OEMDEV::iOffsetX, -10, 10},
    {"OP_OffsetY", &OEMDEV::iOffsetY, -10, 10},
    {"OP_PaperType", &OEMDEV::iPaperType, 0, 1},
    {"OP_PrintSpeedLabel", &OEMDEV::iPrintSpeedLabel, 0, 6},
    {"OP_PrintDensityLabel", &OEMDEV::iPrintDensityLabel, 0, 15},
    {"OP_PrintSpeedReceipt", &OEMDEV::iPrintSpeedReceipt, 0, 1},
    {"OP_Cutter", &OEMDEV::iCutter, 0, 2},
    {"OP_Beeper", &OEMDEV::iBeeper, 0, 3},
    {"OP_CashDrawer", &OEMDEV::iCashDrawer, 0, 3},
    {"OP_PrintBlankPage", &OEMDEV::iPrintBlankPage, 0, 1},
    {"OP_PrintBlankEnd", &OEMDEV::iPrintBlankEnd, 0, 1},
    {"OP_FeedLengthPageEnd", &OEMDEV::iFeedLengthPageEnd, 0, 20},
    {"OP_FeedLengthDocEnd", &OEMDEV::iFeedLengthDocEnd, 0, 20},
    {"OP_BeforeDocLogo", &OEMDEV::iBeforeDocLogo, 0, 10},
    {"OP_BeforeDocLogoMode", &OEMDEV::iBeforeDocLogoMode, 0, 3},
    {"OP_AfterDocLogo", &OEMDEV::iAfterDocLogo, 0, 10},
    {"OP_AfterDocLogoMode", &OEMDEV::iAfterDocLogoMode, 0, 3},
    {"OP_FeedBlankRows", &OEMDEV::iFeedBlankRows, 0, 1},
};

// The option's value, or its default when the value is outside the range:
// the PPD's default choice when that is inside, else 0.
int ValueInRange(const OptionRange& range, ppd_file_t* ppd) {
  const int value = getOptionChoiceIndex(range.keyword, ppd);
  if (value >= range.lowest && value <= range.highest) return value;
  int fallback = 0;
  THERMAL_PPD_CALLS_BEGIN
  ppd_option_t* option = ppdFindOption(ppd, range.keyword);
  THERMAL_PPD_CALLS_END
  if (option) {
    const int byDefault = LeadingNumber(option->defchoice);
    if (byDefault >= range.lowest && byDefault <= range.highest) fallback = byDefault;
  }
  fprintf(stderr, "DEBUG: %s value %d is outside %d to %d; using %d\n", range.keyword, value, range.lowest,
          range.highest, fallback);
  return fallback;
}

}  // namespace

// Clears the record and fills it from the OP_ options of the marked PPD.
// Values outside an option's documented range count as its default.
void initializeSettings(ppd_file_t* ppd, OEMDEV* settings) {
  if (!settings) return;
  memset(settings, 0, sizeof(*settings));
  if (!ppd) return;

  if (ppd->model_number == 1001 || ppd->model_number == 1002) settings->modelNum = ppd->model_number;

  // Other command modes print bare bitmaps; any error-diffusion choice selects
  // method 13. Neither can multiply the output, so they are taken as they are.
  settings->iCommandMode = getOptionChoiceIndex("OP_CommandMode", ppd);
  settings->dwImageSelected = getOptionChoiceIndex("OP_ColorDither", ppd) != 0 ? 13 : 3;
  for (const OptionRange& range : kOptionRanges) settings->*range.field = ValueInRange(range, ppd);

  // The image type and the image adjustments have no PPD option: they keep
  // the 0 of the clearing above.
}
