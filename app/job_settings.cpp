// A job's settings record from its attribute values (see job_settings.h).
#include "job_settings.h"

#include <cstring>

namespace {

// The choice of an option: the job's valid value, else the printer's valid
// default, else the model's.
int ChosenValue(const VendorOption& option, const ThermalModel& model, const AppJobValues& values, bool* fromJob) {
  int value = 0;
  auto job = values.job.find(option.name);
  if (job != values.job.end() && VendorValueFromText(option, job->second.c_str(), &value)) {
    if (fromJob) *fromJob = true;
    return value;
  }
  if (fromJob) *fromJob = false;
  auto printer = values.printerDefaults.find(option.name);
  if (printer != values.printerDefaults.end() && VendorValueFromText(option, printer->second.c_str(), &value))
    return value;
  return VendorDefault(option, model);
}

}  // namespace

int DensityFromDarkness(int darkness) {
  if (darkness <= 0) return 0;
  if (darkness >= 100) return 15;
  return (darkness * 15 + 99) / 100;
}

int SpeedFromPrintSpeed(int printSpeed) {
  if (printSpeed <= 0) return 0;
  int inches = (printSpeed + 1270) / 2540;
  return inches > 6 ? 6 : inches;
}

OEMDEV AppJobSettings(const ThermalModel& model, const AppJobValues& values) {
  OEMDEV settings;
  memset(&settings, 0, sizeof(settings));
  if (model.modelNumber == 1001 || model.modelNumber == 1002) settings.modelNum = model.modelNumber;

  bool halftoningFromJob = false;
  for (int i = 0; i < kVendorOptionCount; ++i) {
    const VendorOption& option = kVendorOptions[i];
    bool fromJob = false;
    ApplyPpdChoice(&settings, option.ppdOption, ChosenValue(option, model, values, &fromJob));
    if (!strcmp(option.name, "halftoning")) halftoningFromJob = fromJob;
  }

  if (!halftoningFromJob) {
    const std::string& content = values.contentOptimize;
    if (content == "photo" || content == "graphic" || content == "graphics")
      ApplyPpdChoice(&settings, "OP_ColorDither", 1);
    else if (content == "text")
      ApplyPpdChoice(&settings, "OP_ColorDither", 0);
  }

  if (values.mediaTracking & kTrackingGap)
    settings.iPaperType = 1;
  else if (values.mediaTracking & kTrackingContinuous)
    settings.iPaperType = 0;
  else
    settings.iPaperType = model.receipt ? 0 : 1;

  settings.iPrintDensityLabel = DensityFromDarkness(values.darknessConfigured + values.printDarkness);
  settings.iPrintSpeedLabel = SpeedFromPrintSpeed(values.printSpeed);

  if (values.finishingsGiven) settings.iCutter = values.trim ? (settings.iCutter != 0 ? settings.iCutter : 1) : 0;
  return settings;
}
