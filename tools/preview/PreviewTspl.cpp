// TSPL decoding: the text lines of a label job and the BITMAP command with its
// binary payload (bit 7 leftmost, 0 = dot), drawn on a label sheet of the SIZE
// at the printer's dots per millimetre (8 at 203 dpi, 12 at 300 dpi).
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "PreviewDecoder.h"

namespace thermalpreview {

namespace {

// A text line with no LF within this many bytes is not taken as TSPL at all.
constexpr size_t kMaxLineLength = 1024;
// The scan for the five commas of a BITMAP header gives up after this many bytes, counted from the
// start of the keyword.
constexpr size_t kMaxBitmapHeader = 64;

// Splits the arguments of a TSPL line at its commas, trimming blanks.
std::vector<std::string> SplitArguments(const std::string& text) {
  // Always gives at least one part: an empty text gives one empty part, and "a,,b" gives three
  // with an empty middle. Only blanks and tabs are trimmed.
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t comma = text.find(',', start);
    std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    size_t first = part.find_first_not_of(" \t");
    size_t last = part.find_last_not_of(" \t");
    parts.push_back(first == std::string::npos ? "" : part.substr(first, last - first + 1));
    if (comma == std::string::npos) return parts;
    start = comma + 1;
  }
}

// Reads a whole number; false unless the text is exactly one.
bool ParseInt(const std::string& text, long long& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  // The end pointer must reach the terminator, so "12x" fails. The bound of 2^40 rejects the
  // clamped result of an overflow and keeps later products of two values small.
  value = std::strtoll(text.c_str(), &end, 10);
  return *end == '\0' && std::llabs(value) < (1LL << 40);
}

// Reads a length with its unit ("48 mm", "384 dot", or inches without a unit) in
// millimetres; dots are dotsPerMm to the millimetre.
bool ParseLengthMm(const std::string& text, int dotsPerMm, double& mm) {
  if (text.empty()) return false;
  char* end = nullptr;
  // Trailing unit text is left in end. For example, at 8 dots per millimetre "48 mm" gives 48,
  // "384 dot" gives 48, and "2" (inches) gives 50.8. Negative, infinite and huge values are
  // refused.
  double value = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || !std::isfinite(value) || value < 0 || value > 1e6) return false;
  std::string unit(end);
  unit.erase(0, unit.find_first_not_of(' '));
  if (unit == "mm") {
    mm = value;
  } else if (unit == "dot") {
    mm = value / dotsPerMm;
  } else if (unit.empty()) {
    mm = value * 25.4;
  } else {
    return false;
  }
  return true;
}

// Reads exactly count whole numbers separated by commas.
bool ParseInts(const std::string& text, size_t count, std::vector<long long>& values) {
  // The count must match exactly, so "1,2,3" fails when two numbers are wanted.
  std::vector<std::string> parts = SplitArguments(text);
  if (parts.size() != count) return false;
  values.assign(count, 0);
  for (size_t i = 0; i < count; ++i) {
    if (!ParseInt(parts[i], values[i])) return false;
  }
  return true;
}

// The line keywords taken. Any other word of capitals makes the line "not understood", and these
// also name the keyword a stream cut off mid-word was starting.
const char* const kKeywords[] = {"SIZE",    "GAP",    "BLINE", "DIRECTION", "REFERENCE", "SPEED",
                                 "DENSITY", "OFFSET", "CLS",   "BITMAP",    "PRINT",     "SET"};

}  // namespace

