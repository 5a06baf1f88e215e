// The corpus pages and their PDF drawings (see corpus.h).
#include "corpus.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include <opencv2/imgproc.hpp>

#include "barcodes.h"

namespace thermalquality {

namespace {

// Grays of the region page. Tone regions share one; codes and text regions
// each get their own, far enough apart that the rasteriser's rounding cannot
// turn one into another.
constexpr int kToneGray = 40;
constexpr int kFirstCodeGray = 70;
constexpr int kCodeGrayStep = 10;
constexpr int kFirstTextGray = 120;
constexpr int kTextGrayStep = 8;
constexpr int kMaxTextRegions = 16;
// White space around a text block and a code's quiet zones on the region page.
constexpr double kTextPad = 3;
constexpr double kCodePad = 2;
constexpr double kLineSpacing = 1.25;
constexpr int kQuietModules1D = 10;
constexpr int kQuietModulesQr = 4;

// A millimetre in points.
constexpr double Mm(double mm) { return mm * 72.0 / 25.4; }

// The region a kind of element is measured as, or false for rules and frames.
bool MeasuredAs(ElementKind kind, RegionKind& region) {
  switch (kind) {
    case ElementKind::Text:
    case ElementKind::Bold:
    case ElementKind::TextImage:
      region = RegionKind::Text;
      return true;
    case ElementKind::Code128:
    case ElementKind::Ean13:
    case ElementKind::Qr:
      region = RegionKind::Code;
      return true;
    case ElementKind::Photo:
    case ElementKind::Gradient:
    case ElementKind::Logo:
      region = RegionKind::Tone;
      return true;
    case ElementKind::Rule:
    case ElementKind::Frame:
      return false;
  }
  return false;
}

// The lines of a text element.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Selects the element's font on the context.
void SelectFont(cairo_t* cr, const Element& element) {
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                         element.kind == ElementKind::Text ? CAIRO_FONT_WEIGHT_NORMAL : CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, element.size);
}

// The width and height of a text element's lines (pt).
cv::Size2d TextSize(cairo_t* cr, const Element& element) {
  SelectFont(cr, element);
  const std::vector<std::string> lines = Lines(element.text);
  double width = 0;
  for (const std::string& line : lines) {
    cairo_text_extents_t extents;
    cairo_text_extents(cr, line.c_str(), &extents);
    width = std::max(width, extents.x_advance);
  }
  return cv::Size2d(width, element.size * kLineSpacing * lines.size());
}

// Shows a text element's lines with the context's source, from (x, y).
void ShowLines(cairo_t* cr, const Element& element, double x, double y) {
  SelectFont(cr, element);
  const std::vector<std::string> lines = Lines(element.text);
  for (size_t i = 0; i < lines.size(); ++i) {
    cairo_move_to(cr, x, y + element.size * (0.95 + kLineSpacing * i));
    cairo_show_text(cr, lines[i].c_str());
  }
}

// Fills the runs of bars of a row of modules, the first module at x.
void FillBars(cairo_t* cr, const std::vector<bool>& modules, double x, double y, double module, double height) {
  for (size_t i = 0; i < modules.size();) {
    if (!modules[i]) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < modules.size() && modules[end]) ++end;
    cairo_rectangle(cr, x + i * module, y, (end - i) * module, height);
    i = end;
  }
  cairo_fill(cr);
}

// The modules of a one-dimensional code element.
std::vector<bool> BarModules(const Element& element) {
  return element.kind == ElementKind::Code128 ? thermaltest::Code128Modules(element.text)
                                              : thermaltest::Ean13Modules(element.text);
}

