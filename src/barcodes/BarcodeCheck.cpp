// Barcodes through zbar's image scanner. A scan of a whole page costs tens of
// milliseconds, far more than printing the page, so the per-page check looks
// only where a code can be. A survey of every fourth row and column of the
// source page finds stretches of many bars whose edges line up from one
// surveyed line to the next (1-D codes; the strokes of text rarely line up)
// and the 1:1:3:1:1 finder squares of QR codes, three of them in an L. zbar
// then reads a few lines across each stretch of bars and a crop around each
// three finders, and reads the printed dots only where the source codes lay.
#include "BarcodeCheck.h"

#include <zbar.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <utility>

#include <opencv2/imgproc.hpp>

namespace thermalbarcodes {

namespace {

// The symbologies labels and receipts carry. Others stay off: each enabled
// one costs time on every edge, and the EAN variants that rename a code
// (ISBN) would make the same print read differently.
constexpr zbar::zbar_symbol_type_t kSymbologies[] = {
    zbar::ZBAR_CODE128, zbar::ZBAR_CODE39, zbar::ZBAR_EAN13,   zbar::ZBAR_EAN8,        zbar::ZBAR_UPCA,
    zbar::ZBAR_UPCE,    zbar::ZBAR_I25,    zbar::ZBAR_DATABAR, zbar::ZBAR_DATABAR_EXP, zbar::ZBAR_QRCODE};

// Scan lines of one 1-D code further apart than this are two printed copies:
// zbar reports copies of a code as one symbol with all their scan lines.
constexpr int kCopyGap = 16;

// Data longer than this is shortened in a description.
constexpr size_t kDescribedBytes = 200;

// How one zbar scan is set up: scan-line spacing across (rows) and down
// (columns), 0 for none, and the symbologies (none: all of kSymbologies).
struct ScanSettings {
  int rowStep = 1;
  int columnStep = 1;
  std::vector<zbar::zbar_symbol_type_t> symbologies;
};

// A code as found, with what the check needs besides: its symbol type,
// whether its bars stand upright (read along rows) or lie (read down
// columns), and for a QR code its module size in pixels.
struct Found {
  Barcode code;
  zbar::zbar_symbol_type_t type = zbar::ZBAR_NONE;
  bool alongRows = true;
  double module = 0;
};

using ScannerPtr = std::unique_ptr<zbar::zbar_image_scanner_t, void (*)(zbar::zbar_image_scanner_t*)>;
using ImagePtr = std::unique_ptr<zbar::zbar_image_t, void (*)(zbar::zbar_image_t*)>;

// What each thread keeps between scans: zbar's scanner, set up anew for each
// scan, and the buffers that crops, strips of lines and the survey use.
struct ThreadState {
  ScannerPtr scanner{zbar::zbar_image_scanner_create(), zbar::zbar_image_scanner_destroy};
  std::vector<unsigned char> pixels;  // a crop or strip, contiguous as zbar reads it
};

// This thread's scanner and buffers.
ThreadState& State() {
  thread_local ThreadState state;
  return state;
}

// The 1-D symbologies alone.
const std::vector<zbar::zbar_symbol_type_t>& LinearSymbologies() {
  static const std::vector<zbar::zbar_symbol_type_t> linear = [] {
    std::vector<zbar::zbar_symbol_type_t> types;
    for (zbar::zbar_symbol_type_t type : kSymbologies)
      if (type != zbar::ZBAR_QRCODE) types.push_back(type);
    return types;
  }();
  return linear;
}

// Sets the thread's scanner up for settings.
zbar::zbar_image_scanner_t* Scanner(const ScanSettings& settings) {
  zbar::zbar_image_scanner_t* scanner = State().scanner.get();
  zbar::zbar_image_scanner_set_config(scanner, zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 0);
  if (settings.symbologies.empty()) {
    for (zbar::zbar_symbol_type_t type : kSymbologies)
      zbar::zbar_image_scanner_set_config(scanner, type, zbar::ZBAR_CFG_ENABLE, 1);
  } else {
    for (zbar::zbar_symbol_type_t type : settings.symbologies)
      zbar::zbar_image_scanner_set_config(scanner, type, zbar::ZBAR_CFG_ENABLE, 1);
  }
  zbar::zbar_image_scanner_set_config(scanner, zbar::ZBAR_NONE, zbar::ZBAR_CFG_Y_DENSITY, settings.rowStep);
  zbar::zbar_image_scanner_set_config(scanner, zbar::ZBAR_NONE, zbar::ZBAR_CFG_X_DENSITY, settings.columnStep);
  return scanner;
}

// The bounding box of a symbol's location points from first to last (exclusive).
cv::Rect PointBox(const std::vector<cv::Point>& points, size_t first, size_t last) {
  int x0 = points[first].x, x1 = x0, y0 = points[first].y, y1 = y0;
  for (size_t i = first + 1; i < last; ++i) {
    x0 = std::min(x0, points[i].x);
    x1 = std::max(x1, points[i].x);
    y0 = std::min(y0, points[i].y);
    y1 = std::max(y1, points[i].y);
  }
  return cv::Rect(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
}

// The boxes of a symbol: one per printed copy. zbar adds a point for every
// scan line that decoded a 1-D code (at its far end, so the points of one
// copy span its width) and merges all lines with the same data into one
// symbol; the copies are the runs of scan lines with no gap above kCopyGap.
// A QR code is one symbol per copy already.
std::vector<cv::Rect> CopyBoxes(const zbar::zbar_symbol_t* symbol, bool& alongRows) {
  std::vector<cv::Point> points;
  unsigned count = zbar::zbar_symbol_get_loc_size(symbol);
  for (unsigned i = 0; i < count; ++i)
    points.emplace_back(zbar::zbar_symbol_get_loc_x(symbol, i), zbar::zbar_symbol_get_loc_y(symbol, i));
  zbar::zbar_orientation_t orientation = zbar::zbar_symbol_get_orientation(symbol);
  alongRows = orientation != zbar::ZBAR_ORIENT_RIGHT && orientation != zbar::ZBAR_ORIENT_LEFT;
  if (points.empty()) return {cv::Rect()};
  bool oneD = zbar::zbar_symbol_get_type(symbol) != zbar::ZBAR_QRCODE;
  if (!oneD || orientation == zbar::ZBAR_ORIENT_UNKNOWN) return {PointBox(points, 0, points.size())};
  // Rows scanned along give points ordered by y; columns by x.
  auto line = [&](const cv::Point& p) { return alongRows ? p.y : p.x; };
  std::sort(points.begin(), points.end(), [&](const cv::Point& a, const cv::Point& b) { return line(a) < line(b); });
  std::vector<cv::Rect> boxes;
  size_t first = 0;
  for (size_t i = 1; i <= points.size(); ++i) {
    if (i < points.size() && line(points[i]) - line(points[i - 1]) <= kCopyGap) continue;
    boxes.push_back(PointBox(points, first, i));
    first = i;
  }
  return boxes;
}

// The codes zbar finds in width x height contiguous 8-bit pixels with the
// given settings; boxes are moved by offset.
std::vector<Found> ScanPixels(const unsigned char* pixels, int width, int height, const ScanSettings& settings,
                              const cv::Point& offset) {
  std::vector<Found> found;
  if (width <= 0 || height <= 0) return found;
  zbar::zbar_image_scanner_t* scanner = Scanner(settings);
  ImagePtr image(zbar::zbar_image_create(), zbar::zbar_image_destroy);
  zbar::zbar_image_set_format(image.get(), zbar_fourcc('Y', '8', '0', '0'));
  zbar::zbar_image_set_size(image.get(), static_cast<unsigned>(width), static_cast<unsigned>(height));
  zbar::zbar_image_set_data(image.get(), pixels, static_cast<unsigned long>(width) * height, nullptr);
  if (zbar::zbar_scan_image(scanner, image.get()) <= 0) return found;
  for (const zbar::zbar_symbol_t* symbol = zbar::zbar_image_first_symbol(image.get()); symbol;
       symbol = zbar::zbar_symbol_next(symbol)) {
    Found one;
    one.type = zbar::zbar_symbol_get_type(symbol);
    one.code.symbology = zbar::zbar_get_symbol_name(one.type);
    one.code.data.assign(zbar::zbar_symbol_get_data(symbol), zbar::zbar_symbol_get_data_length(symbol));
    for (const cv::Rect& box : CopyBoxes(symbol, one.alongRows)) {
      one.code.box = box + offset;
      found.push_back(one);
    }
  }
  return found;
}

// The codes zbar finds in part of a gray picture with the given settings;
// boxes are in the picture's coordinates.
std::vector<Found> Scan(const cv::Mat& gray, const cv::Rect& area, const ScanSettings& settings) {
  cv::Rect part = area & cv::Rect(0, 0, gray.cols, gray.rows);
  if (part.empty()) return {};
  cv::Mat pixels = gray(part);
  if (pixels.isContinuous()) return ScanPixels(pixels.data, part.width, part.height, settings, part.tl());
  // zbar reads one contiguous block: the crop's rows one after the other.
  std::vector<unsigned char>& buffer = State().pixels;
  buffer.resize(static_cast<size_t>(part.width) * part.height);
  for (int y = 0; y < part.height; ++y)
    std::memcpy(buffer.data() + static_cast<size_t>(y) * part.width, pixels.ptr(y), part.width);
  return ScanPixels(buffer.data(), part.width, part.height, settings, part.tl());
}

// The 1-D codes zbar reads on a few lines of a picture: rows when the bars
// stand upright (alongRows), else columns, each from `from` to `to` (exclusive)
// along it. The codes carry no box.
std::vector<Found> ScanLines(const cv::Mat& gray, bool alongRows, const std::vector<int>& lines, int from, int to,
                             zbar::zbar_symbol_type_t only = zbar::ZBAR_NONE) {
  int length = alongRows ? gray.cols : gray.rows;
  from = std::max(0, from);
  to = std::min(length, to);
  if (lines.empty() || to <= from) return {};
  int width = to - from;
  std::vector<unsigned char>& strip = State().pixels;
  strip.resize(static_cast<size_t>(width) * lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    unsigned char* out = strip.data() + i * width;
    if (alongRows) {
      std::memcpy(out, gray.ptr(lines[i]) + from, width);
    } else {
      for (int k = 0; k < width; ++k) out[k] = gray.at<unsigned char>(from + k, lines[i]);
    }
  }
  ScanSettings settings;
  settings.rowStep = 1;
  settings.columnStep = 0;
  if (only != zbar::ZBAR_NONE)
    settings.symbologies = {only};
  else
    settings.symbologies = LinearSymbologies();
  return ScanPixels(strip.data(), width, static_cast<int>(lines.size()), settings, cv::Point());
}

// The codes alone, in the order found.
std::vector<Barcode> Codes(const std::vector<Found>& found) {
  std::vector<Barcode> codes;
  for (const Found& one : found) codes.push_back(one.code);
  return codes;
}

// True when the picture is one zbar can read: 8-bit gray, not empty.
bool Readable(const cv::Mat& gray) { return !gray.empty() && gray.type() == CV_8UC1; }

// --- The survey of a source page ---------------------------------------------

// The survey looks at every kSurveyStep-th row and column.
constexpr int kSurveyStep = 4;
// Pixels darker than this are ink.
constexpr int kInk = 128;
// The widest bar or space inside a 1-D code, in pixels: 4 modules of 10 dots.
constexpr int kWidestElement = 40;
// The fewest edges along a line through a 1-D code: the shortest Code 128
// symbol (one character) has 24, an EAN-8 code 42.
constexpr int kFewestBarEdges = 20;
// Bars stand straight: this share of the edges on one surveyed line lie
// within a pixel of an edge of the same sense on the next.
constexpr double kLinedUp = 0.85;

// The colour changes along one surveyed row or column.
struct SurveyLine {
  int at = 0;               // the row (or column)
  bool startsDark = false;  // the colour of its first pixel
  std::vector<int> edges;   // where the colour changes: the pixel there has the new colour
};

// True when the colour after edge k of a line is ink.
bool InkAfter(const SurveyLine& line, size_t k) { return (k % 2 == 0) != line.startsDark; }

#if !defined(__SSE2__)
// The paper pixels among 8 (bit i for pixel i): those with their top bit set.
uint64_t PaperBits8(const unsigned char* pixels) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  uint64_t word;
  std::memcpy(&word, pixels, 8);
  // Each byte's top bit to the bottom of its byte, then all eight gathered
  // into the top byte by one multiplication.
  return (((word >> 7) & 0x0101010101010101ULL) * 0x0102040810204080ULL) >> 56;
#else
  uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(pixels[i] >= kInk) << i;
  return bits;
#endif
}
#endif

// The paper pixels among 64 (bit i for pixel i).
uint64_t PaperBits64(const unsigned char* pixels) {
  uint64_t bits = 0;
#if defined(__SSE2__)
  // One instruction gathers the top bits of 16 bytes.
  for (int i = 0; i < 4; ++i) {
    __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 16 * i));
    bits |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(chunk))) << (16 * i);
  }
