// A job's settings record from its attribute values (see app_options.h).
#include "app_options.h"

#include <cstring>

#include "command_family.h"
#include "options.h"

namespace {

// Whether text is a choice of the option that the model offers; its number
// in *value.
bool OfferedChoice(const ThermalOption& option, const ThermalModel& model, const std::string& text, int* value) {
  return ThermalOptionFromText(option, text.c_str(), value) && AppChoiceOffered(option, model, *value);
}

}  // namespace

int AppChosenValue(const ThermalOption& option, const ThermalModel& model, const AppJobValues& values, bool* fromJob) {
  if (fromJob) *fromJob = false;
  if (!AppOptionOffered(option, model)) return ThermalOptionDefault(option, model.receipt);
  int value = 0;
  auto job = values.job.find(option.ippName);
  if (job != values.job.end() && OfferedChoice(option, model, job->second, &value)) {
    if (fromJob) *fromJob = true;
    return value;
  }
  auto printer = values.printerDefaults.find(option.ippName);
  if (printer != values.printerDefaults.end() && OfferedChoice(option, model, printer->second, &value)) return value;
  return ThermalOptionDefault(option, model.receipt);
}

// The model's own language, and ESC/POS page mode, which prints receipts
// and labels alike.
unsigned AppModelFamilies(const ThermalModel& model) {
  return ThermalFamilyBit(ThermalModelLanguage(model)) | ThermalFamilyBit(THERMAL_FAMILY_PAGE_MODE);
}

bool AppOptionOffered(const ThermalOption& option, const ThermalModel& model) {
  return (option.families & AppModelFamilies(model)) != 0;
}

// A command mode is offered when the family it selects is the model's.
bool AppChoiceOffered(const ThermalOption& option, const ThermalModel& model, int choice) {
  if (!AppOptionOffered(option, model) || !ThermalOptionInRange(option, choice)) return false;
  if (option.field != &OEMDEV::iCommandMode) return true;
  OEMDEV selected;
  memset(&selected, 0, sizeof(selected));
  selected.iCommandMode = choice;
  return (ThermalFamilyBit(ThermalFamilyOf(&selected)) & AppModelFamilies(model)) != 0;
}

OEMDEV AppJobSettings(const ThermalModel& model, const AppJobValues& values) {
  OEMDEV settings;
  memset(&settings, 0, sizeof(settings));
  settings.modelNum = ThermalModelNumberSetting(model.modelNumber);

  const ThermalOption& halftoning = *ThermalFindOption("halftoning");
  bool halftoningFromJob = false;
  int halftoningChoice = 0;
  // Rows without an attribute have standard attributes standing for them, below.
  for (const ThermalOption* entry : AppAttributeOptions()) {
    const ThermalOption& option = *entry;
    bool fromJob = false;
    const int choice = AppChosenValue(option, model, values, &fromJob);
    ThermalSetOption(&settings, option, choice);
    if (&option == &halftoning) {
      halftoningFromJob = fromJob;
      halftoningChoice = choice;
    }
  }

  if (!halftoningFromJob) {
    const std::string& content = values.contentOptimize;
    if (content == "photo" || content == "graphic" || content == "graphics")
      halftoningChoice = kAppHalftoningDiffusion;
    else if (content == "text")
      halftoningChoice = kAppHalftoningThreshold;
    else if (content == "auto" || content == "text-and-graphic" || content == "text-and-graphics")
      halftoningChoice = kAppHalftoningAuto;
    ThermalSetOption(&settings, halftoning, halftoningChoice);
  }
  // "auto" diffuses the continuous tone and keeps the threshold for the rest.
  settings.iContentAware = halftoningChoice == kAppHalftoningAuto ? 1 : 0;

  if (values.mediaTracking & kThermalTrackingGap)
    settings.iPaperType = 1;
  else if (values.mediaTracking & kThermalTrackingMark)
    settings.iPaperType = 2;
  else if (values.mediaTracking & kThermalTrackingContinuous)
    settings.iPaperType = 0;
  else
    settings.iPaperType = model.receipt ? 0 : 1;
  if (ThermalFamilyOf(&settings) == THERMAL_FAMILY_TSPL &&
      AppChosenValue(kAppLabelSensing, model, values) == kAppLabelSensingPrinter)
    settings.iPaperType = 3;

  settings.iPrintDensityLabel = ThermalTsplDensity(values.darknessConfigured + values.printDarkness);
  settings.iPrintSpeedLabel = ThermalTsplSpeed(values.printSpeed);

  if (values.finishingsGiven && values.trim && settings.iCutter == 0) settings.iCutter = 1;
  return settings;
}