// A photo-like picture: a sky shaded towards the horizon with a soft sun, a
// wavy horizon over textured ground, blurred dark shapes, a vignette and
// sensor noise; the same for the same seed.
cv::Mat PhotoPixels(int cols, int rows, uint32_t seed) {
  cv::RNG rng(seed);
  cv::Mat value(rows, cols, CV_32F);
  const double phase = rng.uniform(0.0, 6.28);
  const double sunX = rng.uniform(0.2, 0.8) * cols, sunY = rng.uniform(0.1, 0.3) * rows;
  for (int y = 0; y < rows; ++y) {
    float* row = value.ptr<float>(y);
    for (int x = 0; x < cols; ++x) {
      const double horizon = rows * (0.55 + 0.07 * std::sin(6.2832 * x / cols * 1.3 + phase));
      double v;
      if (y < horizon) {
        v = 225 - 70.0 * y / rows;
        const double dx = x - sunX, dy = y - sunY, r2 = (dx * dx + dy * dy) / (0.01 * cols * cols);
        v += 30 * std::exp(-r2);
      } else {
        v = 120 - 60.0 * (y - horizon) / rows + 22 * std::sin(x * 0.31) * std::sin(y * 0.47 + x * 0.05);
      }
      const double cx = (x - cols / 2.0) / cols, cy = (y - rows / 2.0) / rows;
      row[x] = static_cast<float>(v * (1 - 0.5 * (cx * cx + cy * cy)));
    }
  }
  cv::Mat shapes(rows, cols, CV_32F, cv::Scalar(0));
  for (int i = 0; i < 4; ++i) {
    const cv::Point centre(rng.uniform(0, cols), rng.uniform(rows / 3, rows));
    const cv::Size axes(rng.uniform(cols / 16, cols / 6), rng.uniform(rows / 10, rows / 4));
    cv::ellipse(shapes, centre, axes, rng.uniform(0.0, 180.0), 0, 360, cv::Scalar(rng.uniform(50.0, 90.0)), -1);
  }
  cv::GaussianBlur(shapes, shapes, cv::Size(), 3.0);
  value -= shapes;
  cv::Mat noise(rows, cols, CV_32F);
  rng.fill(noise, cv::RNG::NORMAL, 0.0, 5.0);
  value += noise;
  cv::Mat pixels;
  value.convertTo(pixels, CV_8U);
  return pixels;
}

// Pixels per point of the pictures embedded: about one per dot at 203 dpi.
constexpr double kPicturePixelsPerPoint = 2.8;

// Paints an 8-bit gray picture (an image surface in RGB24) into the box.
void PaintPicture(cairo_t* cr, cairo_surface_t* image, double x, double y, double w, double h) {
  const int cols = cairo_image_surface_get_width(image), rows = cairo_image_surface_get_height(image);
  cairo_save(cr);
  cairo_translate(cr, x, y);
  cairo_scale(cr, w / cols, h / rows);
  cairo_set_source_surface(cr, image, 0, 0);
  cairo_rectangle(cr, 0, 0, cols, rows);
  cairo_fill(cr);
  cairo_restore(cr);
}

// Paints a photo element's picture, filling its box.
void DrawPhoto(cairo_t* cr, const Element& element) {
  const int cols = static_cast<int>(std::lround(element.w * kPicturePixelsPerPoint));
  const int rows = static_cast<int>(std::lround(element.h * kPicturePixelsPerPoint));
  const cv::Mat pixels = PhotoPixels(cols, rows, element.seed);
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, cols, rows);
  cairo_surface_flush(image);
  unsigned char* data = cairo_image_surface_get_data(image);
  const int stride = cairo_image_surface_get_stride(image);
  for (int y = 0; y < rows; ++y) {
    auto* out = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
    for (int x = 0; x < cols; ++x) {
      const uint32_t v = pixels.at<uchar>(y, x);
      out[x] = (v << 16) | (v << 8) | v;
    }
  }
  cairo_surface_mark_dirty(image);
  PaintPicture(cr, image, element.x, element.y, element.w, element.h);
  cairo_surface_destroy(image);
}