// Decodes one TSPL line at the current position; false if none starts here.
bool PreviewDecoder::TsplLine() {
  // The keyword is at most 16 capitals read from pos_. At() and Left() count from pos_.
  size_t word = 0;
  while (word < Left() && word < 16 && At(word) >= 'A' && At(word) <= 'Z') ++word;
  std::string keyword(reinterpret_cast<const char*>(data_ + pos_), word);
  // A keyword counts only when a blank, CR, LF or the stream end follows it, so "SIZEX" is no
  // SIZE.
  bool ends = word == Left() || At(word) == ' ' || At(word) == '\r' || At(word) == '\n';
  bool known = false;
  for (const char* candidate : kKeywords) known = known || keyword == candidate;
  // When the stream ends in capitals that begin a keyword, such as "PRI", it is truncated. The
  // needed length is the keyword's length plus two, here 7 for PRINT.
  if (!known && word == Left()) {
    // The stream ends inside what may be the start of a keyword.
    for (const char* candidate : kKeywords) {
      if (std::strncmp(candidate, keyword.c_str(), keyword.size()) == 0) {
        Truncated(candidate, std::strlen(candidate) + 2);
        return true;
      }
    }
  }

  // BITMAP is taken before the line scan because its payload is binary and may hold LF or
  // unprintable bytes.
  if (known && ends && keyword == "BITMAP") {
    TsplBitmap(word);
    return true;
  }
  // A line is text up to LF; the stream must not end inside it.
  size_t lineEnd = word;
  while (lineEnd < Left() && lineEnd < kMaxLineLength && At(lineEnd) != '\n') ++lineEnd;
  bool complete = lineEnd < Left() && At(lineEnd) == '\n';
  size_t textEnd = lineEnd;
  // A CR before the LF is left out of the text, so CR LF and bare LF lines both parse.
  if (textEnd > 0 && At(textEnd - 1) == '\r') --textEnd;
  bool printable = true;
  for (size_t i = 0; i < textEnd; ++i) printable = printable && At(i) >= 0x20 && At(i) < 0x7F;
  // An unprintable byte means no TSPL line starts here. False leaves pos_ where it was.
  if (!printable) return false;
  // With no LF, a line stopped by the length limit is not TSPL. A known keyword cut off by the
  // stream end is truncated, needing one byte past what is there for its LF.
  if (!complete) {
    if (lineEnd < Left()) return false;  // a very long line: not TSPL
    if (known && ends) {
      Truncated(keyword, lineEnd + 1);
      return true;
    }
    return false;
  }
  std::string text(reinterpret_cast<const char*>(data_ + pos_), textEnd);
  size_t length = lineEnd + 1;
  // A complete printable line of an unknown word is reported and skipped whole, LF included.
  if (!known || !ends) {
    Report(pos_, length, ProblemKind::Unknown, "TSPL line not understood: " + text);
    pos_ += length;
    return true;
  }
  // The arguments are what follows the keyword, with leading blanks removed.
  std::string arguments = text.substr(word);
  arguments.erase(0, arguments.find_first_not_of(' '));
  std::vector<std::string> parts = SplitArguments(arguments);
  std::vector<long long> numbers;
  std::string meaning;
  // For example, "SIZE 48 mm, 30 mm" at 8 dots per millimetre gives a 48 x 30 mm label and a new
  // sheet of 384 x 240 dots.
  if (keyword == "SIZE" || keyword == "GAP" || keyword == "BLINE") {
    double first = 0, second = 0;
    if (parts.size() == 2 && ParseLengthMm(parts[0], dotsPerMm_, first) &&
        ParseLengthMm(parts[1], dotsPerMm_, second)) {
      if (keyword == "SIZE") {
        labelWidthMm_ = first;
        labelHeightMm_ = second;
        // The new sheet starts at once, so later CLS and BITMAP lines draw at this size.
        NewLabelSheet();
        meaning = "label " + FormatNumber(first) + " x " + FormatNumber(second) + " mm";
      } else if (keyword == "BLINE") {
        // Labels between black marks on the back: no gap on the front.
        gapMm_ = 0;
        // Only the mark offset is kept, as the gap offset. The mark height is only listed.
        gapOffsetMm_ = second;
        meaning = "black mark " + FormatNumber(first) + " mm, mark offset " + FormatNumber(second) + " mm";
      } else {
        gapMm_ = first;
        gapOffsetMm_ = second;
        meaning = "gap " + FormatNumber(first) + " mm, gap offset " + FormatNumber(second) + " mm";
        if (first == 0) meaning += " (continuous paper)";
      }
    }
  } else if (keyword == "DIRECTION") {
    // Only the direction must be a number. The mirror value is echoed unchecked.
    if ((parts.size() == 1 || parts.size() == 2) && ParseInt(parts[0], numbers.emplace_back())) {
      meaning = "direction " + parts[0] + (parts.size() == 2 ? ", mirror " + parts[1] : "");
    }
  } else if (keyword == "REFERENCE") {
    // ParseInts splits the same text, so parts holds exactly two entries whenever it succeeds.
    if (ParseInts(arguments, 2, numbers)) meaning = "reference point " + parts[0] + "," + parts[1];
  } else if (keyword == "SPEED" || keyword == "DENSITY") {
    // The whole argument must be one number: "4,5" stops at the comma. An empty argument also ends
    // at the terminator, hence the separate empty check.
    char* end = nullptr;
    double value = std::strtod(arguments.c_str(), &end);
    if (!arguments.empty() && *end == '\0')
      meaning = (keyword == "SPEED" ? "speed " : "density ") + FormatNumber(value);
  } else if (keyword == "OFFSET") {
    // OFFSET is only listed; no page value takes it.
    double mm = 0;
    if (parts.size() == 1 && ParseLengthMm(parts[0], dotsPerMm_, mm))
      meaning = "offset " + FormatNumber(mm) + " mm after each label";
  } else if (keyword == "SET") {
    // The label cutter, peeler and tear bar settings the driver sends.
    static const std::pair<const char*, const char*> kSettings[] = {
        {"CUTTER 1", "cut after every label"},
        {"CUTTER BATCH", "cut after the job"},
        {"CUTTER OFF", "cutter off"},
        {"PEEL ON", "peel off every label"},
        {"TEAR ON", "tear bar on"},
    };
    // The argument text must match a setting exactly, spacing included.
    for (const auto& [setting, what] : kSettings)
      if (arguments == setting) meaning = what;
  } else if (keyword == "CLS") {
    // CLS takes no arguments. Without an earlier SIZE it first makes a sheet of the label size in
    // force.
    if (arguments.empty()) {
      if (!labelSheetReady_) NewLabelSheet();
      label_.Clear();
      meaning = "clear label image";
    }
  } else if (keyword == "PRINT") {
    // PRINT reports its own errors and keeps the page, so it returns here.
    TsplPrint(arguments, length, text);
    return true;
  }
  // A known keyword whose arguments did not parse is reported and skipped like an unknown line.
  if (meaning.empty()) {
    Report(pos_, length, ProblemKind::Unknown, "TSPL line not understood: " + text);
    pos_ += length;
    return true;
  }
  // The first listed command of a label marks where that label starts, and PRINT uses this as the
  // page's start offset.
  if (!labelStarted_) {
    labelStarted_ = true;
    labelStart_ = pos_;
  }
  List(length, Family::Tspl, keyword, meaning);
  return true;
}