#else
  for (int i = 0; i < 8; ++i) bits |= PaperBits8(pixels + 8 * i) << (8 * i);
#endif
  return bits;
}

// One row as bits, 64 pixels a word: set for paper, clear for ink (and
// past the row's end, paper).
void PaperBits(const unsigned char* row, int width, std::vector<uint64_t>& bits) {
  const int words = (width + 63) / 64;
  bits.resize(words);
  int x = 0;
  for (int w = 0; w < words; ++w) {
    if (x + 64 <= width) {
      bits[w] = PaperBits64(row + x);
      x += 64;
      continue;
    }
    uint64_t word = ~0ULL;
    for (int i = 0; x < width; ++i, ++x)
      if (row[x] < kInk) word &= ~(1ULL << i);
    bits[w] = word;
  }
}

// Appends the position of every set bit of word (at base) to out.
void AppendSetBits(uint64_t word, int base, std::vector<int>& out) {
  while (word) {
    out.push_back(base + __builtin_ctzll(word));
    word &= word - 1;
  }
}

// The edges along every kSurveyStep-th row and down every kSurveyStep-th
// column, from one pass over the page's rows as bits.
void SurveyEdges(const cv::Mat& gray, std::vector<SurveyLine>& rows, std::vector<SurveyLine>& columns) {
  thread_local std::vector<uint64_t> previous, current;
  const int words = (gray.cols + 63) / 64;
  rows.resize((gray.rows + kSurveyStep - 1) / kSurveyStep);
  columns.resize((gray.cols + kSurveyStep - 1) / kSurveyStep);
  // Bits at the surveyed columns (every fourth bit: whole words hold whole groups).
  static_assert(kSurveyStep == 4, "the column pattern is every fourth bit");
  constexpr uint64_t kSurveyedColumns = 0x1111111111111111ULL;
  for (int y = 0; y < gray.rows; ++y) {
    const unsigned char* pixels = gray.ptr(y);
    PaperBits(pixels, gray.cols, current);
    if (y == 0) {
      for (size_t k = 0; k < columns.size(); ++k) {
        columns[k].at = static_cast<int>(k) * kSurveyStep;
        columns[k].edges.clear();
        columns[k].startsDark = pixels[columns[k].at] < kInk;
      }
    } else {
      for (int w = 0; w < words; ++w) {
        uint64_t changed = (current[w] ^ previous[w]) & kSurveyedColumns;
        while (changed) {
          columns[(w * 64 + __builtin_ctzll(changed)) / kSurveyStep].edges.push_back(y);
          changed &= changed - 1;
        }
      }
    }
    if (y % kSurveyStep == 0) {
      SurveyLine& line = rows[y / kSurveyStep];
      line.at = y;
      line.startsDark = pixels[0] < kInk;
      line.edges.clear();
      uint64_t carry = current[0] & 1;  // pixel 0 is no edge: its own colour carried in
      for (int w = 0; w < words; ++w) {
        uint64_t shifted = (current[w] << 1) | carry;
        carry = current[w] >> 63;
        uint64_t edges = current[w] ^ shifted;
        if (w == words - 1 && gray.cols % 64) edges &= (1ULL << (gray.cols % 64)) - 1;
        AppendSetBits(edges, w * 64, line.edges);
      }
    }
    previous.swap(current);
  }
}