// Paints a text element rendered, with smoothed edges, into a picture of
// its own that fills the text's box.
void DrawTextImage(cairo_t* cr, const Element& element) {
  const cv::Size2d size = TextSize(cr, element);
  const int cols = static_cast<int>(std::ceil(size.width * kPicturePixelsPerPoint));
  const int rows = static_cast<int>(std::ceil(size.height * kPicturePixelsPerPoint));
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, cols, rows);
  cairo_t* picture = cairo_create(image);
  cairo_set_source_rgb(picture, 1, 1, 1);
  cairo_paint(picture);
  cairo_scale(picture, kPicturePixelsPerPoint, kPicturePixelsPerPoint);
  cairo_set_source_rgb(picture, element.ink, element.ink, element.ink);
  ShowLines(picture, element, 0, 0);
  cairo_destroy(picture);
  cairo_surface_flush(image);
  PaintPicture(cr, image, element.x, element.y, cols / kPicturePixelsPerPoint, rows / kPicturePixelsPerPoint);
  cairo_surface_destroy(image);
}

// Paints a gray logo: a light rounded panel, a mid-gray disc and a dark
// triangle, flat fills with hard edges.
void DrawLogo(cairo_t* cr, const Element& element) {
  const double x = element.x, y = element.y, w = element.w, h = element.h;
  cairo_set_source_rgb(cr, 0.78, 0.78, 0.78);
  cairo_rectangle(cr, x, y, w, h);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0.45, 0.45, 0.45);
  cairo_arc(cr, x + h / 2, y + h / 2, h * 0.38, 0, 2 * M_PI);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
  cairo_move_to(cr, x + h, y + h * 0.85);
  cairo_line_to(cr, x + (w + h) / 2, y + h * 0.15);
  cairo_line_to(cr, x + w - h * 0.15, y + h * 0.85);
  cairo_close_path(cr);
  cairo_fill(cr);
}

// Draws one element as it appears on the page.
void DrawElement(cairo_t* cr, const Element& element) {
  cairo_set_source_rgb(cr, 0, 0, 0);
  switch (element.kind) {
    case ElementKind::Text:
    case ElementKind::Bold:
      cairo_set_source_rgb(cr, element.ink, element.ink, element.ink);
      ShowLines(cr, element, element.x, element.y);
      break;
    case ElementKind::TextImage:
      DrawTextImage(cr, element);
      break;
    case ElementKind::Code128:
    case ElementKind::Ean13:
      FillBars(cr, BarModules(element), element.x, element.y, element.size, element.h);
      break;
    case ElementKind::Qr: {
      const cv::Mat modules = thermaltest::QrModules(element.text);
      for (int r = 0; r < modules.rows; ++r)
        for (int c = 0; c < modules.cols; ++c)
          if (modules.at<uchar>(r, c))
            cairo_rectangle(cr, element.x + c * element.size, element.y + r * element.size, element.size, element.size);
      cairo_fill(cr);
      break;
    }
    case ElementKind::Photo:
      DrawPhoto(cr, element);
      break;
    case ElementKind::Gradient: {
      cairo_pattern_t* ramp = cairo_pattern_create_linear(element.x, 0, element.x + element.w, 0);
      cairo_pattern_add_color_stop_rgb(ramp, 0, 0, 0, 0);
      cairo_pattern_add_color_stop_rgb(ramp, 1, 1, 1, 1);
      cairo_set_source(cr, ramp);
      cairo_rectangle(cr, element.x, element.y, element.w, element.h);
      cairo_fill(cr);
      cairo_pattern_destroy(ramp);
      break;
    }
    case ElementKind::Logo:
      DrawLogo(cr, element);
      break;
    case ElementKind::Rule:
      cairo_rectangle(cr, element.x, element.y, element.w, element.size);
      cairo_fill(cr);
      break;
    case ElementKind::Frame:
      cairo_set_line_width(cr, element.size);
      cairo_rectangle(cr, element.x, element.y, element.w, element.h);
      cairo_stroke(cr);
      break;
  }
}

