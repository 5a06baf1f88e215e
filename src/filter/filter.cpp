/*
 * The filter's job loop: cancellation, and the raster pages read from libcups
 * through the core's page reader into the printer's commands.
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
#include "page_memory.h"
#include "page_reader.h"
#include "rasterformat.h"
#include "status.h"
#include "thermal_core.h"

volatile sig_atomic_t CancelJob = 0;

namespace {

// The page reader's source: the next line of the raster stream.
bool ReadRasterLine(void* raster, unsigned char* line, size_t bytes) {
  return cupsRasterReadPixels(static_cast<cups_raster_t*>(raster), line, static_cast<unsigned>(bytes)) != 0;
}

// Reads all pages from the raster stream, starting with the header already
// read, and writes their commands to sink; returns the exit status.
int ReadPages(cups_raster_t* raster, cups_page_header2_t* header, const OEMDEV& settings, const ThermalLimits& limits,
              ThermalSink* sink, bool pollBackChannel) {
  ThermalPageReader reader;
  for (int page = 1;; ++page) {
    // Refused pages end the job before anything of them is allocated or written.
    const ThermalPageDesc desc = PageDescFromHeader(header);
    std::string problem;
    if (reader.Begin(desc, settings, limits, &problem) != ThermalPageStart::kReady) {
      fprintf(stderr, "ERROR: Page %d: %s\n", page, problem.c_str());
      return 1;
    }
    ThermalStartPage(settings, sink);
    if (sink->failed) return 1;
    reader.ReadLines(ReadRasterLine, raster, &CancelJob);
    // The conversion carries the copy count itself, so once per page.
    int converted = 0;
    if (desc.copies != 0 && desc.height != 0) {
      fprintf(stderr, "INFO: Printing page %d\n", page);
      std::string error;
      converted = reader.Finish(desc.copies, sink, &error);
      if (converted == 0)
        fprintf(stderr, "PAGE: %d %u\n", page, desc.copies);
      else
        fprintf(stderr, "ERROR: %s\n", error.c_str());
    }
    ThermalEndPage(settings, sink);
    reader.End();
    if (converted != 0 || sink->failed) return 1;
    // Pass on what the printer reported meanwhile (paper, supply levels)
    // without waiting for it.
    if (pollBackChannel) GetStatus(0);

    // Checked before reading on, so a cancelled job does not wait for input.
    if (CancelJob) return 0;
    if (!cupsRasterReadHeader2(raster, header)) return 0;
  }
}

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
void ReportOutputFailure(const ThermalSink& sink) {
  fprintf(stderr, "ERROR: Unable to write printer data: %s\n",
          sink.failed > 0 ? strerror(sink.failed) : "the output did not accept it");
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

  const ThermalLimits limits = FilterLimits();
  ThermalSink sink = ThermalStdoutSink();
  ThermalStartJob(settings, &sink);

  int status = 1;
  // On the heap: 64 KiB is no stack object.
  std::unique_ptr<ThermalRasterInput> rasterInput(new ThermalRasterInput());
  rasterInput->fd = input;
  cups_raster_t* raster = sink.failed ? nullptr : OpenBufferedRaster(rasterInput.get());
  if (sink.failed) {
    // Nothing reaches the printer: reading the pages would only waste them.
  } else if (!raster) {
    fprintf(stderr, "ERROR: Unable to read the raster stream\n");
  } else {
    // libcups also refuses headers it finds inconsistent, so an unreadable
    // first header may be a corrupt page as well as an empty stream.
    cups_page_header2_t header;
    if (!cupsRasterReadHeader2(raster, &header))
      fprintf(stderr, "ERROR: The raster stream holds no readable page\n");
    else if (!CancelJob)
      status = ReadPages(raster, &header, settings, limits, &sink, backChannelOpen);
  }

  if (raster) cupsRasterClose(raster);
  // The document end goes out after a failed page too, as long as the
  // printer still takes data: it cuts and resets what was printed.
  if (!sink.failed) ThermalEndJob(settings, &sink);
  if (sink.failed) {
    ReportOutputFailure(sink);
    status = 1;
  }
  CloseJob(ppd, &job);
  return status;
}