// BITMAP x,y,widthBytes,height,mode, then widthBytes x height raster bytes and CR LF.
void PreviewDecoder::TsplBitmap(size_t word) {
  // The byte that stops the scan is consumed too. For "BITMAP 0,0,2,1,0," the scan ends right
  // after the fifth comma at 17, and the payload starts there.
  size_t end = word;
  int commas = 0;
  while (end < Left() && end < kMaxBitmapHeader && commas < 5) {
    unsigned char c = At(end++);
    if (c == ',') ++commas;
    if (c != ',' && c != ' ' && c != '-' && !std::isdigit(c)) break;
  }
  std::vector<long long> values;
  std::string header(reinterpret_cast<const char*>(data_ + pos_), end);
  // If the stream ended, the header is truncated. Otherwise the header bytes are shown in hex,
  // since they may be binary, and only the keyword is skipped.
  if (commas < 5) {
    if (end == Left()) {
      Truncated("BITMAP", end + 1);
    } else {
      Report(pos_, word, ProblemKind::Unknown, "BITMAP header not understood: " + HexBytes(data_ + pos_, end, 24));
      pos_ += word;
    }
    return;
  }
  // The keyword and the fifth comma are cut off, leaving the five fields.
  std::string fields = header.substr(word, header.size() - word - 1);
  // Capping the width bytes and the rows at 0xFFFF keeps widthBytes * rows below 2^32 and
  // widthBytes * 8 within int.
  if (!ParseInts(fields, 5, values) || values[0] < 0 || values[1] < 0 || values[2] < 0 || values[3] < 0 ||
      values[2] > 0xFFFF || values[3] > 0xFFFF) {
    Report(pos_, end, ProblemKind::Unknown, "BITMAP header not understood: " + header);
    pos_ += end;
    return;
  }
  long long x = values[0], y = values[1], mode = values[4];
  unsigned long long widthBytes = static_cast<unsigned long long>(values[2]);
  unsigned long long rows = static_cast<unsigned long long>(values[3]);
  // The needed count runs from pos_: the header plus widthBytes * rows payload bytes. With the
  // example above and 2 bytes of payload, it is 19.
  unsigned long long needed = end + widthBytes * rows;
  if (Left() < needed) {
    Truncated("BITMAP", needed);
    return;
  }
  // The raster ends in CR LF as the encoder writes it; the printer does not need it.
  size_t length = static_cast<size_t>(needed);
  // A CR LF or a bare LF after the payload is folded into the command's length.
  if (Left() >= length + 2 && At(length) == '\r' && At(length + 1) == '\n')
    length += 2;
  else if (Left() >= length + 1 && At(length) == '\n')
    length += 1;

  // A BITMAP before any SIZE or CLS draws on a sheet reset with no size and true as its third
  // argument, the case the Growing() check below handles.
  if (!labelSheetReady_) {
    label_.Reset(0, 0, true);
    labelSheetReady_ = true;
  }
  if (!labelStarted_) {
    labelStarted_ = true;
    labelStart_ = pos_;
  }
  const unsigned char* raster = data_ + pos_ + end;
  size_t stride = static_cast<size_t>(widthBytes);
  // Bit 7 is the leftmost column and a 0 bit is a dot. For example, 0x7F prints only column 0.
  auto dot = [raster, stride](int c, int r) {
    return (raster[static_cast<size_t>(r) * stride + c / 8] & (0x80 >> (c % 8))) == 0;
  };
  // Mode 0 overwrites and 2 XORs. Any other mode, 1 or unknown, is drawn as OR, and unknown modes
  // are also reported below.
  DrawMode drawMode = mode == 0 ? DrawMode::Overwrite : mode == 2 ? DrawMode::Xor : DrawMode::Or;
  int width = static_cast<int>(widthBytes * 8);
  int height = static_cast<int>(rows);
  // False when part of the bitmap fell outside the sheet.
  bool whole = label_.Draw(x, y, width, height, 1, 1, drawMode, dot);
  std::string meaning = "bitmap at " + std::to_string(x) + "," + std::to_string(y) + ", " + std::to_string(width) +
                        " x " + std::to_string(height) + " dots, mode " +
                        (mode == 0   ? "overwrite"
                         : mode == 2 ? "XOR"
                                     : "OR");
  if (mode < 0 || mode > 2) {
    Report(pos_, end, ProblemKind::Unknown, "BITMAP mode " + std::to_string(mode) + " unknown (drawn as OR)");
  }
  // On a Growing() sheet, clipping goes through Clipped with labelClipped_, which PRINT and
  // NewLabelSheet clear. On a sized sheet, it is noted in the listing line.
  if (label_.Growing()) {
    Clipped(whole, labelClipped_, "the label");
  } else if (!whole) {
    meaning += " (clipped at the label edge)";
  }
  Command& command = List(length, Family::Tspl, "BITMAP", meaning);
  // The dot sizes let the listing fold a run of bitmaps into one line.
  command.bandWidth = width;
  command.bandRows = height;
}

