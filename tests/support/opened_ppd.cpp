// PPD files opened for tests.
#include "opened_ppd.h"

namespace thermaltest {

// Opens the file and, if asked, marks its defaults.
OpenedPpd::OpenedPpd(const std::string& path, bool markDefaults) {
  THERMAL_PPD_CALLS_BEGIN
  ppd_ = ppdOpenFile(path.c_str());
  if (ppd_ && markDefaults) ppdMarkDefaults(ppd_);
  THERMAL_PPD_CALLS_END
}

// Closes the file if it was opened.
OpenedPpd::~OpenedPpd() {
  THERMAL_PPD_CALLS_BEGIN
  if (ppd_) ppdClose(ppd_);
  THERMAL_PPD_CALLS_END
}

// Parses the options as cupsParseOptions reads a job's and marks them.
void OpenedPpd::Mark(const char* options) {
  cups_option_t* parsed = nullptr;
  const int count = cupsParseOptions(options, 0, &parsed);
  THERMAL_PPD_CALLS_BEGIN
  cupsMarkOptions(ppd_, count, parsed);
  THERMAL_PPD_CALLS_END
  cupsFreeOptions(count, parsed);
}

// The build writes the compiled PPDs into its ppd folder.
std::string CompiledPpdPath(const std::string& fileName) {
  return std::string(THERMAL_BINARY_DIR) + "/ppd/" + fileName;
}

// The driver name with the PPD ending.
std::string CompiledPpdPath(const ThermalModel& model) {
  return CompiledPpdPath(std::string(model.driverName) + ".ppd");
}

}  // namespace thermaltest
