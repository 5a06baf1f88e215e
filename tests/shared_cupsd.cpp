// Starts and stops the private cupsd that the end-to-end tests through the
// print system share, so that a whole run starts the scheduler once:
//
//   shared_cupsd start STATE   starts it and records it in the file STATE
//   shared_cupsd stop STATE    stops it and removes its folder and STATE
//
// ctest runs start before the first of those tests and stop after the last,
// whether they passed or not; the tests attach to the scheduler that STATE
// names (THERMAL_SHARED_CUPSD). start first stops a scheduler left over by a
// run that was interrupted before its stop.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "private_cupsd.h"

namespace {

// Stops the scheduler recorded in stateFile, if any, and forgets it.
int Stop(const std::string& stateFile) {
  if (!std::filesystem::exists(stateFile)) return 0;
  std::string error;
  std::unique_ptr<PrivateCupsd> cupsd = PrivateCupsd::attach(stateFile, true, &error);
  if (cupsd) cupsd->stop();
  std::filesystem::remove(stateFile);
  if (!cupsd) {
    fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  return 0;
}

int Start(const std::string& stateFile) {
  Stop(stateFile);
  std::string missing = PrivateCupsd::missingParts();
  if (!missing.empty()) {
    // No state file: the tests see the same parts missing and skip.
    printf("the print system is not installed, missing:%s\n", missing.c_str());
    return 0;
  }
  PrivateCupsd cupsd(RASTERTOTHERMAL_PATH, std::string(THERMAL_BINARY_DIR) + "/ppd");
  std::string error;
  if (!cupsd.start(&error) || !cupsd.save(stateFile, &error)) {
    fprintf(stderr, "%s\n", error.c_str());
    return 1;  // the destructor stops what did start
  }
  cupsd.release();
  printf("cupsd running for the tests: %s\n", cupsd.server().c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && strcmp(argv[1], "start") == 0) return Start(argv[2]);
  if (argc == 3 && strcmp(argv[1], "stop") == 0) return Stop(argv[2]);
  fprintf(stderr, "usage: %s start|stop STATE\n", argv[0]);
  return 2;
}
