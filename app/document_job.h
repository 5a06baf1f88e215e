// What the document filters share: the driver's job for one document, which
// takes the job's print options and hands each drawn page to the driver's
// job callbacks line by line, exactly as PAPPL hands them a raster page; the
// page of dots a document page is drawn on, with the dots of a rectangle in
// points and the gray of a colour; and the one message (job-state-message)
// a bad document ends its job with.
#pragma once

#include <string>

#include <opencv2/core.hpp>

#include "page_fit.h"
#include "pappl-compat.h"

// The dots of the media a page is drawn on (16 M) beyond which its job
// fails with a message saying so.
constexpr long long kAppMaxMediaPixels = 1LL << 24;

// Fails the job with one message, logged and shown as its state message;
// returns false for the filter to return.
bool AppFailJob(pappl_job_t* job, pappl_jreason_t reason, const std::string& message);

// The gray of an sRGB colour, weighted as CUPS weighs it (cups-filters'
// cupsImageRGBToWhite), so that colours print alike through a CUPS queue.
inline unsigned char AppGrayOf(unsigned red, unsigned green, unsigned blue) {
  return static_cast<unsigned char>((31 * red + 61 * green + 8 * blue) / 100);
}

// A rectangle of dots on a page of the given size from one in points,
// rounded to the nearest dots and kept inside the page.
cv::Rect AppDotsOf(double left, double top, double right, double bottom, double dotsX, double dotsY, cv::Size page);

// The driver's job for one document: the job's print options (media,
// resolution, copies, page ranges, scaling, orientation), the job
// callbacks (job_callbacks.h), and the blank page each document page is
// drawn on.
class AppDocumentJob {
 public:
  AppDocumentJob(pappl_job_t* job, pappl_device_t* device) : job_(job), device_(device) {}
  // Ends a job that was started and not finished, and frees the options.
  ~AppDocumentJob();
  AppDocumentJob(const AppDocumentJob&) = delete;
  AppDocumentJob& operator=(const AppDocumentJob&) = delete;

  // Takes the job's options for a document of `pages` pages; fails the job
  // when the media is too large to draw on.
  bool Prepare(unsigned pages);

  // A page of the given size (points) on the job's media. The media's size
  // is its own, not that of its whole dots, so that a page is centred where
  // CUPS centres it; borderless media has no margins at all.
  AppFitRequest Request(double width, double height, bool sizeKnown) const;
  // How far (dots) a page is moved to the right so that the print head's
  // first dot, which lies at the left margin rounded to whole dots, is where
  // the printable area begins, as in a CUPS queue, whose raster begins
  // exactly at the margin.
  double HeadShift() const;
  // Borderless media: no margin of half a dot or more. Labels report
  // margins of 0.01 mm, which CUPS 2.4 needs to name their sizes.
  bool Borderless() const;
  // The scaling the job asks for.
  AppScaling Scaling() const;

  // Dots per point across and down.
  double DotsX() const { return options_->header.HWResolution[0] / 72.0; }
  double DotsY() const { return options_->header.HWResolution[1] / 72.0; }
  // A white page as large as the media.
  cv::Mat BlankPage() const;
  // The pages to print (from page-ranges), starting at 1, and the copies.
  unsigned FirstPage() const { return options_->first_page; }
  unsigned LastPage() const { return options_->last_page; }
  int Copies() const;

  // The document start.
  bool Start();
  // Prints a drawn page. A job cancelled during the page ends the page
  // as far as it came, as a raster page does, so that the printer gets its
  // closing commands; false when the page failed or the job was cancelled.
  bool PrintPage(const cv::Mat& page, unsigned number);
  // The document end; false when the printer did not get everything.
  bool Finish();

 private:
  pappl_job_t* job_;
  pappl_device_t* device_;
  pappl_pr_options_t* options_ = nullptr;
  bool started_ = false;
};
