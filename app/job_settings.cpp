// A job's settings record from its attribute values (see job_settings.h).
#include "job_settings.h"

#include <cstring>

#include "command_family.h"
#include "options.h"

namespace {

// The choice of an option: the job's valid value, else the printer's valid
// default, else the model's.
int ChosenValue(const ThermalOption& option, const ThermalModel& model, const AppJobValues& values, bool* fromJob) {
  int value = 0;
  auto job = values.job.find(option.ippName);
  // A job value that does not parse as one of the option's choices falls through to the printer's
  // default instead of failing the job.
  if (job != values.job.end() && ThermalOptionFromText(option, job->second.c_str(), &value)) {
    *fromJob = true;
    return value;
  }
  *fromJob = false;
  auto printer = values.printerDefaults.find(option.ippName);
  if (printer != values.printerDefaults.end() && ThermalOptionFromText(option, printer->second.c_str(), &value))
    return value;
  // Neither map holds a valid value, so the model's default is used, picked by whether the model
  // is a receipt printer.
  return ThermalOptionDefault(option, model.receipt);
}

}  // namespace

OEMDEV AppJobSettings(const ThermalModel& model, const AppJobValues& values) {
  OEMDEV settings;
  // Zeroed first, so any field that no step below sets stays 0.
  memset(&settings, 0, sizeof(settings));
  settings.modelNum = ThermalModelNumberSetting(model.modelNumber);

  const ThermalOption& halftoning = *ThermalFindOption("halftoning");
  bool halftoningFromJob = false;
  for (int i = 0; i < kThermalOptionCount; ++i) {
    const ThermalOption& option = kThermalOptions[i];
    if (!option.ippName) continue;  // a standard attribute stands for it, below
    bool fromJob = false;
    ThermalSetOption(&settings, option, ChosenValue(option, model, values, &fromJob));
    if (&option == &halftoning) halftoningFromJob = fromJob;
  }

  // Content optimisation replaces only a printer or model default; any other content value,
  // including an empty one, keeps the choice the loop made.
  if (!halftoningFromJob) {
    const std::string& content = values.contentOptimize;
    if (content == "photo" || content == "graphic" || content == "graphics")
      ThermalSetOption(&settings, halftoning, 1);
    else if (content == "text")
      ThermalSetOption(&settings, halftoning, 0);
  }

  // Gap is tested first, so a value with both bits gives 1; with neither bit, receipt models get 0
  // and all other models get 1.
  if (values.mediaTracking & kThermalTrackingGap)
    settings.iPaperType = 1;
  else if (values.mediaTracking & kThermalTrackingContinuous)
    settings.iPaperType = 0;
  else
    settings.iPaperType = model.receipt ? 0 : 1;

  // For example, a configured darkness of 50 and a print-darkness of -20 pass 30.
  settings.iPrintDensityLabel = ThermalTsplDensity(values.darknessConfigured + values.printDarkness);
  settings.iPrintSpeedLabel = ThermalTsplSpeed(values.printSpeed);

  // Trim keeps a nonzero cutter value and turns 0 into 1; finishings without trim set 0; a job
  // with no finishings keeps the cutter option's value.
  if (values.finishingsGiven) settings.iCutter = values.trim ? (settings.iCutter != 0 ? settings.iCutter : 1) : 0;
  return settings;
}
