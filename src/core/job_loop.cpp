// A print job as every front end runs it (see job_loop.h).
#include "job_loop.h"

namespace {

// The page reader's source over a pulled job's page source.
bool ReadSourceLine(void* context, unsigned char* line, size_t bytes) {
  return static_cast<ThermalPageSource*>(context)->ReadLine(line, bytes);
}

}  // namespace

// A report hears nothing unless a front end overrides it.
void ThermalJobReport::PageRefused(int, const std::string&) {}
void ThermalJobReport::PagePrinting(int) {}
void ThermalJobReport::PagePrinted(int, uint32_t) {}
void ThermalJobReport::PageFailed(int, const std::string&) {}
void ThermalJobReport::PageEnded(int) {}

// Keeps what the job needs; a job without a report reports to none.
ThermalJob::ThermalJob(const OEMDEV& settings, ThermalSink sink, const ThermalLimits& limits,
                       const volatile sig_atomic_t* cancel, ThermalJobReport* report)
    : settings_(settings), sink_(sink), limits_(limits), cancel_(cancel), report_(report ? report : &silent_) {}

// Checked before every page, so a cancelled job does not wait for input.
bool ThermalJob::Run(ThermalPageSource* source) {
  Start();
  while (!writeFailed() && !cancelled()) {
    ThermalPageDesc page{};
    if (!source || !source->NextPage(&page)) break;
    if (StartPage(page, nullptr) != ThermalPageStart::kReady) break;
    // A page whose framing did not reach the printer is not worth reading.
    if (writeFailed()) break;
    ReadLines(ReadSourceLine, source);
    if (!EndPage(page.copies)) break;
    if (!writeFailed()) report_->PageEnded(pages_);
  }
  End();
  return error_.empty();
}

// The family's document start.
void ThermalJob::Start() { ThermalStartJob(settings_, &sink_); }

// Nothing of a refused page is written, not even its framing.
ThermalPageStart ThermalJob::StartPage(const ThermalPageDesc& page, std::string* error,
                                       const ThermalLineAdapter& adapter) {
  std::string reason;
  const ThermalPageStart start = reader_.Begin(page, settings_, limits_, &reason, adapter);
  if (start != ThermalPageStart::kReady) {
    RefusePage(reason, error);
    return start;
  }
  ++pages_;
  ThermalStartPage(settings_, &sink_);
  return start;
}

// Counts the refused page as a page of the job, so the report names it.
void ThermalJob::RefusePage(const std::string& reason, std::string* error) {
  reader_.End();
  ++pages_;
  Fail(reason);
  report_->PageRefused(pages_, reason);
  if (error) *error = reason;
}

// The lines stop at a cancel, as the page reader checks it.
void ThermalJob::ReadLines(ThermalLineSource source, void* context) { reader_.ReadLines(source, context, cancel_); }

// The page prints only with lines and copies; a page of none still gets
// its end framing, as every started page does.
bool ThermalJob::EndPage(uint32_t copies, std::string* error, ThermalPageImages* images) {
  if (!reader_.active()) {
    if (error) *error = "No page was started.";
    return false;
  }
  const bool prints = copies != 0 && reader_.page().height != 0;
  if (prints) report_->PagePrinting(pages_);
  std::string reason;
  const int converted = reader_.Finish(copies, &sink_, &reason, images);
  if (converted == 0) {
    if (prints) report_->PagePrinted(pages_, copies);
  } else {
    Fail(reason);
    report_->PageFailed(pages_, reason);
    if (error) *error = reason;
  }
  ThermalEndPage(settings_, &sink_);
  reader_.End();
  return converted == 0;
}

// The document end goes out after a failed page too, as long as the printer
// still takes data: it cuts and resets what was printed.
void ThermalJob::End() {
  reader_.End();
  if (!writeFailed()) ThermalEndJob(settings_, &sink_);
}

// Keeps the first reason only: later ones follow from it.
void ThermalJob::Fail(const std::string& reason) {
  if (error_.empty()) error_ = reason.empty() ? "The page could not be printed." : reason;
}