// A stretch of bars on a surveyed line whose edges the next surveyed line repeats.
struct BarStretch {
  int from = 0, to = 0;  // first and last edge along the line
  int at = 0;            // the line
  int narrowest = 0;     // narrowest bar or space: about a module
};

// How many edges k in [first, last] of line a have an edge of the same sense within a pixel on line b.
int LinedUpEdges(const SurveyLine& a, size_t first, size_t last, const SurveyLine& b) {
  size_t j = std::lower_bound(b.edges.begin(), b.edges.end(), a.edges[first] - 1) - b.edges.begin();
  int matched = 0;
  for (size_t k = first; k <= last; ++k) {
    int edge = a.edges[k];
    while (j < b.edges.size() && b.edges[j] < edge - 1) ++j;
    for (size_t m = j; m < b.edges.size() && b.edges[m] <= edge + 1; ++m) {
      if (InkAfter(b, m) == InkAfter(a, k)) {
        ++matched;
        break;
      }
    }
  }
  return matched;
}

// The stretches of line a that look like bars: many edges close together,
// nearly all of them repeated on line b.
void BarStretches(const SurveyLine& a, const SurveyLine& b, std::vector<BarStretch>& stretches) {
  size_t i = 0;
  while (i < a.edges.size()) {
    size_t j = i;
    int narrowest = kWidestElement;
    while (j + 1 < a.edges.size() && a.edges[j + 1] - a.edges[j] <= kWidestElement) {
      narrowest = std::min(narrowest, a.edges[j + 1] - a.edges[j]);
      ++j;
    }
    const size_t count = j - i + 1;
    if (count >= static_cast<size_t>(kFewestBarEdges) && LinedUpEdges(a, i, j, b) >= kLinedUp * count)
      stretches.push_back(BarStretch{a.edges[i], a.edges[j], a.at, narrowest});
    i = j + 1;
  }
}

