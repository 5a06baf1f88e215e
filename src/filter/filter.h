/*
 * The filter process, by concern: start-up (arguments, message language, PPD
 * and job options; startup.cpp), messages to the print system and the debug
 * log (messages.cpp), and cancellation with the job loop that reads raster
 * pages through the core's page reader (filter.cpp).
 */
#pragma once

#include <signal.h>
#include <stddef.h>

#include "cfshim.h"
#include "cupsppd.h"
#include "page_desc.h"
#include "settings.h"

#ifdef __cplusplus
extern "C" {
#endif

/* --- Start-up ------------------------------------------------------------ */

/* The job as the print system described it in the filter arguments. */
typedef struct StJobInfo {
  int jobId;              /* argument 1 */
  const char* user;       /* argument 2, not copied */
  const char* title;      /* argument 3, not copied */
  int numOptions;         /* options parsed from argument 5 */
  cups_option_t* options; /* freed with cupsFreeOptions at clean-up */
} StJobInfo;

ppd_file_t* InitializeWithSetting(int argc, char* argv[], StJobInfo* job, OEMDEV* settings);
ppd_file_t* Initialize(int argc, char* argv[], StJobInfo* job);
void SetLocale(void);

/* Closes what InitializeWithSetting opened: the PPD and the job options. */
void CloseJob(ppd_file_t* ppd, StJobInfo* job);

/* Applies the job option "orientation-requested": value 4 flips
   iOrientation180 (1 becomes 0, anything else 1); other values do nothing. */
void ApplyOrientationRequested(int numOptions, cups_option_t* options, OEMDEV* settings);

/* --- Messages ------------------------------------------------------------ */

/* Name of the per-job debug log; the environment variable THERMAL_DEBUG_LOG
   overrides it. */
#define THERMAL_DEBUG_LOG_PATH "/tmp/cups_orient_debug.log"

void LogMessage(const char* prefix, CFStringRef format, ...);
void LogMessageDebug(const char* prefix, CFStringRef format, ...);
void LogToFile(const char* format, ...);

/* The catalog's translation of key (whose text is keyText) in the message
   language, or the key itself when the translation takes other printf
   arguments than the key. The caller releases it (LogMessage does). */
CFStringRef LocalizedFormat(CFStringRef key, const char* keyText);

/* Appends the job banner to the log at path, only if that is a regular file
   with a single link (or is created anew); never follows a symbolic link.
   Returns 1 when the banner was written. */
int AppendDebugLogBanner(const char* path);

/* --- Cancellation and the job loop ---------------------------------------- */

/* Set by SignalHandler on SIGTERM; polled by the job loop. */
extern volatile sig_atomic_t CancelJob;

void SignalHandler(int signal);

/* Checks that a page header can be handled safely before anything is
   allocated from it: the page validator's format, size and memory checks
   (the command limits need settings). Returns 1 when it can; else 0 with
   the reason in message. */
int CheckPageHeader(const cups_page_header2_t* header, char* message, size_t messageSize);

/* Runs one print job with the filter's arguments; returns the exit status. */
int RunJob(int argc, char* argv[]);

#ifdef __cplusplus
}
#endif