// The box a measured element covers on the region page: text with a little
// white around it, codes with their quiet zones, tone exactly.
void RegionBox(cairo_t* cr, const Element& element, double box[4]) {
  double x = element.x, y = element.y, w = element.w, h = element.h;
  switch (element.kind) {
    case ElementKind::Text:
    case ElementKind::Bold:
    case ElementKind::TextImage: {
      const cv::Size2d size = TextSize(cr, element);
      x -= kTextPad, y -= kTextPad, w = size.width + 2 * kTextPad, h = size.height + 2 * kTextPad;
      break;
    }
    case ElementKind::Code128:
    case ElementKind::Ean13: {
      const double quiet = kQuietModules1D * element.size;
      w = BarModules(element).size() * element.size;
      x -= quiet + kCodePad, y -= kCodePad, w += 2 * (quiet + kCodePad), h += 2 * kCodePad;
      break;
    }
    case ElementKind::Qr: {
      const double quiet = kQuietModulesQr * element.size;
      w = h = thermaltest::QrModules(element.text).cols * element.size;
      x -= quiet, y -= quiet, w += 2 * quiet, h += 2 * quiet;
      break;
    }
    default:
      break;
  }
  box[0] = x, box[1] = y, box[2] = w, box[3] = h;
}

// A text element of a kind (Text, Bold or TextImage) in an ink.
Element Text(double x, double y, double size, const std::string& text, ElementKind kind = ElementKind::Text,
             double ink = 0) {
  Element element;
  element.kind = kind;
  element.x = x, element.y = y, element.size = size, element.text = text, element.ink = ink;
  return element;
}

// An element drawn in a box.
Element Box(ElementKind kind, double x, double y, double w, double h, double size = 0, const std::string& text = "",
            uint32_t seed = 0) {
  Element element;
  element.kind = kind;
  element.x = x, element.y = y, element.w = w, element.h = h, element.size = size, element.text = text;
  element.seed = seed;
  return element;
}

// Module widths as label software sets them: Code 128 at 0.25 mm (two dots
// at 203 dpi), EAN-13 at its nominal 0.33 mm, QR at 0.5 mm.
constexpr double kCode128Module = Mm(0.25);
constexpr double kEanModule = Mm(0.33);
constexpr double kQrModule = Mm(0.5);

// A 4 x 6 in shipping label.
Layout ShippingLabel() {
  using K = ElementKind;
  Layout label{"label", 288, 432, {}};
  auto& e = label.elements;
  e.push_back(Box(K::Frame, 6, 6, 276, 420, 1.5));
  e.push_back(Box(K::Logo, 16, 16, 72, 36));
  e.push_back(Text(100, 18, 14, "NORTHWIND PARCEL", K::TextImage));
  e.push_back(Text(100, 38, 8, "Express Service  www.northwind.example"));
  e.push_back(Box(K::Rule, 6, 60, 276, 0, 1.5));
  e.push_back(Text(16, 70, 10, "SHIP TO: MARIA KOWALSKI", K::Bold));
  e.push_back(Text(16, 90, 8, "1742 Harbor View Road, Apt 12B\nPortland, OR 97205\nPhone 503 555 0142"));
  e.push_back(Text(16, 128, 7, "Order 58213-A   Weight 2.4 kg\nPacked 18 Mar 2024   Box 2 of 3", K::Text, 0.4));
  e.push_back(Box(K::Photo, 186, 68, 88, 84, 0, "", 7));
  e.push_back(Box(K::Rule, 6, 160, 276, 0, 1.5));
  e.push_back(Box(K::Code128, 24, 172, 0, 56, kCode128Module, "PKG58213-0042"));
  e.push_back(Box(K::Qr, 204, 172, 0, 0, kQrModule, "https://track.example/58213-0042"));
  e.push_back(Text(24, 236, 8, "PKG58213-0042"));
  e.push_back(Box(K::Rule, 6, 254, 276, 0, 1.5));
  e.push_back(Box(K::Gradient, 16, 264, 256, 20));
  e.push_back(Box(K::Ean13, 28, 298, 0, 52, kEanModule, "4006381333931"));
  e.push_back(Text(28, 356, 8, "4006381333931  Ceramic mug set"));
  e.push_back(Box(K::Photo, 172, 296, 102, 76, 0, "", 11));
  e.push_back(Box(K::Rule, 6, 380, 276, 0, 1.5));
  e.push_back(Text(16, 392, 22, "PRIORITY 2-DAY", K::Bold));
  return label;
}