// Stretches of bars on neighbouring lines that overlap, joined: one code.
struct BarArea {
  int from = 0, to = 0;         // along the lines
  int firstAt = 0, lastAt = 0;  // first and last line (the last one's pair ends kSurveyStep further)
  int narrowest = kWidestElement;
};

// Joins the stretches (in line order) into areas.
std::vector<BarArea> JoinStretches(const std::vector<BarStretch>& stretches) {
  std::vector<BarArea> areas;
  for (const BarStretch& s : stretches) {
    BarArea* joined = nullptr;
    for (BarArea& area : areas) {
      if (area.lastAt + kSurveyStep == s.at && s.from <= area.to && s.to >= area.from) {
        joined = &area;
        break;
      }
    }
    if (!joined) {
      areas.push_back(BarArea{s.from, s.to, s.at, s.at, s.narrowest});
      continue;
    }
    joined->from = std::min(joined->from, s.from);
    joined->to = std::max(joined->to, s.to);
    joined->lastAt = s.at;
    joined->narrowest = std::min(joined->narrowest, s.narrowest);
  }
  return areas;
}

// Up to count lines spread evenly over [first, last].
std::vector<int> SpreadLines(int first, int last, int count) {
  std::vector<int> lines;
  for (int i = 0; i < count; ++i) {
    int line = first + static_cast<int>((static_cast<long long>(last - first) * (2 * i + 1)) / (2 * count));
    if (lines.empty() || line != lines.back()) lines.push_back(line);
  }
  return lines;
}

// Reads the 1-D codes of the bar areas found along rows (or columns): one
// line across the middle of each area first (a clean code decodes on any),
// more when that does not decode.
void ReadBarAreas(const cv::Mat& gray, bool alongRows, const std::vector<BarArea>& areas, std::vector<Found>& found) {
  const int across = alongRows ? gray.rows : gray.cols;
  for (const BarArea& area : areas) {
    // Room for the quiet zones and zbar's start on either side.
    int pad = std::max(32, 12 * area.narrowest);
    int first = area.firstAt, last = std::min(across - 1, area.lastAt + kSurveyStep);
    std::vector<Found> codes;
    for (int lines : {1, 4, 12}) {
      codes = ScanLines(gray, alongRows, SpreadLines(first, last, lines), area.from - pad, area.to + pad);
      if (!codes.empty()) break;
    }
    for (Found& code : codes) {
      cv::Rect box(area.from, first, area.to - area.from + 1, last - first + 1);
      code.code.box = alongRows ? box : cv::Rect(box.y, box.x, box.height, box.width);
      code.alongRows = alongRows;
      found.push_back(code);
    }
  }
}

