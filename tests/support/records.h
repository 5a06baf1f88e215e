// Print-info records for tests of the image library.
#ifndef RASTERTOTHERMAL_TESTS_RECORDS_H
#define RASTERTOTHERMAL_TESTS_RECORDS_H

#include "ZoApiManager.h"

namespace thermaltest {

// The record as a fresh manager initialises it: the library's defaults.
inline StZoInfo LibraryDefaultInfo() {
  ZoApiManager manager;
  StZoInfo info{};
  manager.InitPrintInfo(info);
  return info;
}

}  // namespace thermaltest

#endif
