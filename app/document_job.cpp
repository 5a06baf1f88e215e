// What the document filters share (see document_job.h).
#include "document_job.h"

#include <algorithm>
#include <cmath>

#include "app_job.h"
#include "job_callbacks.h"

namespace {

// The scaling a job asks for (PAPPL gives one bit).
AppScaling ScalingOf(pappl_scaling_t scaling) {
  switch (scaling) {
    case PAPPL_SCALING_AUTO_FIT:
      return AppScaling::kAutoFit;
    case PAPPL_SCALING_FILL:
      return AppScaling::kFill;
    case PAPPL_SCALING_FIT:
      return AppScaling::kFit;
    case PAPPL_SCALING_NONE:
      return AppScaling::kNone;
    default:
      return AppScaling::kAuto;
  }
}

// orientation-requested as a clockwise turn of the content.
int TurnOf(ipp_orient_t orientation) {
  switch (orientation) {
    case IPP_ORIENT_LANDSCAPE:
      return 90;
    case IPP_ORIENT_REVERSE_LANDSCAPE:
      return 270;
    case IPP_ORIENT_REVERSE_PORTRAIT:
      return 180;
    default:
      return 0;
  }
}

}  // namespace

// Logs the message, sets it as the job's and adds the reason.
bool AppFailJob(pappl_job_t* job, pappl_jreason_t reason, const std::string& message) {
  papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", message.c_str());
  papplJobSetMessage(job, "%s", message.c_str());
  if (reason != PAPPL_JREASON_NONE) papplJobSetReasons(job, reason, PAPPL_JREASON_NONE);
  return false;
}

// Each edge clamped to the page, then rounded.
cv::Rect AppDotsOf(double left, double top, double right, double bottom, double dotsX, double dotsY, cv::Size page) {
  const auto clamp = [](double value, int limit) {
    return static_cast<int>(std::lround(std::min(std::max(value, 0.0), static_cast<double>(limit))));
  };
  const int x0 = clamp(left * dotsX, page.width), x1 = clamp(right * dotsX, page.width);
  const int y0 = clamp(top * dotsY, page.height), y1 = clamp(bottom * dotsY, page.height);
  return cv::Rect(x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0));
}

// A document the filter left early still gets its document end.
AppDocumentJob::~AppDocumentJob() {
  if (started_) AppEndJobCallback(job_, options_, device_);
  papplJobDeletePrintOptions(options_);
}

// The options for the document's pages; media larger than the drawing
// limit, or without dots, fails the job.
bool AppDocumentJob::Prepare(unsigned pages) {
  options_ = papplJobCreatePrintOptions(job_, pages, false);
  if (!options_) return AppFailJob(job_, PAPPL_JREASON_NONE, "Unable to get the job's print options.");
  const AppRasterHeader& header = options_->header;
  const long long dots = static_cast<long long>(header.cupsWidth) * header.cupsHeight;
  if (header.cupsBitsPerPixel != 8 || header.cupsWidth == 0 || header.cupsHeight == 0 || header.HWResolution[0] == 0 ||
      header.HWResolution[1] == 0)
    return AppFailJob(job_, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR, "The job's media cannot be printed on.");
  if (dots > kAppMaxMediaPixels)
    return AppFailJob(job_, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR,
                      "The media is too large: " + std::to_string(header.cupsWidth) + " x " +
                          std::to_string(header.cupsHeight) + " dots, at most " + std::to_string(kAppMaxMediaPixels) +
                          " are printed.");
  return true;
}

// The media's own size when its dots are that size within a dot, and its
// margins unless it is borderless.
AppFitRequest AppDocumentJob::Request(double width, double height, bool sizeKnown) const {
  const pappl_media_col_t& media = options_->media;
  const auto points = [](int hundredths) { return hundredths * 72.0 / 2540.0; };
  AppFitRequest request;
  request.pageWidth = width;
  request.pageHeight = height;
  request.sizeKnown = sizeKnown;
  request.mediaWidth = options_->header.cupsWidth * 72.0 / options_->header.HWResolution[0];
  request.mediaLength = options_->header.cupsHeight * 72.0 / options_->header.HWResolution[1];
  // The dots are the size rounded down: a size that is not the dots'
  // within a dot is not the media's.
  const double sizeWidth = points(media.size_width), sizeLength = points(media.size_length);
  if (std::fabs(sizeWidth - request.mediaWidth) * DotsX() < 1 &&
      std::fabs(sizeLength - request.mediaLength) * DotsY() < 1) {
    request.mediaWidth = sizeWidth;
    request.mediaLength = sizeLength;
  }
  if (!Borderless()) {
    request.left = points(media.left_margin);
    request.right = points(media.right_margin);
    request.top = points(media.top_margin);
    request.bottom = points(media.bottom_margin);
  }
  request.scaling = ScalingOf(options_->print_scaling);
  request.orientation = TurnOf(options_->orientation_requested);
  return request;
}

// The head crop's first column against the margin in dots.
double AppDocumentJob::HeadShift() const {
  if (Borderless()) return 0;
  const pappl_media_col_t& media = options_->media;
  const unsigned width = options_->header.cupsWidth, dpi = options_->header.HWResolution[0];
  const AppHeadCrop crop = AppHeadCropFor(width, media.left_margin, static_cast<int>(dpi), width);
  return crop.left - media.left_margin * static_cast<double>(dpi) / 2540.0;
}

// The widest margin against half a dot at the finer resolution.
bool AppDocumentJob::Borderless() const {
  const pappl_media_col_t& media = options_->media;
  const int widest =
      std::max(std::max(media.left_margin, media.right_margin), std::max(media.top_margin, media.bottom_margin));
  const unsigned dpi = std::max(options_->header.HWResolution[0], options_->header.HWResolution[1]);
  return widest * static_cast<double>(dpi) / 2540.0 < 0.5;
}

// print-scaling of the job's options.
AppScaling AppDocumentJob::Scaling() const { return ScalingOf(options_->print_scaling); }

// Media-sized, white (255).
cv::Mat AppDocumentJob::BlankPage() const {
  return cv::Mat(static_cast<int>(options_->header.cupsHeight), static_cast<int>(options_->header.cupsWidth), CV_8UC1,
                 cv::Scalar(255));
}

// At least one copy.
int AppDocumentJob::Copies() const { return std::max(1, options_->copies); }

// The start-job callback; the job is then started.
bool AppDocumentJob::Start() {
  if (!AppStartJobCallback(job_, options_, device_)) return false;
  started_ = true;
  return true;
}

// The page's lines through the page callbacks, one impression done.
bool AppDocumentJob::PrintPage(const cv::Mat& page, unsigned number) {
  if (papplJobIsCanceled(job_)) return false;
  if (!AppStartPageCallback(job_, options_, device_, number)) return false;
  for (int y = 0; y < page.rows; ++y) {
    if (y % 64 == 0 && papplJobIsCanceled(job_)) break;
    AppWriteLineCallback(job_, options_, device_, static_cast<unsigned>(y), page.ptr<unsigned char>(y));
  }
  if (!AppEndPageCallback(job_, options_, device_, number)) return false;
  papplJobSetImpressionsCompleted(job_, 1);
  return !papplJobIsCanceled(job_);
}

// The end-job callback.
bool AppDocumentJob::Finish() {
  started_ = false;
  return AppEndJobCallback(job_, options_, device_);
}