// True when five runs have the 1:1:3:1:1 proportions of a QR finder square
// seen through its middle; module receives the module size.
bool FinderRatio(const int* runs, double& module) {
  int total = runs[0] + runs[1] + runs[2] + runs[3] + runs[4];
  if (total < 7) return false;
  module = total / 7.0;
  double slack = module / 2 + 1;
  return std::abs(runs[0] - module) <= slack && std::abs(runs[1] - module) <= slack &&
         std::abs(runs[2] - 3 * module) <= 3 * slack && std::abs(runs[3] - module) <= slack &&
         std::abs(runs[4] - module) <= slack;
}

// The five runs (dark, light, dark, light, dark) through (x, y) down the
// column, the middle one holding (x, y); false when the column does not show them.
bool ColumnRuns(const cv::Mat& gray, int x, int y, int maxRun, int* runs) {
  auto dark = [&](int row) { return gray.at<unsigned char>(row, x) < kInk; };
  if (!dark(y)) return false;
  int up = y, down = y;
  while (up > 0 && dark(up - 1) && y - up < maxRun) --up;
  while (down + 1 < gray.rows && dark(down + 1) && down - y < maxRun) ++down;
  runs[2] = down - up + 1;
  // Outward: light, then dark, on either side.
  int* sides[2][2] = {{&runs[1], &runs[0]}, {&runs[3], &runs[4]}};
  for (int side = 0; side < 2; ++side) {
    int step = side == 0 ? -1 : 1;
    int row = side == 0 ? up - 1 : down + 1;
    for (int part = 0; part < 2; ++part) {
      bool wantDark = part == 1;
      int length = 0;
      while (row >= 0 && row < gray.rows && dark(row) == wantDark && length <= maxRun) {
        ++length;
        row += step;
      }
      if (length == 0 || length > maxRun) return false;
      *sides[side][part] = length;
    }
  }
  return true;
}

// The middle of a finder square is at most this gray, its light ring at least this.
constexpr int kFinderDark = 80;
constexpr int kFinderLight = 176;

// A QR finder square: its middle and module size.
struct Finder {
  double x = 0, y = 0, module = 0;
  int seen = 1;  // surveyed rows that crossed it
};

// Adds the finder squares a surveyed row crosses: five runs of 1:1:3:1:1,
// black on white, which the column through the middle run shows too. A
// square crossed by several rows is kept once.
void RowFinders(const cv::Mat& gray, const SurveyLine& line, std::vector<Finder>& finders) {
  const std::vector<int>& edges = line.edges;
  const unsigned char* row = gray.ptr(line.at);
  // Ink from edge k, then light, ink, light, ink up to edge k + 5; ink starts at every other edge.
  for (size_t k = InkAfter(line, 0) ? 0 : 1; k + 5 < edges.size(); k += 2) {
    int runs[5];
    for (int r = 0; r < 5; ++r) runs[r] = edges[k + r + 1] - edges[k + r];
    // The middle run is the longest by far: most runs of text and photos stop here.
    if (runs[2] < 3 || runs[2] <= std::max({runs[0], runs[1], runs[3], runs[4]})) continue;
    int middle = edges[k + 2] + runs[2] / 2;
    // Printed squares are black on white; shading in a photo crosses mid-gray softly.
    if (row[middle] > kFinderDark || row[edges[k + 1] + runs[1] / 2] < kFinderLight) continue;
    double module = 0;
    if (!FinderRatio(runs, module)) continue;
    int column[5];
    double columnModule = 0;
    if (!ColumnRuns(gray, middle, line.at, static_cast<int>(4 * module) + 2, column) ||
        !FinderRatio(column, columnModule))
      continue;
    // The column's middle run, measured from the row: where the square's middle is.
    int up = line.at;
    while (up > 0 && gray.at<unsigned char>(up - 1, middle) < kInk) --up;
    Finder finder{static_cast<double>(middle), up + column[2] / 2.0, (module + columnModule) / 2};
    bool known = false;
    for (Finder& f : finders) {
      if (std::abs(f.x - finder.x) <= 2 * f.module && std::abs(f.y - finder.y) <= 2 * f.module) {
        known = true;
        ++f.seen;
        break;
      }
    }
    if (!known) finders.push_back(finder);
  }
}

// True when a, b and c are the three finder squares of one QR code, a the
// corner: the same module size, b and c equally far from a at a right angle,
// at least 14 modules (version 1) and at most 170 (version 40) apart.
bool QrCorner(const Finder& a, const Finder& b, const Finder& c) {
  double module = std::max({a.module, b.module, c.module});
  double smallest = std::min({a.module, b.module, c.module});
  if (smallest < 0.65 * module) return false;
  double abx = b.x - a.x, aby = b.y - a.y, acx = c.x - a.x, acy = c.y - a.y;
  double ab = std::hypot(abx, aby), ac = std::hypot(acx, acy);
  if (ab < 13 * smallest || ac < 13 * smallest || ab > 175 * module || ac > 175 * module) return false;
  if (std::abs(ab - ac) > 0.2 * std::max(ab, ac)) return false;
  return std::abs(abx * acx + aby * acy) <= 0.25 * ab * ac;  // within some 15 degrees of square
}

