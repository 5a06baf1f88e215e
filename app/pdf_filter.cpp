// The PDF filter (see pdf_filter.h). It reads the document, checks it
// against the limits, places every page on the media as a CUPS queue would
// (page_fit.h), draws it in 8-bit gray on a page as large as the media at
// the printer's resolution, and prints it through the driver's job for the
// document (document_job.h). A bad document ends its job with one message.
#include "pdf_filter.h"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "document_job.h"
#include "page_fit.h"

namespace {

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

// The page's size as displayed.
PdfPageSize PageSizeOf(const poppler::page& page) {
  const poppler::rectf box = page.page_rect(poppler::crop_box);
  const double width = std::fabs(box.width()), height = std::fabs(box.height());
  const poppler::page::orientation_enum turn = page.orientation();
  if (turn == poppler::page::landscape || turn == poppler::page::seascape) return {height, width};
  return {width, height};
}

// Poppler's rotation of a clockwise turn of 0, 90, 180 or 270 degrees.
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
  const cv::Rect placed = AppDotsOf(fit.x + shiftX / dotsX, fit.y, fit.x + shiftX / dotsX + fit.width,
                                    fit.y + fit.height, dotsX, dotsY, size);
  const cv::Rect clip = AppDotsOf(fit.clipLeft, fit.clipTop, fit.clipRight, fit.clipBottom, dotsX, dotsY, size);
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
        for (int x = 0; x < width; ++x, pixel += 4) row[x] = AppGrayOf(pixel[2], pixel[1], pixel[0]);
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
  if (!document)
    return AppFailJob(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, "The PDF file is damaged or is not a PDF file.");
  if (document->is_locked())
    return AppFailJob(job, PAPPL_JREASON_DOCUMENT_PASSWORD_ERROR,
                      "The PDF file is encrypted with a password; print it without the password protection.");
  const int pageCount = document->pages();
  if (pageCount < 1)
    return AppFailJob(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, "The PDF file has no pages; it may be damaged.");
  if (pageCount > kAppMaxDocumentPages)
    return AppFailJob(job, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR,
                      "The PDF file has " + std::to_string(pageCount) + " pages; at most " +
                          std::to_string(kAppMaxDocumentPages) + " are printed in one job.");
  std::vector<std::unique_ptr<poppler::page>> pages;
  std::vector<PdfPageSize> sizes;
  for (int i = 0; i < pageCount; ++i) {
    pages.emplace_back(document->create_page(i));
    if (!pages.back())
      return AppFailJob(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR,
                        "Page " + std::to_string(i + 1) + " of the PDF file is damaged.");
    sizes.push_back(PageSizeOf(*pages.back()));
    if (!(sizes.back().width >= 1 && sizes.back().height >= 1 && sizes.back().width <= kAppMaxPageSide &&
          sizes.back().height <= kAppMaxPageSide))
      return AppFailJob(job, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR,
                        "Page " + std::to_string(i + 1) + " of the PDF file is " + std::to_string(sizes.back().width) +
                            " x " + std::to_string(sizes.back().height) + " points; pages from 1 to " +
                            std::to_string(static_cast<int>(kAppMaxPageSide)) + " points (200 in) a side are printed.");
  }

  AppDocumentJob out(job, device);
  if (!out.Prepare(static_cast<unsigned>(pageCount))) return false;
  const unsigned first = out.FirstPage(), last = std::min(out.LastPage(), static_cast<unsigned>(pageCount));
  if (first < 1 || first > last)
    return AppFailJob(job, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR, "page-ranges selects no page of the PDF file.");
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
          return AppFailJob(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR,
                            "Page " + std::to_string(number) + " of the PDF file cannot be drawn.");
        drawn = number;
      }
      if (!out.PrintPage(page, number)) return papplJobIsCanceled(job);
    }
  }
  return out.Finish();
}

}  // namespace

// The filter's own exceptions (allocation) end its job, not the server.
bool AppPdfFilter(pappl_job_t* job, pappl_device_t* device, void* data) {
  try {
    return PdfFilter(job, device, data);
  } catch (const std::exception& e) {
    return AppFailJob(job, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR,
                      std::string("Unable to print the PDF file: ") + e.what());
  }
}

// Poppler's handler of debug and error messages.
void AppQuietPdfMessages() { poppler::set_debug_error_function(IgnorePopplerMessage, nullptr); }
