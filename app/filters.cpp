// The document filters (see filters.h). Each filter reads its document,
// checks it against the limits, places every page on the media as a CUPS
// queue would (page_fit.h), draws it in 8-bit gray on a page as large as
// the media at the printer's resolution, and hands that page to the
// driver's job callbacks line by line, exactly as PAPPL hands them a raster
// page. A bad document ends its job with one message (job-state-message).
#include "filters.h"

#include <jpeglib.h>
#include <png.h>
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "app_job.h"
#include "drivers.h"
#include "job_callbacks.h"
#include "page_fit.h"

namespace {

// Fails the job with one message, logged and shown as its state message;
// returns false for the filter to return.
bool Fail(pappl_job_t* job, pappl_jreason_t reason, const std::string& message) {
  papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", message.c_str());
  papplJobSetMessage(job, "%s", message.c_str());
  if (reason != PAPPL_JREASON_NONE) papplJobSetReasons(job, reason, PAPPL_JREASON_NONE);
  return false;
}

// The gray of an sRGB colour, weighted as CUPS weighs it (cups-filters'
// cupsImageRGBToWhite), so that colours print alike through a CUPS queue.
inline unsigned char GrayOf(unsigned red, unsigned green, unsigned blue) {
  return static_cast<unsigned char>((31 * red + 61 * green + 8 * blue) / 100);
}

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

// A rectangle of dots on a page of the given size from one in points,
// rounded to the nearest dots and kept inside the page.
cv::Rect DotsOf(double left, double top, double right, double bottom, double dotsX, double dotsY, cv::Size page) {
  const auto clamp = [](double value, int limit) {
    return static_cast<int>(std::lround(std::min(std::max(value, 0.0), static_cast<double>(limit))));
  };
  const int x0 = clamp(left * dotsX, page.width), x1 = clamp(right * dotsX, page.width);
  const int y0 = clamp(top * dotsY, page.height), y1 = clamp(bottom * dotsY, page.height);
  return cv::Rect(x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0));
}

// The driver's job for one document: the job's print options (media,
// resolution, copies, page ranges, scaling, orientation), the job
// callbacks (job_callbacks.h), and the blank page each document page is drawn on.
class DriverJob {
 public:
  DriverJob(pappl_job_t* job, pappl_device_t* device) : job_(job), device_(device) {}
  ~DriverJob() {
    if (started_) AppEndJobCallback(job_, options_, device_);
    papplJobDeletePrintOptions(options_);
  }
  DriverJob(const DriverJob&) = delete;
  DriverJob& operator=(const DriverJob&) = delete;

  // Takes the job's options for a document of `pages` pages; fails the job
  // when the media is too large to draw on.
  bool Prepare(unsigned pages) {
    options_ = papplJobCreatePrintOptions(job_, pages, false);
    if (!options_) return Fail(job_, PAPPL_JREASON_NONE, "Unable to get the job's print options.");
    const AppRasterHeader& header = options_->header;
    const long long dots = static_cast<long long>(header.cupsWidth) * header.cupsHeight;
    if (header.cupsBitsPerPixel != 8 || header.cupsWidth == 0 || header.cupsHeight == 0 ||
        header.HWResolution[0] == 0 || header.HWResolution[1] == 0)
      return Fail(job_, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR, "The job's media cannot be printed on.");
    if (dots > kAppMaxMediaPixels)
      return Fail(job_, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR,
                  "The media is too large: " + std::to_string(header.cupsWidth) + " x " +
                      std::to_string(header.cupsHeight) + " dots, at most " + std::to_string(kAppMaxMediaPixels) +
                      " are printed.");
    return true;
  }