// The crop zbar reads a QR code from: the square the three finders span
// (the fourth corner is b + c - a), grown by half a finder and the quiet
// zone of 4 modules, all zbar needs, and by extra.
cv::Rect QrCrop(const Finder& a, const Finder& b, const Finder& c, double extra) {
  double module = std::max({a.module, b.module, c.module});
  double xs[] = {a.x, b.x, c.x, b.x + c.x - a.x}, ys[] = {a.y, b.y, c.y, b.y + c.y - a.y};
  double grow = 3.5 * module + 4 * module + 4 + extra;
  double x0 = *std::min_element(xs, xs + 4) - grow, x1 = *std::max_element(xs, xs + 4) + grow;
  double y0 = *std::min_element(ys, ys + 4) - grow, y1 = *std::max_element(ys, ys + 4) + grow;
  return cv::Rect(cv::Point(static_cast<int>(std::floor(x0)), static_cast<int>(std::floor(y0))),
                  cv::Point(static_cast<int>(std::ceil(x1)), static_cast<int>(std::ceil(y1))));
}

// Scan lines for a QR code of this module size: some three through each
// finder's 3-module middle, as zbar needs.
int QrStep(double module) { return std::max(1, static_cast<int>(0.75 * module)); }

// The QR codes zbar finds in part of a gray picture whose modules are about
// module pixels wide, with scan lines QrStep apart. zbar's cost grows with
// the pixels it binarises and the lines it scans, and it reads modules of 2
// pixels as well as larger ones: modules of 4 pixels and more are read from
// a copy shrunk to about 2 pixels a module.
std::vector<Found> ScanQr(const cv::Mat& gray, const cv::Rect& area, double module) {
  cv::Rect part = area & cv::Rect(0, 0, gray.cols, gray.rows);
  const int factor = std::max(1, static_cast<int>(module / 2));
  ScanSettings settings;
  settings.symbologies = {zbar::ZBAR_QRCODE};
  settings.rowStep = settings.columnStep = QrStep(module / factor);
  if (factor == 1 || part.width < 2 * factor || part.height < 2 * factor) return Scan(gray, part, settings);
  thread_local cv::Mat shrunk;
  cv::resize(gray(part), shrunk, cv::Size(part.width / factor, part.height / factor), 0, 0, cv::INTER_AREA);
  std::vector<Found> found = Scan(shrunk, cv::Rect(0, 0, shrunk.cols, shrunk.rows), settings);
  for (Found& one : found) {
    const cv::Rect& box = one.code.box;
    one.code.box = cv::Rect(part.x + box.x * factor, part.y + box.y * factor, box.width * factor, box.height * factor);
  }
  return found;
}

// Adds the codes of more to found unless the same code (symbology, data,
// overlapping box) is there already: neighbouring scan areas can share one.
void AddNew(std::vector<Found>& found, const std::vector<Found>& more) {
  for (const Found& one : more) {
    bool known = std::any_of(found.begin(), found.end(), [&](const Found& f) {
      return f.code.symbology == one.code.symbology && f.code.data == one.code.data &&
             (f.code.box & one.code.box).area() > 0;
    });
    if (!known) found.push_back(one);
  }
}

// Reads the QR codes whose three finder squares the survey found.
void ReadQrCodes(const cv::Mat& gray, const std::vector<Finder>& finders, std::vector<Found>& found) {
  // A page of many false squares (a pattern of rings) would cost n^3: the
  // squares seen on most surveyed rows come first and the rest are left.
  constexpr size_t kMostFinders = 48;
  const size_t count = std::min(finders.size(), kMostFinders);
  std::vector<bool> used(count, false);
  for (size_t a = 0; a < count; ++a) {
    for (size_t b = 0; b < count && !used[a]; ++b) {
      for (size_t c = b + 1; c < count && !used[a]; ++c) {
        if (a == b || a == c || used[b] || used[c] || !QrCorner(finders[a], finders[b], finders[c])) continue;
        double module = std::max({finders[a].module, finders[b].module, finders[c].module});
        std::vector<Found> codes = ScanQr(gray, QrCrop(finders[a], finders[b], finders[c], 0), module);
        if (codes.empty()) {
          // A code near the page's edge or with finders a little off: a wider crop, every line.
          ScanSettings settings;
          settings.symbologies = {zbar::ZBAR_QRCODE};
          codes = Scan(gray, QrCrop(finders[a], finders[b], finders[c], 4 * module), settings);
        }
        for (Found& code : codes) code.module = module;
        if (!codes.empty()) used[a] = used[b] = used[c] = true;
        AddNew(found, codes);
      }
    }
  }
}

// What the survey gathers, kept per thread so that its lists keep their room.
struct Survey {
  std::vector<SurveyLine> rows, columns;
  std::vector<BarStretch> stretches;
  std::vector<Finder> finders;
};