// PRINT m[,n]: the label is printed m sets of n copies; one page is kept.
void PreviewDecoder::TsplPrint(const std::string& arguments, size_t lineLength, const std::string& text) {
  std::vector<std::string> parts = SplitArguments(arguments);
  // Copies default to 1 when only m is given. For example, "PRINT 2,3" is two sets of three
  // copies, each capped at one million.
  long long sets = 0, copies = 1;
  bool valid = (parts.size() == 1 || parts.size() == 2) && ParseInt(parts[0], sets) &&
               (parts.size() == 1 || ParseInt(parts[1], copies)) && sets >= 0 && copies >= 0 && sets <= 1000000 &&
               copies <= 1000000;
  if (!valid) {
    Report(pos_, lineLength, ProblemKind::Unknown, "TSPL line not understood: " + text);
    pos_ += lineLength;
    return;
  }
  // The page starts at the label's first listed command, or at the PRINT itself if none came.
  size_t start = labelStarted_ ? labelStart_ : pos_;
  List(lineLength, Family::Tspl, "PRINT",
       "print " + Plural(sets, "set", "sets") + ", " + Plural(copies, "copy", "copies"));
  Page page;
  page.family = Family::Tspl;
  page.labelWidthMm = labelWidthMm_;
  page.labelHeightMm = labelHeightMm_;
  page.gapMm = gapMm_;
  page.gapOffsetMm = gapOffsetMm_;
  page.sets = static_cast<int>(sets);
  page.copies = static_cast<int>(copies);
  // One page is kept whatever the counts; sets and copies ride along in the Page.
  KeepPage(page, label_, 0, start);
  // The sheet itself is not reset, so the next label draws over this one unless CLS or SIZE comes
  // first.
  labelStarted_ = false;
  labelClipped_ = false;
}

// Starts a label sheet of the SIZE in force.
void PreviewDecoder::NewLabelSheet() {
  // For example, 48 mm at 8 dots per millimetre is 384 dots, and 101.6 mm at 12 is 1219.2, rounded
  // to 1219.
  double width = std::round(labelWidthMm_ * dotsPerMm_);
  double height = std::round(labelHeightMm_ * dotsPerMm_);
  // An oversize label is reported at pos_ with zero length. Each side is then capped at
  // kMaxPageSide.
  if (width > kMaxPageSide || height > kMaxPageSide || width * height > static_cast<double>(kMaxPagePixels)) {
    Report(pos_, 0, ProblemKind::TooLarge, "label size exceeds the preview's size limit; it is clipped");
  }
  label_.Reset(static_cast<int>(std::min(width, double(kMaxPageSide))),
               static_cast<int>(std::min(height, double(kMaxPageSide))), false);
  // Clipping on the new sheet is reported afresh.
  labelSheetReady_ = true;
  labelClipped_ = false;
}

}  // namespace thermalpreview
