/*
 * The filter's start-up: its arguments, the message language, the PPD and
 * the job options.
 */
#include <errno.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "filter.h"

// Catalog key of the one localised message; CFSTR takes a literal, so a macro.
#define THERMAL_UNABLE_PPD_KEY "Unable to open PPD file: %s"

namespace {

// Frees the job options and forgets them.
void FreeJobOptions(StJobInfo* job) {
  cupsFreeOptions(job->numOptions, job->options);
  job->numOptions = 0;
  job->options = nullptr;
}

}  // namespace

// Checks the arguments, sets the language, parses the job options and opens
// and marks the PPD; fills settings when given. Returns the PPD or null.
ppd_file_t* InitializeWithSetting(int argc, char* argv[], StJobInfo* job, OEMDEV* settings) {
  if (argc != 6 && argc != 7) {
    fprintf(stderr, "Usage: %s job user title copies options [filename]\n", argc > 0 ? argv[0] : "rastertothermal");
    return nullptr;
  }
  if (!job) return nullptr;
  SetLocale();

  job->jobId = atoi(argv[1]);
  job->user = argv[2];
  job->title = argv[3];
  job->options = nullptr;
  job->numOptions = cupsParseOptions(argv[5], 0, &job->options);

  THERMAL_PPD_CALLS_BEGIN
  ppd_file_t* ppd = ppdOpenFile(getenv("PPD"));
  if (!ppd) {
    int error = errno;
    LogMessage("ERROR", LocalizedFormat(CFSTR(THERMAL_UNABLE_PPD_KEY), THERMAL_UNABLE_PPD_KEY), strerror(error));
    FreeJobOptions(job);
    return nullptr;
  }
  ppdMarkDefaults(ppd);
  cupsMarkOptions(ppd, job->numOptions, job->options);
  THERMAL_PPD_CALLS_END

  if (settings) initializeSettings(ppd, settings);
  return ppd;
}

// Start-up without filling a settings record.
ppd_file_t* Initialize(int argc, char* argv[], StJobInfo* job) {
  return InitializeWithSetting(argc, argv, job, nullptr);
}

// Closes the PPD, then frees the job options.
void CloseJob(ppd_file_t* ppd, StJobInfo* job) {
  THERMAL_PPD_CALLS_BEGIN
  ppdClose(ppd);
  THERMAL_PPD_CALLS_END
  if (job) FreeJobOptions(job);
}

// Makes standard error unbuffered and selects the message language from
// APPLE_LANGUAGE, else LANG.
void SetLocale(void) {
  setbuf(stderr, nullptr);
  const char* language = getenv("APPLE_LANGUAGE");
  if (!language) language = getenv("LANG");
  if (!language || !SetMessageLanguage(language)) return;
  setlocale(LC_ALL, "");
}

// Flips the 180-degree turn for a job that asks for reverse portrait (4).
void ApplyOrientationRequested(int numOptions, cups_option_t* options, OEMDEV* settings) {
  if (!settings) return;
  const char* orientation = cupsGetOption("orientation-requested", numOptions, options);
  if (orientation && atoi(orientation) == 4) settings->iOrientation180 = settings->iOrientation180 == 1 ? 0 : 1;
}
