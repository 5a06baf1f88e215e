// What the preview shows a person: the folded command listing, the page
// summary and the PNG files of the pages.
#include <cstdio>
#include <filesystem>

#include <opencv2/imgcodecs.hpp>

#include "PreviewDecoder.h"

namespace thermalpreview {

namespace {

constexpr int kCutDashLength = 8;

// One listing line: offset, mnemonic, meaning.
std::string Line(size_t offset, const std::string& name, const std::string& meaning) {
  char head[48];
  std::snprintf(head, sizeof head, "%8zu  %-9s ", offset, name.c_str());
  return head + meaning;
}

// True for a feed or CR that may end each band of a bit-image run.
bool IsBandEnding(const Command& command) { return command.name == "ESC J" || command.name == "CR"; }

// Folds a run of raster bands (with the feed or CR ending each band) that
// starts at commands[first] into one line; returns the index after the run.
size_t BandRun(const std::vector<Command>& commands, size_t first, std::string& line) {
  const Command& head = commands[first];
  size_t bands = 0, next = first;
  long long rows = 0;
  int widest = 0;
  bool sameWidth = true;
  const Command* ending = nullptr;
  while (next < commands.size()) {
    const Command& command = commands[next];
    if (command.name == head.name && command.bandRows > 0) {
      ++bands;
      rows += command.bandRows;
      sameWidth = sameWidth && command.bandWidth == head.bandWidth;
      widest = std::max(widest, command.bandWidth);
    } else if (IsBandEnding(command) && commands[next - 1].bandRows > 0 &&
               (!ending || (ending->name == command.name && ending->meaning == command.meaning))) {
      ending = &command;
    } else {
      break;
    }
    ++next;
  }
  if (bands < 2) {
    line = Line(head.offset, head.name, head.meaning);
    return first + 1;
  }
  std::string meaning = std::to_string(bands) + " bands, " + (sameWidth ? "" : "up to ") + std::to_string(widest) +
                        " dots wide, " + std::to_string(rows) + " dot rows in all";
  if (ending)
    meaning +=
        ", each ended by " + ending->name + (ending->name == "ESC J" ? " " + std::to_string(ending->feedRows) : "");
  line = Line(head.offset, head.name, meaning);
  return next;
}

// Folds a run of ESC J feeds into one line; returns the index after the run.
size_t FeedRun(const std::vector<Command>& commands, size_t first, std::string& line) {
  size_t next = first;
  long long rows = 0;
  while (next < commands.size() && commands[next].name == "ESC J") rows += commands[next++].feedRows;
  std::string meaning = "feed " + Plural(rows, "dot row", "dot rows");
  if (next - first > 1) meaning += " (" + std::to_string(next - first) + " commands)";
  line = Line(commands[first].offset, "ESC J", meaning);
  return next;
}

// The listing line of one command, folding it with those that follow where
// they read as one step; returns the index after what was folded.
size_t CommandLine(const std::vector<Command>& commands, size_t index, std::string& line) {
  const Command& command = commands[index];
  if (command.bandRows > 0) return BandRun(commands, index, line);
  if (command.name == "ESC J") return FeedRun(commands, index, line);
  if (command.name == "SIZE" && index + 1 < commands.size() && commands[index + 1].name == "GAP") {
    line = Line(command.offset, "SIZE GAP", command.meaning + ", " + commands[index + 1].meaning);
    return index + 2;
  }
  line = Line(command.offset, command.name, command.meaning);
  return index + 1;
}

// The summary line of one page.
std::string PageLine(const Page& page, size_t number) {
  std::string size = std::to_string(page.image.cols) + " x " + std::to_string(page.image.rows) + " dots";
  std::string text = "page " + std::to_string(number) + ": ";
  if (page.family == Family::Tspl) {
    text += "label " + FormatNumber(page.labelWidthMm) + " x " + FormatNumber(page.labelHeightMm) + " mm (" + size +
            "), gap " + FormatNumber(page.gapMm) + " mm";
  } else if (page.pageMode) {
    text += "page-mode page " + size;
  } else {
    text += "receipt " + size + (page.cuts ? ", cut (" + page.cutKind + ")" : ", not cut");
    if (page.feedRows) text += ", " + Plural(page.feedRows, "dot row", "dot rows") + " fed";
    if (page.logos) text += ", " + Plural(page.logos, "stored logo", "stored logos") + " (not drawn)";
  }
  if (page.family == Family::Tspl || page.pageMode) {
    text += ", print " + Plural(page.sets, "set", "sets") + ", " + Plural(page.copies, "copy", "copies");
  }
  return text;
}

const char* ProblemName(ProblemKind kind) {
  switch (kind) {
    case ProblemKind::Unknown:
      return "UNKNOWN";
    case ProblemKind::Truncated:
      return "TRUNCATED";
    case ProblemKind::TooLarge:
      return "TOO LARGE";
  }
  return "";
}

}  // namespace

// The readable listing: one line per command, run of raster bands or run of
// feeds, with the problems in stream order, then one line per page.
std::vector<std::string> Listing(const Preview& preview) {
  std::vector<std::string> lines;
  const std::vector<Command>& commands = preview.commands;
  size_t next = 0;
  size_t problem = 0;
  while (next < commands.size() || problem < preview.problems.size()) {
    bool problemFirst = problem < preview.problems.size() &&
                        (next == commands.size() || preview.problems[problem].offset < commands[next].offset);
    if (problemFirst) {
      const Problem& p = preview.problems[problem++];
      lines.push_back(Line(p.offset, ProblemName(p.kind), p.description));
      continue;
    }
    std::string line;
    next = CommandLine(commands, next, line);
    lines.push_back(line);
  }
  for (size_t i = 0; i < preview.pages.size(); ++i) lines.push_back(PageLine(preview.pages[i], i + 1));
  lines.push_back(Plural(static_cast<long long>(preview.pages.size()), "page", "pages") + ", " +
                  Plural(static_cast<long long>(preview.problems.size()), "problem", "problems"));
  return lines;
}

// The picture written for a page: the page image, and for a cut receipt one
// dashed row below it marking the cut.
cv::Mat PageImageForPng(const Page& page) {
  if (page.cuts == 0 || page.image.empty()) return page.image.clone();
  cv::Mat picture(page.image.rows + 1, page.image.cols, CV_8UC1, cv::Scalar(255));
  page.image.copyTo(picture.rowRange(0, page.image.rows));
  unsigned char* dashes = picture.ptr<unsigned char>(page.image.rows);
  for (int col = 0; col < picture.cols; ++col) dashes[col] = (col / kCutDashLength) % 2 ? 255 : 0;
  return picture;
}

// The file name of page number index (from 1): prefix-index.png.
std::string PagePngPath(const std::string& prefix, size_t index) {
  return prefix + "-" + std::to_string(index) + ".png";
}

// Writes every page as prefix-1.png, prefix-2.png, ...; on failure fills error.
bool WritePagePngs(const Preview& preview, const std::string& prefix, std::vector<std::string>& written,
                   std::string& error) {
  std::error_code ignored;
  std::filesystem::path folder = std::filesystem::path(prefix).parent_path();
  if (!folder.empty()) std::filesystem::create_directories(folder, ignored);
  for (size_t i = 0; i < preview.pages.size(); ++i) {
    std::string path = PagePngPath(prefix, i + 1);
    bool saved = false;
    try {
      saved = cv::imwrite(path, PageImageForPng(preview.pages[i]));
    } catch (const cv::Exception& e) {
      error = "cannot write " + path + ": " + e.what();
      return false;
    }
    if (!saved) {
      error = "cannot write " + path;
      return false;
    }
    written.push_back(path);
  }
  return true;
}

}  // namespace thermalpreview