// The codes of a source page, read by zbar only where the survey finds bars
// or three QR finder squares.
std::vector<Found> SurveyAndScan(const cv::Mat& gray) {
  thread_local Survey survey;
  std::vector<Found> found;
  if (gray.cols < 2 * kSurveyStep || gray.rows < 2 * kSurveyStep)
    return Scan(gray, cv::Rect(0, 0, gray.cols, gray.rows), {});
  // Every kSurveyStep-th row (upright bars, finder squares) and column (lying bars).
  SurveyEdges(gray, survey.rows, survey.columns);
  survey.finders.clear();
  for (const SurveyLine& row : survey.rows) RowFinders(gray, row, survey.finders);
  for (int alongRows = 1; alongRows >= 0; --alongRows) {
    const std::vector<SurveyLine>& lines = alongRows ? survey.rows : survey.columns;
    survey.stretches.clear();
    for (size_t k = 0; k + 1 < lines.size(); ++k) BarStretches(lines[k], lines[k + 1], survey.stretches);
    std::vector<Found> codes;
    ReadBarAreas(gray, alongRows, JoinStretches(survey.stretches), codes);
    AddNew(found, codes);
  }
  std::stable_sort(survey.finders.begin(), survey.finders.end(),
                   [](const Finder& a, const Finder& b) { return a.seen > b.seen; });
  ReadQrCodes(gray, survey.finders, found);
  // In page order, as a full scan would list them roughly.
  std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    return std::make_pair(a.code.box.y, a.code.box.x) < std::make_pair(b.code.box.y, b.code.box.x);
  });
  return found;
}

// --- The printed page ---------------------------------------------------------

// How far from where the source code lay its printed copy may be looked for
// before the whole page is read: printers shift a page by its margins.
constexpr int kNearby = 48;

// Where a code of the source can lie in the printed dots: as it was, mirrored
// left to right, turned by 180 degrees, mirrored top to bottom (about the
// printed page's own edges).
std::vector<cv::Rect> PrintedPlaces(const cv::Rect& box, const cv::Size& printed) {
  int right = printed.width - (box.x + box.width);
  int bottom = printed.height - (box.y + box.height);
  return {box, cv::Rect(right, box.y, box.width, box.height), cv::Rect(right, bottom, box.width, box.height),
          cv::Rect(box.x, bottom, box.width, box.height)};
}

// The box grown by margin on every side.
cv::Rect Grown(const cv::Rect& box, int margin) {
  return cv::Rect(box.x - margin, box.y - margin, box.width + 2 * margin, box.height + 2 * margin);
}

// True when one of the codes is the source code.
bool Holds(const std::vector<Found>& seen, const Found& code) {
  return std::any_of(seen.begin(), seen.end(), [&](const Found& f) {
    return f.code.data == code.code.data && f.code.symbology == code.code.symbology;
  });
}

// True when zbar reads the source code near one of its printed places: a
// quick look first (one line, then four, across a 1-D code's place; a QR
// code's place with scan lines as far apart as its modules allow), then
// every line or every other one around the place.
bool FoundNearby(const cv::Mat& printed, const Found& code) {
  const bool qr = code.type == zbar::ZBAR_QRCODE;
  for (const cv::Rect& place : PrintedPlaces(code.code.box, printed.size())) {
    if (qr) {
      if (Holds(ScanQr(printed, Grown(place, 6 + static_cast<int>(4 * code.module)), code.module), code)) return true;
    } else {
      // Lines across the middle of the bars, the whole place wide: a page
      // shifted by its margins keeps some of them on the bars.
      cv::Rect inside = place & cv::Rect(0, 0, printed.cols, printed.rows);
      int first = code.alongRows ? inside.y : inside.x;
      int extent = code.alongRows ? inside.height : inside.width;
      int from = (code.alongRows ? place.x : place.y) - kNearby;
      int to = (code.alongRows ? place.x + place.width : place.y + place.height) + kNearby;
      for (int lines : {1, 4}) {
        if (extent > 0 && Holds(ScanLines(printed, code.alongRows, SpreadLines(first, first + extent - 1, lines), from,
                                          to, code.type),
                                code))
          return true;
      }
    }
  }
  // Printed bars may be ragged: a line every other dot; QR codes every dot,
  // so that the finder squares of 2-dot modules are crossed.
  ScanSettings settings;
  settings.symbologies = {code.type};
  settings.rowStep = qr || code.alongRows ? (qr ? 1 : 2) : 0;
  settings.columnStep = qr || !code.alongRows ? (qr ? 1 : 2) : 0;
  for (const cv::Rect& place : PrintedPlaces(code.code.box, printed.size())) {
    if (Holds(Scan(printed, Grown(place, kNearby), settings), code)) return true;
  }
  return false;
}

// True when the source holds nothing but black and white where the code
// lies and the printed dots there are the same, dot for dot: the print then
// reads exactly as the source did, with no scan needed. This is the common
// case of a code rendered without smoothing and printed with the threshold.
bool PrintedUnchanged(const cv::Mat& sourceGray, const cv::Mat& printed, const cv::Rect& box) {
  const cv::Rect area =
      box & cv::Rect(0, 0, sourceGray.cols, sourceGray.rows) & cv::Rect(0, 0, printed.cols, printed.rows);
  if (area.empty() || area != box) return false;
  for (int y = area.y; y < area.br().y; ++y) {
    const uint8_t* from = sourceGray.ptr<uint8_t>(y) + area.x;
    const uint8_t* to = printed.ptr<uint8_t>(y) + area.x;
    for (int x = 0; x < area.width; ++x)
      if ((from[x] != 0 && from[x] != 255) || from[x] != to[x]) return false;
  }
  return true;
}

