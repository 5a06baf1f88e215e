// The check of the fuzz targets that run the job loop: a page that is
// refused or fails says why and has written none of its data; anything
// else is a fault of the loop, and aborts.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>

#include "job_loop.h"

class CheckingReport : public ThermalJobReport {
 public:
  // written tells how many printer bytes the job has written so far.
  explicit CheckingReport(std::function<size_t()> written) : written_(std::move(written)) {}
  // The page source calls this before it hands over a page.
  void PageComing() { beforePage_ = written_(); }
  void PageRefused(int, const std::string& reason) override {
    if (reason.empty() || written_() != beforePage_) abort();
  }
  void PagePrinting(int) override { beforeConversion_ = written_(); }
  void PageFailed(int, const std::string& reason) override {
    if (reason.empty() || written_() != beforeConversion_) abort();
  }

 private:
  std::function<size_t()> written_;
  size_t beforePage_ = 0;
  size_t beforeConversion_ = 0;
};