// An 80 mm receipt, drawn 72 mm wide (the print head's width).
Layout Receipt80() {
  using K = ElementKind;
  Layout receipt{"receipt80", Mm(72), Mm(200), {}};
  auto& e = receipt.elements;
  const double w = receipt.width;
  e.push_back(Box(K::Logo, w / 2 - 45, 8, 90, 40));
  e.push_back(Text(14, 56, 13, "CORNER BAKERY & CAFE", K::TextImage));
  e.push_back(Text(10, 76, 8, "12 Market Street, Springfield\nTel 555 0199   VAT 123 456 789"));
  e.push_back(Box(K::Rule, 4, 104, w - 8, 0, 1));
  e.push_back(Text(10, 112, 8,
                   "2 x Sourdough loaf        9.00\n1 x Almond croissant      3.20\n3 x Flat white           11.40\n"
                   "Subtotal                 23.60\nDiscount member          -0.20"));
  e.push_back(Box(K::Rule, 4, 168, w - 8, 0, 1));
  e.push_back(Text(10, 176, 16, "TOTAL 23.40", K::Bold));
  e.push_back(Text(10, 200, 7, "Card ending 4421   18/03/2024 09:41\nServed by Tomasz   Till 3"));
  e.push_back(Box(K::Gradient, 10, 228, w - 20, 22));
  e.push_back(Text(10, 262, 9, "Tell us how we did:"));
  e.push_back(Box(K::Qr, w / 2 - 26, 284, 0, 0, kQrModule, "https://survey.example/r/10442"));
  e.push_back(Box(K::Code128, 30, 356, 0, 40, kCode128Module, "R-10442-03"));
  e.push_back(Text(14, 408, 10, "Thank you, see you soon!", K::Bold));
  e.push_back(Text(10, 426, 7, "Returns within 30 days with receipt", K::Text, 0.45));
  return receipt;
}

// A 58 mm receipt, drawn 48 mm wide.
Layout Receipt58() {
  using K = ElementKind;
  Layout receipt{"receipt58", Mm(48), Mm(150), {}};
  auto& e = receipt.elements;
  const double w = receipt.width;
  e.push_back(Box(K::Logo, w / 2 - 34, 6, 68, 30));
  e.push_back(Text(8, 42, 10, "KIOSK No. 7", K::TextImage));
  e.push_back(Text(8, 58, 7, "Station Square\n18/03/2024 17:05", K::Text, 0.4));
  e.push_back(Box(K::Rule, 4, 80, w - 8, 0, 1));
  e.push_back(Text(8, 86, 7, "1 x Newspaper    2.50\n2 x Water        3.00\n1 x Chewing gum  1.10"));
  e.push_back(Text(8, 118, 12, "TOTAL 6.60", K::Bold));
  e.push_back(Box(K::Gradient, 8, 140, w - 16, 16));
  e.push_back(Box(K::Qr, w / 2 - 24, 172, 0, 0, kQrModule, "https://kiosk.example/7"));
  e.push_back(Box(K::Code128, 22, 230, 0, 36, kCode128Module, "K7-2231"));
  e.push_back(Text(8, 278, 8, "Have a good trip"));
  return receipt;
}

}  // namespace

