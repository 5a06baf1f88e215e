/*
 * The filter's job: cancellation, and the raster pages read from libcups
 * through the core's job loop into the printer's commands, with the print
 * system's messages about them.
 */
#include "filter.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "output.h"
#include "job_loop.h"
#include "page_memory.h"
#include "rasterformat.h"
#include "status.h"
#include "thermal_core.h"

volatile sig_atomic_t CancelJob = 0;

namespace {

// The filter's messages about its pages to the print system, and a look at
// the printer's back channel after each page.
class FilterReport : public ThermalJobReport {
 public:
  explicit FilterReport(bool pollBackChannel) : pollBackChannel_(pollBackChannel) {}
  void PageRefused(int page, const std::string& reason) override {
    fprintf(stderr, "ERROR: Page %d: %s\n", page, reason.c_str());
  }
  void PagePrinting(int page) override { fprintf(stderr, "INFO: Printing page %d\n", page); }
  void PagePrinted(int page, uint32_t copies) override { fprintf(stderr, "PAGE: %d %u\n", page, copies); }
  void PageFailed(int, const std::string& reason) override { fprintf(stderr, "ERROR: %s\n", reason.c_str()); }
  // Passes on what the printer reported meanwhile (paper, supply levels)
  // without waiting for it.
  void PageEnded(int) override {
    if (pollBackChannel_) GetStatus(0);
  }

 private:
  bool pollBackChannel_;
};

// The filter's limits: the default memory ceiling, and the copies of one page
// from THERMAL_MAX_COPIES (a whole number from 1) or the default 9999.
ThermalLimits FilterLimits() {
  ThermalLimits limits = ThermalDefaultLimits();
  const char* text = getenv("THERMAL_MAX_COPIES");
  if (!text || !*text) return limits;
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = strtoull(text, &end, 10);
  if (errno == 0 && *end == '\0' && text[0] != '-' && value >= 1 && value <= UINT32_MAX)
    limits.maxCopies = static_cast<uint32_t>(value);
  else
    fprintf(stderr, "DEBUG: THERMAL_MAX_COPIES=\"%s\" is not a copy count; at most %u copies are printed\n", text,
            limits.maxCopies);
  return limits;
}

// Reports a failed write of printer data once.
void ReportOutputFailure(int writeError) {
  fprintf(stderr, "ERROR: Unable to write printer data: %s\n",
          writeError > 0 ? strerror(writeError) : "the output did not accept it");
}

}  // namespace

// SIGTERM: ask the job loop to stop at its next check.
void SignalHandler(int signal) {
  (void)signal;
  CancelJob = 1;
}

// The validator's checks that need no settings: format, sizes and memory.
int CheckPageHeader(const cups_page_header2_t* header, char* message, size_t messageSize) {
  if (!header) return ThermalValidatePage(nullptr, nullptr, message, messageSize);
  const ThermalPageDesc page = PageDescFromHeader(header);
  return ThermalValidatePage(&page, nullptr, message, messageSize);
}

// The job: start-up, document start, every raster page, clean-up.
int RunJob(int argc, char* argv[]) {
  ThermalTuneProcess();
  StJobInfo job = {};
  OEMDEV settings = {};
  ppd_file_t* ppd = InitializeWithSetting(argc, argv, &job, &settings);
  if (!ppd) return 1;

  LogToFile(nullptr);

  ApplyOrientationRequested(job.numOptions, job.options, &settings);

  signal(SIGTERM, SignalHandler);

  // The print system hands the back channel over on descriptor 3. Run by
  // hand, that descriptor may be free, and the raster file opened below may
  // then take it: its bytes are not printer replies, so only a descriptor
  // open at start-up is polled.
  const bool backChannelOpen = fcntl(CUPS_BC_FD, F_GETFD) >= 0;

  int input = 0;
  if (argc == 7) {
    input = open(argv[6], O_RDONLY | O_CLOEXEC);
    if (input < 0) {
      fprintf(stderr, "ERROR: Unable to open raster file \"%s\": %s\n", argv[6], strerror(errno));
      CloseJob(ppd, &job);
      return 1;
    }
  }

  // On the heap: 64 KiB is no stack object.
  std::unique_ptr<ThermalRasterInput> rasterInput(new ThermalRasterInput());
  rasterInput->fd = input;
  cups_raster_t* raster = OpenBufferedRaster(rasterInput.get());
  RasterPageSource pages(raster);
  FilterReport report(backChannelOpen);
  ThermalJob printJob(settings, ThermalStdoutSink(), FilterLimits(), &CancelJob, &report);
  const bool printed = printJob.Run(&pages);
  if (raster) cupsRasterClose(raster);

  int status = printed ? 0 : 1;
  if (printJob.writeFailed()) {
    ReportOutputFailure(printJob.writeError());
    status = 1;
  } else if (printJob.pages() == 0) {
    // libcups also refuses headers it finds inconsistent, so an unreadable
    // first header may be a corrupt page as well as an empty stream. A job
    // cancelled before its first page printed nothing either.
    if (!raster)
      fprintf(stderr, "ERROR: Unable to read the raster stream\n");
    else if (!printJob.cancelled())
      fprintf(stderr, "ERROR: The raster stream holds no readable page\n");
    status = 1;
  }
  CloseJob(ppd, &job);
  return status;
}