// Writes a byte as \xNN.
void AppendHex(std::string& out, unsigned char byte) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "\\x%02X", byte);
  out += hex;
}

// The length of the valid UTF-8 sequence at text[i] (2 to 4 bytes) and its
// code point, or 0 when the bytes there are not one.
size_t Utf8Sequence(const std::string& text, size_t i, unsigned& codePoint) {
  unsigned char lead = static_cast<unsigned char>(text[i]);
  size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 0;
  if (length == 0 || i + length > text.size()) return 0;
  codePoint = lead & (0xFF >> (length + 1));
  for (size_t k = 1; k < length; ++k) {
    unsigned char next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80) return 0;
    codePoint = (codePoint << 6) | (next & 0x3F);
  }
  static const unsigned kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (codePoint < kSmallest[length] || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return 0;
  return length;
}

// True for the code points that move or break a line of text where they are
// shown: C1 controls, line and paragraph separators, direction overrides.
bool Disruptive(unsigned codePoint) {
  return (codePoint >= 0x80 && codePoint <= 0x9F) || codePoint == 0x2028 || codePoint == 0x2029 ||
         (codePoint >= 0x202A && codePoint <= 0x202E) || (codePoint >= 0x2066 && codePoint <= 0x2069) ||
         codePoint == 0x200E || codePoint == 0x200F || codePoint == 0x061C;
}

}  // namespace

// A full scan at one scan line per pixel row and column.
std::vector<Barcode> FindBarcodes(const cv::Mat& gray) {
  if (!Readable(gray)) return {};
  return Codes(Scan(gray, cv::Rect(0, 0, gray.cols, gray.rows), {}));
}

// Each printed code can stand for one source code only.
std::vector<Barcode> LostBarcodes(const std::vector<Barcode>& source, const std::vector<Barcode>& printed) {
  std::vector<bool> used(printed.size(), false);
  std::vector<Barcode> lost;
  for (const Barcode& code : source) {
    bool matched = false;
    for (size_t i = 0; i < printed.size() && !matched; ++i) {
      if (used[i] || printed[i].symbology != code.symbology || printed[i].data != code.data) continue;
      used[i] = true;
      matched = true;
    }
    if (!matched) lost.push_back(code);
  }
  return lost;
}

// Printable ASCII and well-formed UTF-8 stay; quotes and backslashes are
// escaped; control bytes, malformed UTF-8 and the code points that would
// move or break the line become \xNN escapes of their bytes.
std::string Describe(const Barcode& code) {
  std::string data = code.data.substr(0, kDescribedBytes);
  std::string text = code.symbology + " \"";
  for (size_t i = 0; i < data.size();) {
    unsigned char byte = static_cast<unsigned char>(data[i]);
    if (byte == '"' || byte == '\\') {
      text += '\\';
      text += static_cast<char>(byte);
      ++i;
    } else if (byte >= 0x20 && byte < 0x7F) {
      text += static_cast<char>(byte);
      ++i;
    } else {
      unsigned codePoint = 0;
      size_t length = byte >= 0x80 ? Utf8Sequence(data, i, codePoint) : 0;
      if (length > 0 && !Disruptive(codePoint)) {
        text.append(data, i, length);
      } else {
        for (size_t k = 0; k < std::max<size_t>(length, 1); ++k)
          AppendHex(text, static_cast<unsigned char>(data[i + k]));
      }
      i += std::max<size_t>(length, 1);
    }
  }
  text += '"';
  if (code.data.size() > kDescribedBytes) text += "... (" + std::to_string(code.data.size()) + " bytes)";
  const cv::Rect& box = code.box;
  text += " at " + std::to_string(box.x) + "," + std::to_string(box.y) + " " + std::to_string(box.width) + "x" +
          std::to_string(box.height);
  return text;
}

// Survey the source; look for each of its codes near where it lay in the
// print; read the whole print only when one is missing there.
PageCheck CheckPrintedPage(const cv::Mat& sourceGray, const cv::Mat& printed) {
  PageCheck check;
  if (!Readable(sourceGray)) return check;
  std::vector<Found> source = SurveyAndScan(sourceGray);
  check.source = Codes(source);
  if (source.empty()) return check;
  if (!Readable(printed)) {
    check.lost = check.source;
    return check;
  }
  // A code printed more than once cannot be told from its twin nearby.
  std::map<std::pair<std::string, std::string>, int> copies;
  for (const Found& code : source) ++copies[{code.code.symbology, code.code.data}];
  bool allNearby = true;
  for (const Found& code : source) {
    allNearby = copies[{code.code.symbology, code.code.data}] == 1 &&
                (PrintedUnchanged(sourceGray, printed, code.code.box) || FoundNearby(printed, code));
    if (!allNearby) break;
  }
  if (!allNearby) check.lost = LostBarcodes(check.source, FindBarcodes(printed));
  return check;
}

}  // namespace thermalbarcodes