const std::vector<CorpusPage>& Corpus() {
  static const Layout label = ShippingLabel();
  static const Layout receipt80 = Receipt80();
  static const Layout receipt58 = Receipt58();
  // The label also on a 5 x 7.5 in page: fit-to-page scales it by 0.8, so
  // the code modules become fractions of a dot.
  static const std::vector<CorpusPage> pages = {
      {"label-203", &label, 288, 432, "tspl4in", "4x6.Fullbleed"},
      {"label-scaled-203", &label, 360, 540, "tspl4in", "4x6.Fullbleed"},
      {"label-300", &label, 288, 432, "tspl300", "4x6.Fullbleed"},
      {"label-scaled-300", &label, 360, 540, "tspl300", "4x6.Fullbleed"},
      {"receipt80", &receipt80, receipt80.width, receipt80.height, "escpos80", "80x200mm"},
      {"receipt58", &receipt58, receipt58.width, receipt58.height, "escpos58", "58x150mm"},
  };
  return pages;
}

const CorpusPage* FindPage(const std::string& name) {
  for (const CorpusPage& page : Corpus())
    if (page.name == name) return &page;
  return nullptr;
}

std::vector<Region> Regions(const Layout& layout) {
  std::vector<Region> regions;
  int codes = 0, texts = 0;
  for (const Element& element : layout.elements) {
    Region region;
    if (!MeasuredAs(element.kind, region.kind)) continue;
    if (region.kind == RegionKind::Tone) region.gray = kToneGray;
    if (region.kind == RegionKind::Code) region.gray = kFirstCodeGray + kCodeGrayStep * codes++;
    if (region.kind == RegionKind::Text) region.gray = kFirstTextGray + kTextGrayStep * texts++;
    if (region.kind != RegionKind::Tone) region.known = element.text;
    regions.push_back(region);
  }
  return regions;
}

bool WritePdf(const CorpusPage& page, bool regionPage, const std::string& path, std::string& error) {
  if (!page.layout) {
    error = "page " + page.name + " has no layout";
    return false;
  }
  const std::vector<Region> regions = Regions(*page.layout);
  if (std::count_if(regions.begin(), regions.end(), [](const Region& r) { return r.kind == RegionKind::Text; }) >
      kMaxTextRegions) {
    error = "page " + page.name + " has more text regions than the region page has grays";
    return false;
  }
  cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), page.pageWidth, page.pageHeight);
  cairo_t* cr = cairo_create(surface);
  cairo_translate(cr, (page.pageWidth - page.layout->width) / 2, (page.pageHeight - page.layout->height) / 2);
  size_t next = 0;
  for (const Element& element : page.layout->elements) {
    RegionKind kind;
    const bool measured = MeasuredAs(element.kind, kind);
    if (!regionPage) {
      DrawElement(cr, element);
    } else if (measured) {
      double box[4];
      RegionBox(cr, element, box);
      const double gray = regions[next].gray / 255.0;
      cairo_set_source_rgb(cr, gray, gray, gray);
      cairo_rectangle(cr, box[0], box[1], box[2], box[3]);
      cairo_fill(cr);
    }
    if (measured) ++next;
  }
  cairo_show_page(cr);
  const cairo_status_t drawn = cairo_status(cr);
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  const cairo_status_t written = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  // cairo finds DejaVu through fontconfig and keeps what it found in static
  // caches that outlive the program; released here, so that a leak check at
  // exit sees nothing of them (fontconfig loads its configuration again for
  // the next page).
  cairo_debug_reset_static_data();
  FcFini();
  if (drawn != CAIRO_STATUS_SUCCESS || written != CAIRO_STATUS_SUCCESS) {
    error = path + ": " + cairo_status_to_string(drawn != CAIRO_STATUS_SUCCESS ? drawn : written);
    return false;
  }
  return true;
}

}  // namespace thermalquality
