// PPD files opened with libcups as the filter opens them, for the tests of
// the PPDs, the option table and the settings read from them.
#pragma once

#include <string>

#include "cupsppd.h"
#include "models.h"

namespace thermaltest {

// An opened PPD file, closed on every path. get() is null when the file
// cannot be opened; the tests assert on that themselves.
class OpenedPpd {
 public:
  // With markDefaults, marks the PPD's defaults, as the filter does first.
  explicit OpenedPpd(const std::string& path, bool markDefaults = true);
  ~OpenedPpd();
  OpenedPpd(const OpenedPpd&) = delete;
  OpenedPpd& operator=(const OpenedPpd&) = delete;

  ppd_file_t* get() const { return ppd_; }
  // Marks job options ("OP_Cutter=2 ...") over what is marked, as the filter
  // marks the job's options after the defaults.
  void Mark(const char* options);

 private:
  ppd_file_t* ppd_ = nullptr;
};

// Path of a PPD the build compiles from the driver file, by its file name
// ("escpos80.ppd").
std::string CompiledPpdPath(const std::string& fileName);

// Path of a model's compiled PPD, which is named after its driver.
std::string CompiledPpdPath(const ThermalModel& model);

}  // namespace thermaltest
