// Decodes a printer byte stream as the filter writes it (ESC/POS receipts,
// ESC/POS page mode, TSPL labels) into a command listing, the pages the
// printer would print, and the bytes that were not understood.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace thermalpreview {

enum class Family { EscPos, Tspl };

// One decoded command. Raster bands carry their size in dots so that the
// listing can fold a run of bands into one line.
struct Command {
  size_t offset = 0;
  size_t length = 0;
  Family family = Family::EscPos;
  std::string name;     // mnemonic, e.g. "GS v 0", "ESC J", "SIZE"
  std::string meaning;  // e.g. "feed 24 dot rows"
  int bandWidth = 0;    // dots across, raster bands only
  int bandRows = 0;     // dot rows down the paper, raster bands only
  int feedRows = 0;     // dot rows fed, ESC J only
};

enum class ProblemKind {
  Unknown,    // bytes that are no command this decoder knows
  Truncated,  // the stream ends inside a command
  TooLarge,   // a page beyond the size limits; it was clipped or dropped
};

struct Problem {
  size_t offset = 0;
  size_t length = 0;
  ProblemKind kind = ProblemKind::Unknown;
  std::string description;
};

// One printed page: a receipt (up to a cut or the end of the stream), a
// page-mode page (printed by FF) or a label (printed by PRINT).
struct Page {
  Family family = Family::EscPos;
  bool pageMode = false;    // ESC/POS page-mode page
  cv::Mat image;            // CV_8UC1, 255 paper, 0 dot, one pixel per dot
  double labelWidthMm = 0;  // TSPL SIZE
  double labelHeightMm = 0;
  double gapMm = 0;  // TSPL GAP
  double gapOffsetMm = 0;
  int sets = 1;            // TSPL PRINT m
  int copies = 1;          // TSPL PRINT n, page-mode copy command
  int cuts = 0;            // receipts: 1 when a cut ended the page
  std::string cutKind;     // "full" or "partial" when cut
  int feedRows = 0;        // white paper fed on this receipt (ESC J, LF)
  int logos = 0;           // stored logos printed (not drawn: the printer holds them)
  size_t startOffset = 0;  // stream offsets of the page's first and last command
  size_t endOffset = 0;
};

struct Preview {
  std::vector<Command> commands;
  std::vector<Page> pages;
  std::vector<Problem> problems;

  // True when every byte was understood and nothing had to be clipped.
  bool Understood() const { return problems.empty(); }
};

// Upper bounds that keep a hostile stream from allocating without end.
constexpr long long kMaxPagePixels = 1LL << 26;
constexpr long long kMaxTotalPixels = 1LL << 28;
// The drawing sheets a stream may have set up, kept as pages or not: a new
// page-mode area or label of kMaxPagePixels can start every few bytes.
constexpr long long kMaxSheetPixels = 1LL << 30;
constexpr int kMaxPageSide = 1 << 16;

// The printer resolutions the preview draws at, in dots per inch. TSPL
// lengths in millimetres become dots at this resolution, and the ESC/POS
// line spacing and the width of a receipt without raster keep their length
// on paper. Decode() takes values outside the range as the nearest end.
constexpr int kDefaultDpi = 203;
constexpr int kMinDpi = 100;
constexpr int kMaxDpi = 1200;

// Decodes a whole printer byte stream written for a printer of dpi dots per inch.
Preview Decode(const unsigned char* data, size_t size, int dpi = kDefaultDpi);
// Decodes a whole printer byte stream held in a vector.
Preview Decode(const std::vector<unsigned char>& bytes, int dpi = kDefaultDpi);

// The readable listing: one line per command, run of raster bands or run of
// feeds, with the problems in stream order, then one line per page.
std::vector<std::string> Listing(const Preview& preview);

// The picture written for a page: the page image, and for a cut receipt one
// dashed row below it marking the cut.
cv::Mat PageImageForPng(const Page& page);
// The file name of page number index (from 1): prefix-index.png.
std::string PagePngPath(const std::string& prefix, size_t index);
// Writes every page as prefix-1.png, prefix-2.png, ...; on failure fills error.
bool WritePagePngs(const Preview& preview, const std::string& prefix, std::vector<std::string>& written,
                   std::string& error);

}  // namespace thermalpreview
