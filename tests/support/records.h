// Print-info records for tests of the image library.
#pragma once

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