  // A page of the given size (points) on the job's media. The media's size
  // is its own, not that of its whole dots, so that a page is centred where
  // CUPS centres it; borderless media has no margins at all.
  AppFitRequest Request(double width, double height, bool sizeKnown) const {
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
  // How far (dots) a page is moved to the right so that the print head's
  // first dot, which lies at the left margin rounded to whole dots, is where
  // the printable area begins, as in a CUPS queue, whose raster begins
  // exactly at the margin.
  double HeadShift() const {
    if (Borderless()) return 0;
    const pappl_media_col_t& media = options_->media;
    const unsigned width = options_->header.cupsWidth, dpi = options_->header.HWResolution[0];
    const AppHeadCrop crop = AppHeadCropFor(width, media.left_margin, static_cast<int>(dpi), width);
    return crop.left - media.left_margin * static_cast<double>(dpi) / 2540.0;
  }
  // Borderless media: no margin of half a dot or more. Labels report
  // margins of 0.01 mm, which CUPS 2.4 needs to name their sizes.
  bool Borderless() const {
    const pappl_media_col_t& media = options_->media;
    const int widest =
        std::max(std::max(media.left_margin, media.right_margin), std::max(media.top_margin, media.bottom_margin));
    const unsigned dpi = std::max(options_->header.HWResolution[0], options_->header.HWResolution[1]);
    return widest * static_cast<double>(dpi) / 2540.0 < 0.5;
  }
  AppScaling Scaling() const { return ScalingOf(options_->print_scaling); }

  // Dots per point across and down.
  double DotsX() const { return options_->header.HWResolution[0] / 72.0; }
  double DotsY() const { return options_->header.HWResolution[1] / 72.0; }
  // A white page as large as the media.
  cv::Mat BlankPage() const {
    return cv::Mat(static_cast<int>(options_->header.cupsHeight), static_cast<int>(options_->header.cupsWidth), CV_8UC1,
                   cv::Scalar(255));
  }
  // The pages to print (from page-ranges), starting at 1, and the copies.
  unsigned FirstPage() const { return options_->first_page; }
  unsigned LastPage() const { return options_->last_page; }
  int Copies() const { return std::max(1, options_->copies); }

  // The document start.
  bool Start() {
    if (!AppStartJobCallback(job_, options_, device_)) return false;
    started_ = true;
    return true;
  }

  // Prints a drawn page. A job cancelled during the page ends the page
  // as far as it came, as a raster page does, so that the printer gets its
  // closing commands; false when the page failed or the job was cancelled.
  bool PrintPage(const cv::Mat& page, unsigned number) {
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

  // The document end; false when the printer did not get everything.
  bool Finish() {
    started_ = false;
    return AppEndJobCallback(job_, options_, device_);
  }

 private:
  pappl_job_t* job_;
  pappl_device_t* device_;
  pappl_pr_options_t* options_ = nullptr;
  bool started_ = false;
};

// ---------------------------------------------------------------- PDF

// Poppler's own messages about a damaged file are many and go to standard
// error; the job reports one message of its own instead.
void IgnorePopplerMessage(const std::string& message, void* closure) {
  (void)message;
  (void)closure;
}

// A PDF page as displayed: its crop box (what poppler draws) turned by its
// own rotation, in points.
struct PdfPageSize {
  double width = 0, height = 0;
};

PdfPageSize PageSizeOf(const poppler::page& page) {
  const poppler::rectf box = page.page_rect(poppler::crop_box);
  const double width = std::fabs(box.width()), height = std::fabs(box.height());
  const poppler::page::orientation_enum turn = page.orientation();
  if (turn == poppler::page::landscape || turn == poppler::page::seascape) return {height, width};
  return {width, height};
}

poppler::rotation_enum RotationOf(int turn) {
  switch (turn) {
    case 90:
      return poppler::rotate_90;
    case 180:
      return poppler::rotate_180;
    case 270:
      return poppler::rotate_270;
    default:
      return poppler::rotate_0;
  }
}

// Dots are inked nearly as a PostScript printer inks them, and as
// Ghostscript does when a CUPS queue turns PDF into raster (cups-filters'
// gstoraster comes before pdftoraster among its conversions): a dot that a
// shape covers in part takes the shape's ink. Poppler cannot paint by that
// rule, so a page is drawn kSubdots times finer each way, without
// anti-aliasing, and each dot is made from its kSubdots x kSubdots
// sub-dots: a dot across a sharp edge (light and dark sub-dots) takes its
// darkest sub-dot, the ink of the shape, when at least kInkedSubdots of
// them are dark, and its lightest, the paper, otherwise, so that edges stay
// as sharp as Ghostscript's (the core's adaptive threshold would ink a
// light gray dot beside white paper); any other dot takes the mean of its
// sub-dots, so that pictures and gray fills keep their tone. Thin strokes,
// frames and bar codes thus print as strongly as through a CUPS queue and
// within one dot of it. Three sixteenths of a dot rather than any part: a
// hairline still darkens a row or column of four sub-dots of each dot it
// crosses, and a quarter dot is also the precision of the page's position.
// The rule thickens dark shapes only: white shapes on black come out
// thinner than from Ghostscript, which thickens whatever it paints last.
//
// Text is inked by another rule, that of Ghostscript's font renderer: a dot
// whose centre the glyph covers, about half of it, plus the dots that keep
// a stroke thinner than a dot from vanishing (ThinStroke). The fill rule
// would thicken small glyphs by a dot at their edges. Which dots hold text
// comes from poppler's word boxes (TextDots).
constexpr int kSubdots = 4;
constexpr int kInkedSubdots = 3;
constexpr int kTextInkedSubdots = kSubdots * kSubdots / 2;
constexpr int kSharpEdge = 128;  // the least difference of sub-dots within a dot that makes it an edge
constexpr int kBandRows = 64;    // dot rows drawn at a time, to bound the memory of the finer drawing

// The dots of a page of the given size that the PDF page's words cover,
// with a dot to spare around each (a glyph may reach past its word's box):
// poppler's word boxes (points on the displayed page, y down) turned,
// scaled and placed as DrawPdfPage places the page.
cv::Mat TextDots(const poppler::page& pdfPage, const AppFit& fit, double dotsX, double dotsY, double shiftX,
                 cv::Size size) {
  cv::Mat text(size, CV_8UC1, cv::Scalar(0));
  const PdfPageSize displayed = PageSizeOf(pdfPage);
  for (const poppler::text_box& word : pdfPage.text_list()) {
    const poppler::rectf box = word.bbox();
    double x0 = HUGE_VAL, y0 = HUGE_VAL, x1 = -HUGE_VAL, y1 = -HUGE_VAL;
    for (const double u : {box.left(), box.right()})
      for (const double v : {box.top(), box.bottom()}) {
        // The corner on the page turned clockwise by fit.rotate.
        double x = u, y = v;
        if (fit.rotate == 90) {
          x = displayed.height - v;
          y = u;
        } else if (fit.rotate == 180) {
          x = displayed.width - u;
          y = displayed.height - v;
        } else if (fit.rotate == 270) {
          x = v;
          y = displayed.width - u;
        }
        x = (fit.x + x * fit.scale) * dotsX + shiftX;
        y = (fit.y + y * fit.scale) * dotsY;
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
      }
    if (!(x1 > 0 && y1 > 0 && x0 < size.width && y0 < size.height)) continue;
    const cv::Point topLeft(static_cast<int>(std::floor(std::max(x0, 0.0))) - 1,
                            static_cast<int>(std::floor(std::max(y0, 0.0))) - 1);
    const cv::Point bottomRight(static_cast<int>(std::ceil(std::min(x1, static_cast<double>(size.width)))) + 1,
                                static_cast<int>(std::ceil(std::min(y1, static_cast<double>(size.height)))) + 1);
    const cv::Rect dots = cv::Rect(topLeft, bottomRight) & cv::Rect(cv::Point(0, 0), size);
    if (!dots.empty()) text(dots).setTo(255);
  }
  return text;
}

// Whether a dot of text holds a stroke thinner than a dot that misses the
// dot's centre, which the font renderer inks all the same (its dropout
// control): a row or column of the dot's sub-dots dark only between light
// ends, or a stroke across the edge with the dot above that covers neither
// dot's centre, which inks the lower dot. `dot` and `above` are the
// top-left sub-dots of the dot and of the one above, rows `stride` apart.
bool ThinStroke(const unsigned char* dot, const unsigned char* above, size_t stride) {
  const auto dark = [stride](const unsigned char* sub, int x, int y) { return sub[y * stride + x] < 128; };
  constexpr int kLast = kSubdots - 1, kMiddle = kSubdots / 2;
  for (int i = 0; i < kSubdots; ++i) {
    if (!dark(dot, i, 0) && !dark(dot, i, kLast) && (dark(dot, i, kMiddle - 1) || dark(dot, i, kMiddle))) return true;
    if (!dark(dot, 0, i) && !dark(dot, kLast, i) && (dark(dot, kMiddle - 1, i) || dark(dot, kMiddle, i))) return true;
    if (dark(dot, i, 0) && !dark(dot, i, kMiddle) && dark(above, i, kLast) && !dark(above, i, kMiddle - 1)) return true;
  }
  return false;
}

// Draws a PDF page at its place on the page of dots, moved by shiftX dots
// to the right. Only the part that shows is rendered, so a page much larger
// than the media costs no more than the media. The colours become gray as
// CUPS makes them.
bool DrawPdfPage(const poppler::page& pdfPage, const AppFit& fit, double dotsX, double dotsY, double shiftX,
                 cv::Mat* page) {
  const cv::Size size = page->size();
  // The page's top left in sub-dots of the page of dots.
  const long long left = std::llround((fit.x * dotsX + shiftX) * kSubdots);
  const long long top = std::llround(fit.y * dotsY * kSubdots);
  const cv::Rect placed =
      DotsOf(fit.x + shiftX / dotsX, fit.y, fit.x + shiftX / dotsX + fit.width, fit.y + fit.height, dotsX, dotsY, size);
  const cv::Rect clip = DotsOf(fit.clipLeft, fit.clipTop, fit.clipRight, fit.clipBottom, dotsX, dotsY, size);
  const cv::Rect shown = placed & clip;
  if (shown.empty()) return true;
  const cv::Mat text = TextDots(pdfPage, fit, dotsX, dotsY, shiftX, size);
  poppler::page_renderer renderer;
  renderer.set_render_hint(poppler::page_renderer::antialiasing, false);
  renderer.set_render_hint(poppler::page_renderer::text_antialiasing, false);
  renderer.set_image_format(poppler::image::format_argb32);
  const double xres = dotsX * 72.0 * fit.scale * kSubdots, yres = dotsY * 72.0 * fit.scale * kSubdots;
  const int width = shown.width * kSubdots;
  // The sub-dot rows of the dot row being made, and of the one above it.
  std::vector<unsigned char> gray(static_cast<size_t>(width) * kSubdots), above(gray.size(), 255);
  for (int band = shown.y; band < shown.y + shown.height; band += kBandRows) {
    const int rows = std::min(kBandRows, shown.y + shown.height - band);
    const poppler::image image =
        renderer.render_page(&pdfPage, xres, yres, static_cast<int>(shown.x * kSubdots - left),
                             static_cast<int>(band * kSubdots - top), width, rows * kSubdots, RotationOf(fit.rotate));
    if (!image.is_valid() || image.format() != poppler::image::format_argb32 || image.width() < width ||
        image.height() < rows * kSubdots)
      return false;
    for (int y = 0; y < rows; ++y) {
      gray.swap(above);
      // The dot row's sub-dot rows in gray; native-endian 32-bit ARGB is
      // blue, green, red, alpha in memory.
      for (int sy = 0; sy < kSubdots; ++sy) {
        const auto* pixel = reinterpret_cast<const unsigned char*>(image.const_data()) +
                            static_cast<size_t>(y * kSubdots + sy) * image.bytes_per_row();
        unsigned char* row = gray.data() + static_cast<size_t>(sy) * width;
        for (int x = 0; x < width; ++x, pixel += 4) row[x] = GrayOf(pixel[2], pixel[1], pixel[0]);
      }
      unsigned char* out = page->ptr<unsigned char>(band + y) + shown.x;
      const unsigned char* inText = text.ptr<unsigned char>(band + y) + shown.x;
      for (int x = 0; x < shown.width; ++x) {
        int darkest = 255, lightest = 0, sum = 0, dark = 0;
        for (int sy = 0; sy < kSubdots; ++sy) {
          const unsigned char* sub = gray.data() + static_cast<size_t>(sy) * width + x * kSubdots;
          for (int sx = 0; sx < kSubdots; ++sx) {
            darkest = std::min(darkest, static_cast<int>(sub[sx]));
            lightest = std::max(lightest, static_cast<int>(sub[sx]));
            sum += sub[sx];
            dark += sub[sx] < 128;
          }
        }
        const int count = kSubdots * kSubdots;
        const int mean = (sum + count / 2) / count;
        const bool inked =
            inText[x] ? dark >= kTextInkedSubdots || ThinStroke(gray.data() + x * kSubdots, above.data() + x * kSubdots,
                                                                static_cast<size_t>(width))
                      : dark >= kInkedSubdots;
        out[x] = static_cast<unsigned char>(lightest - darkest < kSharpEdge ? mean : inked ? darkest : lightest);
      }
    }
  }
  return true;
}

// application/pdf: every page of the page ranges, each copy of the
// document in turn. The scaling is chosen for the whole document, as CUPS
// chooses it.
bool PdfFilter(pappl_job_t* job, pappl_device_t* device, void* data) {
  (void)data;
  const char* filename = papplJobGetFilename(job);
  std::unique_ptr<poppler::document> document(filename ? poppler::document::load_from_file(filename) : nullptr);
  if (!document) return Fail(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, "The PDF file is damaged or is not a PDF file.");
  if (document->is_locked())
    return Fail(job, PAPPL_JREASON_DOCUMENT_PASSWORD_ERROR,
                "The PDF file is encrypted with a password; print it without the password protection.");
  const int pageCount = document->pages();
  if (pageCount < 1)
    return Fail(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, "The PDF file has no pages; it may be damaged.");
  if (pageCount > kAppMaxDocumentPages)
    return Fail(job, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR,
                "The PDF file has " + std::to_string(pageCount) + " pages; at most " +
                    std::to_string(kAppMaxDocumentPages) + " are printed in one job.");
  std::vector<std::unique_ptr<poppler::page>> pages;
  std::vector<PdfPageSize> sizes;
  for (int i = 0; i < pageCount; ++i) {
    pages.emplace_back(document->create_page(i));
    if (!pages.back())
      return Fail(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR,
                  "Page " + std::to_string(i + 1) + " of the PDF file is damaged.");
    sizes.push_back(PageSizeOf(*pages.back()));
    if (!(sizes.back().width >= 1 && sizes.back().height >= 1 && sizes.back().width <= kAppMaxPageSide &&
          sizes.back().height <= kAppMaxPageSide))
      return Fail(job, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR,
                  "Page " + std::to_string(i + 1) + " of the PDF file is " + std::to_string(sizes.back().width) +
                      " x " + std::to_string(sizes.back().height) + " points; pages from 1 to " +
                      std::to_string(static_cast<int>(kAppMaxPageSide)) + " points (200 in) a side are printed.");
  }

  DriverJob out(job, device);
  if (!out.Prepare(static_cast<unsigned>(pageCount))) return false;
  const unsigned first = out.FirstPage(), last = std::min(out.LastPage(), static_cast<unsigned>(pageCount));
  if (first < 1 || first > last)
    return Fail(job, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR, "page-ranges selects no page of the PDF file.");
  bool anyTooLarge = false;
  for (const PdfPageSize& size : sizes)
    anyTooLarge = anyTooLarge || AppPageTooLarge(out.Request(size.width, size.height, true));
  const AppScaling scaling = AppResolveScaling(out.Scaling(), anyTooLarge, out.Borderless());
  papplJobSetImpressions(job, static_cast<int>(last - first + 1));
  papplLogJob(job, PAPPL_LOGLEVEL_INFO, "PDF of %d pages, printing pages %u to %u, %d copies.", pageCount, first, last,
              out.Copies());
  if (!out.Start()) return false;

  cv::Mat page = out.BlankPage();
  unsigned drawn = 0;  // the page now on `page` (one-page documents are drawn once for all copies)
  for (int copy = 0; copy < out.Copies(); ++copy) {
    for (unsigned number = first; number <= last; ++number) {
      if (papplJobIsCanceled(job)) return true;
      if (drawn != number) {
        const PdfPageSize& size = sizes[number - 1];
        const AppFit fit = AppFitPage(out.Request(size.width, size.height, true), scaling);
        page.setTo(cv::Scalar(255));
        if (!DrawPdfPage(*pages[number - 1], fit, out.DotsX(), out.DotsY(), out.HeadShift(), &page))
          return Fail(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR,
                      "Page " + std::to_string(number) + " of the PDF file cannot be drawn.");
        drawn = number;
      }
      if (!out.PrintPage(page, number)) return papplJobIsCanceled(job);
    }
  }
  return out.Finish();
}

// ---------------------------------------------------------------- pictures

// A decoded picture in 8-bit gray, with its resolution when the file
// gives one (0 otherwise).
struct Picture {
  cv::Mat gray;
  double ppiX = 0, ppiY = 0;
};

enum class Decoded { kOk, kCanceled, kFailed };

// libpng's state for one file. Everything the decoder changes lives here,
// outside the function that calls setjmp, so nothing is lost when libpng
// jumps back on an error.
struct PngDecode {
  pappl_job_t* job = nullptr;
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::vector<unsigned char> pixels;  // the decoded gray (and alpha) rows
  std::vector<png_bytep> rows;
  int width = 0, height = 0, channels = 0;
  bool canceled = false;
  std::string error;
};

// libpng's error handler: keeps the message and leaves the decoder. It must
// not return. PAPPL 1.3.1's own PNG filter has a handler that logs and
// returns, so a truncated PNG makes it report the same read error again
// and again, forever and past Cancel-Job: that is why this filter handles
// image/png before PAPPL's.
[[noreturn]] void PngError(png_structp png, png_const_charp message) {
  static_cast<PngDecode*>(png_get_error_ptr(png))->error = message ? message : "unknown error";
  png_longjmp(png, 1);
}

void PngWarning(png_structp png, png_const_charp message) {
  (void)png;
  (void)message;
}

// Reads the PNG into decode->pixels as gray (and alpha) rows; false on a
// damaged or too large file (decode->error says why). Any interlaced file
// is read in its passes, and the job's cancel is checked between rows.
bool ReadPng(PngDecode* decode, FILE* file) {
  if (setjmp(png_jmpbuf(decode->png))) return false;
  png_init_io(decode->png, file);
  png_read_info(decode->png, decode->info);
  decode->width = static_cast<int>(png_get_image_width(decode->png, decode->info));
  decode->height = static_cast<int>(png_get_image_height(decode->png, decode->info));
  if (decode->width < 1 || decode->height < 1 ||
      static_cast<long long>(decode->width) * decode->height > kAppMaxImagePixels) {
    decode->error = "the picture is " + std::to_string(decode->width) + " x " + std::to_string(decode->height) +
                    " pixels; at most " + std::to_string(kAppMaxImagePixels) + " pixels are printed";
    return false;
  }
  const png_byte colorType = png_get_color_type(decode->png, decode->info);
  png_set_expand(decode->png);  // palette to colour, low bit depths to 8 bits, transparency to alpha
  png_set_strip_16(decode->png);
  if (colorType & PNG_COLOR_MASK_COLOR) png_set_rgb_to_gray_fixed(decode->png, 1, 31000, 61000);
  const int passes = png_set_interlace_handling(decode->png);
  png_read_update_info(decode->png, decode->info);
  decode->channels = png_get_channels(decode->png, decode->info);
  const size_t rowBytes = png_get_rowbytes(decode->png, decode->info);
  if ((decode->channels != 1 && decode->channels != 2) ||
      rowBytes != static_cast<size_t>(decode->width) * decode->channels) {
    decode->error = "unexpected pixel layout";
    return false;
  }
  decode->pixels.assign(rowBytes * decode->height, 255);
  decode->rows.resize(decode->height);
  for (int y = 0; y < decode->height; ++y) decode->rows[y] = decode->pixels.data() + rowBytes * y;
  for (int pass = 0; pass < passes; ++pass)
    for (int y = 0; y < decode->height; ++y) {
      if (y % 64 == 0 && papplJobIsCanceled(decode->job)) {
        decode->canceled = true;
        return true;
      }
      png_read_row(decode->png, decode->rows[y], nullptr);
    }
  png_read_end(decode->png, nullptr);
  return true;
}

// A PNG file as a gray picture; transparent parts are white (paper).
Decoded DecodePng(pappl_job_t* job, FILE* file, Picture* picture, std::string* error) {
  PngDecode decode;
  decode.job = job;
  decode.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &decode, PngError, PngWarning);
  decode.info = decode.png ? png_create_info_struct(decode.png) : nullptr;
  if (!decode.info) {
    png_destroy_read_struct(&decode.png, nullptr, nullptr);
    *error = "Unable to start the PNG decoder.";
    return Decoded::kFailed;
  }
  const bool read = ReadPng(&decode, file);
  png_uint_32 resX = 0, resY = 0;
  int unit = PNG_RESOLUTION_UNKNOWN;
  if (read && png_get_pHYs(decode.png, decode.info, &resX, &resY, &unit) && unit == PNG_RESOLUTION_METER) {
    picture->ppiX = resX * 0.0254;
    picture->ppiY = resY * 0.0254;
  }
  png_destroy_read_struct(&decode.png, &decode.info, nullptr);
  if (!read) {
    *error = "The PNG file is damaged: " + decode.error + ".";
    return Decoded::kFailed;
  }
  if (decode.canceled) return Decoded::kCanceled;
  picture->gray.create(decode.height, decode.width, CV_8UC1);
  for (int y = 0; y < decode.height; ++y) {
    const unsigned char* in = decode.rows[y];
    unsigned char* out = picture->gray.ptr<unsigned char>(y);
    if (decode.channels == 1) {
      std::copy(in, in + decode.width, out);
      continue;
    }
    for (int x = 0; x < decode.width; ++x, in += 2)
      out[x] = static_cast<unsigned char>((in[0] * in[1] + 255 * (255 - in[1]) + 127) / 255);
  }
  return Decoded::kOk;
}

// libjpeg's state for one file, kept outside the function that calls
// setjmp like PngDecode.
struct JpegDecode {
  pappl_job_t* job = nullptr;
  jpeg_decompress_struct info{};
  jpeg_error_mgr errors{};
  std::jmp_buf jump{};
  cv::Mat gray;
  std::vector<unsigned char> row;
  bool canceled = false;
  std::string error;
};

// libjpeg's fatal errors leave the decoder with the message.
[[noreturn]] void JpegError(j_common_ptr info) {
  auto* decode = static_cast<JpegDecode*>(info->client_data);
  char message[JMSG_LENGTH_MAX];
  (*info->err->format_message)(info, message);
  decode->error = message;
  std::longjmp(decode->jump, 1);
}

// libjpeg's warnings are about damaged data (a truncated file, corrupt
// entropy data), which it would print filled with gray: they fail the job
// instead. Its trace messages are ignored.
void JpegMessage(j_common_ptr info, int level) {
  if (level < 0) JpegError(info);
}

// Reads the JPEG into decode->gray; false on a damaged or too large file.
// CMYK files (Adobe's, with inverted values) are turned into gray too.
bool ReadJpeg(JpegDecode* decode, FILE* file) {
  if (setjmp(decode->jump)) return false;
  jpeg_stdio_src(&decode->info, file);
  jpeg_read_header(&decode->info, TRUE);
  const long long pixels = static_cast<long long>(decode->info.image_width) * decode->info.image_height;
  if (pixels < 1 || pixels > kAppMaxImagePixels) {
    decode->error = "the picture is " + std::to_string(decode->info.image_width) + " x " +
                    std::to_string(decode->info.image_height) + " pixels; at most " +
                    std::to_string(kAppMaxImagePixels) + " pixels are printed";
    return false;
  }
  const bool cmyk = decode->info.jpeg_color_space == JCS_CMYK || decode->info.jpeg_color_space == JCS_YCCK;
  decode->info.out_color_space = cmyk ? JCS_CMYK : JCS_GRAYSCALE;
  jpeg_start_decompress(&decode->info);
  const int width = static_cast<int>(decode->info.output_width), height = static_cast<int>(decode->info.output_height);
  decode->gray.create(height, width, CV_8UC1);
  decode->row.resize(static_cast<size_t>(width) * decode->info.output_components);
  const bool inverted = decode->info.saw_Adobe_marker;
  while (decode->info.output_scanline < decode->info.output_height) {
    const int y = static_cast<int>(decode->info.output_scanline);
    if (y % 64 == 0 && papplJobIsCanceled(decode->job)) {
      decode->canceled = true;
      return true;
    }
    JSAMPROW rows[1] = {cmyk ? decode->row.data() : decode->gray.ptr<unsigned char>(y)};
    if (jpeg_read_scanlines(&decode->info, rows, 1) != 1) {
      decode->error = "the picture data ends early";
      return false;
    }
    if (!cmyk) continue;
    unsigned char* out = decode->gray.ptr<unsigned char>(y);
    const unsigned char* in = decode->row.data();
    for (int x = 0; x < width; ++x, in += 4) {
      const unsigned c = inverted ? in[0] : 255u - in[0], m = inverted ? in[1] : 255u - in[1];
      const unsigned yellow = inverted ? in[2] : 255u - in[2], k = inverted ? in[3] : 255u - in[3];
      out[x] = GrayOf(c * k / 255, m * k / 255, yellow * k / 255);
    }
  }
  jpeg_finish_decompress(&decode->info);
  return true;
}

// A JPEG file as a gray picture.
Decoded DecodeJpeg(pappl_job_t* job, FILE* file, Picture* picture, std::string* error) {
  JpegDecode decode;
  decode.job = job;
  decode.info.err = jpeg_std_error(&decode.errors);
  decode.errors.error_exit = JpegError;
  decode.errors.emit_message = JpegMessage;
  decode.info.client_data = &decode;
  jpeg_create_decompress(&decode.info);
  const bool read = ReadJpeg(&decode, file);
  if (read && (decode.info.density_unit == 1 || decode.info.density_unit == 2) && decode.info.X_density > 0 &&
      decode.info.Y_density > 0) {
    const double perInch = decode.info.density_unit == 1 ? 1.0 : 2.54;
    picture->ppiX = decode.info.X_density * perInch;
    picture->ppiY = decode.info.Y_density * perInch;
  }
  jpeg_destroy_decompress(&decode.info);
  if (!read) {
    *error = "The JPEG file is damaged: " + decode.error + ".";
    return Decoded::kFailed;
  }
  if (decode.canceled) return Decoded::kCanceled;
  picture->gray = decode.gray;
  return Decoded::kOk;
}

// Draws a picture at its place on the page of dots: shrunk by area
// averaging, enlarged by linear interpolation of the part that shows.
void DrawPicture(const cv::Mat& gray, const AppFit& fit, double dotsX, double dotsY, cv::Mat* page) {
  cv::Mat turned;
  switch (fit.rotate) {
    case 90:
      cv::rotate(gray, turned, cv::ROTATE_90_CLOCKWISE);
      break;
    case 180:
      cv::rotate(gray, turned, cv::ROTATE_180);
      break;
    case 270:
      cv::rotate(gray, turned, cv::ROTATE_90_COUNTERCLOCKWISE);
      break;
    default:
      turned = gray;
  }
  const cv::Size size = page->size();
  const cv::Rect placed = DotsOf(fit.x, fit.y, fit.x + fit.width, fit.y + fit.height, dotsX, dotsY, size);
  const cv::Rect clip = DotsOf(fit.clipLeft, fit.clipTop, fit.clipRight, fit.clipBottom, dotsX, dotsY, size);
  const cv::Rect shown = placed & clip;
  if (shown.empty()) return;
  const double left = fit.x * dotsX, top = fit.y * dotsY;
  const double scaleX = fit.width * dotsX / turned.cols, scaleY = fit.height * dotsY / turned.rows;
  if (scaleX <= 1 && scaleY <= 1) {
    // The whole picture shrunk is no larger than the picture itself.
    cv::Mat shrunk;
    cv::resize(turned, shrunk,
               cv::Size(std::max(1, static_cast<int>(std::lround(fit.width * dotsX))),
                        std::max(1, static_cast<int>(std::lround(fit.height * dotsY)))),
               0, 0, cv::INTER_AREA);
    const cv::Point origin(static_cast<int>(std::lround(left)), static_cast<int>(std::lround(top)));
    const cv::Rect target = cv::Rect(origin, shrunk.size()) & clip;
    if (!target.empty()) shrunk(target - origin).copyTo((*page)(target));
    return;
  }
  // Pixel centres map to pixel centres.
  const cv::Matx23d toShown(scaleX, 0, 0.5 * scaleX - 0.5 + left - shown.x, 0, scaleY,
                            0.5 * scaleY - 0.5 + top - shown.y);
  cv::Mat region = (*page)(shown);
  cv::warpAffine(turned, region, toShown, shown.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
}

// image/png and image/jpeg: one page, once per copy.
bool PictureFilter(pappl_job_t* job, pappl_device_t* device, bool png) {
  const char* filename = papplJobGetFilename(job);
  FILE* file = filename ? fopen(filename, "rb") : nullptr;
  if (!file) return Fail(job, PAPPL_JREASON_NONE, "Unable to open the print file.");
  Picture picture;
  std::string error;
  Decoded decoded;
  try {
    decoded = png ? DecodePng(job, file, &picture, &error) : DecodeJpeg(job, file, &picture, &error);
  } catch (const std::exception& e) {
    decoded = Decoded::kFailed;
    error = std::string("Unable to decode the picture: ") + e.what();
  }
  fclose(file);
  if (decoded == Decoded::kCanceled) return true;
  if (decoded == Decoded::kFailed) return Fail(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, error);

  DriverJob out(job, device);
  if (!out.Prepare(1)) return false;
  const bool sized = picture.ppiX > 0 && picture.ppiY > 0;
  const AppFitRequest request = out.Request(sized ? picture.gray.cols * 72.0 / picture.ppiX : picture.gray.cols,
                                            sized ? picture.gray.rows * 72.0 / picture.ppiY : picture.gray.rows, sized);
  const AppFit fit = AppFitPage(request, AppResolveScaling(out.Scaling(), AppPageTooLarge(request), out.Borderless()));
  cv::Mat page = out.BlankPage();
  try {
    DrawPicture(picture.gray, fit, out.DotsX(), out.DotsY(), &page);
  } catch (const std::exception& e) {
    return Fail(job, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR, std::string("Unable to draw the picture: ") + e.what());
  }
  picture.gray.release();
  papplJobSetImpressions(job, 1);
  if (!out.Start()) return false;
  for (int copy = 0; copy < out.Copies(); ++copy)
    if (!out.PrintPage(page, 1)) return papplJobIsCanceled(job);
  return out.Finish();
}

bool PngFilter(pappl_job_t* job, pappl_device_t* device, void* data) {
  (void)data;
  return PictureFilter(job, device, true);
}

bool JpegFilter(pappl_job_t* job, pappl_device_t* device, void* data) {
  (void)data;
  return PictureFilter(job, device, false);
}

// The PDF filter's own exceptions (allocation) end its job, not the server.
bool GuardedPdfFilter(pappl_job_t* job, pappl_device_t* device, void* data) {
  try {
    return PdfFilter(job, device, data);
  } catch (const std::exception& e) {
    return Fail(job, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR,
                std::string("Unable to print the PDF file: ") + e.what());
  }
}

}  // namespace

void AppAddFilters(pappl_system_t* system) {
  poppler::set_debug_error_function(IgnorePopplerMessage, nullptr);
  for (const char* format : {APP_FORMAT_ESCPOS, APP_FORMAT_TSPL}) {
    papplSystemAddMIMEFilter(system, "application/pdf", format, GuardedPdfFilter, nullptr);
    papplSystemAddMIMEFilter(system, "image/png", format, PngFilter, nullptr);
    papplSystemAddMIMEFilter(system, "image/jpeg", format, JpegFilter, nullptr);
  }
}
