// A print job as every front end runs it: the document start, then for
// every page the page reader (checks, memory, lines), the page's framing,
// its conversion with its copies and its end framing, then the document
// end. The CUPS filter and the fuzz targets hand it a page source and let
// it pull the pages (Run); the printer application pushes PAPPL's pages and
// lines through the same steps. A cancel, the first error and a printer
// that takes no more data are handled here, once.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string>

#include "page_reader.h"
#include "thermal_core.h"

// Where a pulled job's pages come from: the filter's raster stream, a fuzz
// target's bytes.
class ThermalPageSource {
 public:
  virtual ~ThermalPageSource() = default;
  // The next page's description; false when the input holds no more pages.
  virtual bool NextPage(ThermalPageDesc* page) = 0;
  // Reads the page's next line of `bytes` bytes; false when the input ended
  // or failed.
  virtual bool ReadLine(unsigned char* line, size_t bytes) = 0;
};

// What a front end hears of its pages, numbered from 1 in the order the job
// started them. Every call has a default that does nothing.
class ThermalJobReport {
 public:
  virtual ~ThermalJobReport() = default;
  // The page was refused, or its memory could not be had; nothing of it
  // was written.
  virtual void PageRefused(int page, const std::string& reason);
  // The page, which has lines and copies, is about to be converted.
  virtual void PagePrinting(int page);
  // The page was converted and written with its copies.
  virtual void PagePrinted(int page, uint32_t copies);
  // The page could not be converted; nothing of its data was written.
  virtual void PageFailed(int page, const std::string& reason);
  // A pulled page is done, its end framing written, and the job reads on.
  virtual void PageEnded(int page);
};

class ThermalJob {
 public:
  // The job writes everything to sink. A set *cancel stops it at its next
  // check: before a page and after each of its lines. The report, when
  // given, must outlive the job.
  ThermalJob(const OEMDEV& settings, ThermalSink sink, const ThermalLimits& limits = ThermalDefaultLimits(),
             const volatile sig_atomic_t* cancel = nullptr, ThermalJobReport* report = nullptr);
  ThermalJob(const ThermalJob&) = delete;
  ThermalJob& operator=(const ThermalJob&) = delete;

  // The whole job over a pulled source: the document start, then every page
  // the source has, until a page is refused or fails, the printer takes no
  // more data or a cancel comes, then the document end. True when no page
  // was refused or failed (the printer's data may still have failed: see
  // writeFailed).
  bool Run(ThermalPageSource* source);

  // The steps Run takes, for a front end whose pages and lines are pushed.
  // Document start.
  void Start();
  // Checks the page and its line adapter against the limits, allocates it,
  // then writes the page's framing. Refused or without memory, *error says
  // why in one line, the job's error is set, and nothing is written.
  ThermalPageStart StartPage(const ThermalPageDesc& page, std::string* error,
                             const ThermalLineAdapter& adapter = ThermalLineAdapter());
  // Refuses a page for a reason of the front end's own (a format it does
  // not take, a size beyond its media) as StartPage refuses one: any page
  // still held is dropped, the job's error is set, and nothing is written.
  void RefusePage(const std::string& reason, std::string* error);
  // Pulls the page's lines from source until it has them all, the source
  // has no more, or a cancel comes.
  void ReadLines(ThermalLineSource source, void* context);
  // Takes line y of the page (pushed lines; beyond the page ignored).
  void PutLine(uint32_t y, const unsigned char* line) { reader_.PutLine(y, line); }
  // Converts the page with its copies (checked against the limits when
  // they are not the page's own), then writes the page's end framing
  // whatever came of it, and forgets the page. False with a one-line
  // reason when there was no page or it failed. With images, also the
  // page's pictures (see ThermalConvertPage).
  bool EndPage(uint32_t copies, std::string* error = nullptr, ThermalPageImages* images = nullptr);
  // Document end; not written once the printer has stopped taking data.
  void End();

  const OEMDEV& settings() const { return settings_; }
  bool pageActive() const { return reader_.active(); }
  // Pages started so far, refused ones included.
  int pages() const { return pages_; }
  bool cancelled() const { return cancel_ && *cancel_; }
  // The first refused or failed page's reason; "" when there was none.
  const std::string& error() const { return error_; }
  // Whether a write to the printer failed, and why (an errno value or -1).
  bool writeFailed() const { return sink_.failed != 0; }
  int writeError() const { return sink_.failed; }

 private:
  void Fail(const std::string& reason);

  OEMDEV settings_;
  ThermalSink sink_;
  ThermalLimits limits_;
  const volatile sig_atomic_t* cancel_;
  ThermalJobReport* report_;
  ThermalJobReport silent_;
  ThermalPageReader reader_;
  int pages_ = 0;
  std::string error_;
};
