// ESC/POS decoding: document framing, feeds and cuts, page mode and the bit
// image commands, drawn on a growing receipt or on the page-mode area.
//
// How the paper moves (the preview's reading of ESC/POS, at one pixel per dot):
// - GS v 0 prints its rows at the print position and moves on by its height.
// - ESC * and ESC K put a band into the print line; the paper moves only at
//   ESC J n (n dot rows), LF (a line: at least the band, at least 30 dots at
//   203 dpi, 3.75 mm),
//   or CR: the filter ends ESC K bands (and ESC * in one end mode) with CR and
//   no feed, and the printer then prints the line and moves on by the band's
//   height, so CR after a band advances by that band height. CR with no band
//   waiting does nothing.
// - ESC * modes 0 and 1 are 8-dot images whose dots are 3 dot rows tall (and
//   2 dots wide in mode 0, single density); mode 32 is 24-dot single density
//   (2 dots wide), mode 33 24-dot double density (1 x 1).
#include <algorithm>

#include "PreviewDecoder.h"

namespace thermalpreview {

namespace {

// What the alignment byte of ESC a means.
std::string AlignText(int n) {
  switch (n) {
    case 0:
    case 48:
      return "align left";
    case 1:
    case 49:
      return "align centre";
    case 2:
    case 50:
      return "align right";
    default:
      return "align " + std::to_string(n) + " (unknown: left)";
  }
}

}  // namespace

// Decodes one ESC/POS command at the current position; false if none starts here.
bool PreviewDecoder::EscPosCommand() {
  switch (At(0)) {
    case 0x0A:
      LineFeed();
      return true;
    case 0x0D:
      CarriageReturn();
      return true;
    case 0x0C:
      if (pageMode_) {
        PrintPageMode();
      } else {
        List(1, Family::EscPos, "FF", "form feed outside page mode (nothing to print)");
      }
      return true;
    case 0x18:
      if (pageMode_) pageSheet_.Clear();
      List(1, Family::EscPos, "CAN",
           pageMode_ ? "clear page-mode buffer" : "clear page-mode buffer (not in page mode)");
      return true;
    case 0x1B:
      return EscCommand();
    case 0x1D:
      return GsCommand();
    case 0x1C:
      if (Left() >= 2 && At(1) != 0x70) return false;
      if (Left() < 4) {
        Truncated("FS p", 4);
        return true;
      }
      receiptPrinted_ = receiptPrinted_ || !pageMode_;
      receiptLogos_ += pageMode_ ? 0 : 1;
      List(4, Family::EscPos, "FS p",
           "print NV logo " + std::to_string(At(2)) + " mode " + std::to_string(At(3)) +
               " (held by the printer, not drawn)");
      return true;
    case 0x1F:
      if ((Left() >= 2 && At(1) != 0x55) || (Left() >= 3 && At(2) != 0x38)) return false;
      if (Left() < 4) {
        Truncated("US U 8", 4);
        return true;
      }
      pageCopies_ = At(3);
      List(4, Family::EscPos, "US U 8", "page-mode copies " + std::to_string(At(3)));
      return true;
    default:
      return false;
  }
}

// ESC commands; false for an ESC this decoder does not know.
bool PreviewDecoder::EscCommand() {
  if (Left() < 2) {
    Truncated("ESC", 2);
    return true;
  }
  // Fixed-length commands first: length, mnemonic.
  unsigned char code = At(1);
  size_t length = 0;
  const char* name = "";
  switch (code) {
    case 0x40:
      length = 2;
      name = "ESC @";
      break;
    case 0x42:
      length = 4;
      name = "ESC B";
      break;
    case 0x70:
      length = 5;
      name = "ESC p";
      break;
    case 0x61:
      length = 3;
      name = "ESC a";
      break;
    case 0x4A:
      length = 3;
      name = "ESC J";
      break;
    case 0x63:
      length = 4;
      name = "ESC c 0";
      break;
    case 0x4C:
      length = 2;
      name = "ESC L";
      break;
    case 0x53:
      length = 2;
      name = "ESC S";
      break;
    case 0x54:
      length = 3;
      name = "ESC T";
      break;
    case 0x57:
      length = 10;
      name = "ESC W";
      break;
    case 0x24:
      length = 4;
      name = "ESC $";
      break;
    case 0x2A:
      BitImage(5, -1, "ESC *");
      return true;
    case 0x4B:
      BitImage(4, 0, "ESC K");
      return true;
    case 0x13:
      BitImage(4, 0, "ESC DC3");
      return true;
    default:
      return false;
  }
  if (code == 0x63 && Left() >= 3 && At(2) != 0x30) return false;
  if (Left() < length) {
    Truncated(name, length);
    return true;
  }
  switch (code) {
    case 0x40:
      pageMode_ = false;
      pageCopies_ = 1;
      lineX_ = 0;
      lineHeight_ = 0;
      List(length, Family::EscPos, name, "initialise printer");
      break;
    case 0x42:
      List(length, Family::EscPos, name,
           "beeper " + Plural(At(2), "time", "times") + ", " + std::to_string(At(3) * 50) + " ms each");
      break;
    case 0x70: {
      int pin = (At(2) & 0x01) ? 5 : 2;
      List(length, Family::EscPos, name,
           "drawer pulse pin " + std::to_string(pin) + ", on " + std::to_string(At(3) * 2) + " ms, off " +
               std::to_string(At(4) * 2) + " ms");
      break;
    }
    case 0x61:
      List(length, Family::EscPos, name, AlignText(At(2)));
      break;
    case 0x4A: {
      int rows = At(2);
      Command& command = List(length, Family::EscPos, name, "feed " + Plural(rows, "dot row", "dot rows"));
      command.feedRows = rows;
      Feed(rows);
      break;
    }
    case 0x63:
      List(length, Family::EscPos, name,
           At(3) ? "paper type " + std::to_string(At(3)) + ": labels with gaps"
                 : std::string("paper type 0: continuous paper"));
      break;
    case 0x4C:
      EnterPageMode();
      List(length, Family::EscPos, name, "select page mode");
      break;
    case 0x53:
      List(length, Family::EscPos, name,
           pageMode_ ? "select standard mode (page-mode buffer discarded)" : "select standard mode");
      pageMode_ = false;
      break;
    case 0x54:
      List(length, Family::EscPos, name,
           "page-mode direction " + std::to_string(At(2)) + (At(2) % 48 ? " (drawn as direction 0)" : ""));
      break;
    case 0x57: {
      areaSet_ = true;
      areaWidth_ = static_cast<int>(Word(6));
      areaHeight_ = static_cast<int>(Word(8));
      std::string meaning = "page-mode print area at " + std::to_string(Word(2)) + "," + std::to_string(Word(4)) +
                            ", " + std::to_string(areaWidth_) + " x " + std::to_string(areaHeight_) + " dots";
      if (static_cast<long long>(areaWidth_) * areaHeight_ > kMaxPagePixels) {
        Report(pos_, length, ProblemKind::TooLarge, "page-mode area exceeds the preview's size limit; it is clipped");
      }
      if (pageMode_) pageSheet_.Reset(areaWidth_, areaHeight_, false);
      List(length, Family::EscPos, name, meaning);
      break;
    }
    case 0x24: {
      long long x = Word(2);
      (pageMode_ ? pageX_ : lineX_) = x;
      List(length, Family::EscPos, name, "horizontal position " + Plural(x, "dot", "dots"));
      break;
    }
    default:
      break;
  }
  return true;
}

// GS commands; false for a GS this decoder does not know.
bool PreviewDecoder::GsCommand() {
  if (Left() < 2) {
    Truncated("GS", 2);
    return true;
  }
  unsigned char code = At(1);
  if (code == 0x76) {
    if (Left() >= 3 && At(2) != 0x30) return false;
    RasterGsV0();
    return true;
  }
  if (code == 0x24) {
    if (Left() < 4) {
      Truncated("GS $", 4);
      return true;
    }
    long long y = Word(2);
    if (pageMode_) pageY_ = y;
    List(4, Family::EscPos, "GS $",
         "vertical position " + Plural(y, "dot", "dots") + (pageMode_ ? "" : " (ignored outside page mode)"));
    return true;
  }
  if (code != 0x56) return false;
  if (Left() < 3) {
    Truncated("GS V", 3);
    return true;
  }
  int m = At(2);
  bool feedFirst = m == 65 || m == 66;
  if (!(m == 0 || m == 48 || m == 1 || m == 49 || feedFirst)) return false;
  size_t length = feedFirst ? 4 : 3;
  if (Left() < length) {
    Truncated("GS V", length);
    return true;
  }
  std::string kind = (m == 0 || m == 48 || m == 65) ? "full" : "partial";
  int feedRows = feedFirst ? At(3) : 0;
  std::string meaning = "cut (" + kind + ")";
  if (feedFirst) meaning = "feed " + Plural(feedRows, "dot row", "dot rows") + ", then " + meaning;
  if (pageMode_) meaning += " (ignored in page mode)";
  List(length, Family::EscPos, "GS V", meaning);
  if (pageMode_) return true;
  if (feedRows > 0) Feed(feedRows);
  FinishReceipt(true, kind);
  return true;
}

// GS v 0: raster rows, bit 7 leftmost.
void PreviewDecoder::RasterGsV0() {
  if (Left() < 8) {
    Truncated("GS v 0", 8);
    return;
  }
  int m = At(3);
  if (m > 3 && !(m >= 48 && m <= 51)) {
    Report(pos_, 4, ProblemKind::Unknown, "GS v 0 with unknown mode " + std::to_string(m));
    pos_ += 4;
    return;
  }
  int sx = (m & 1) ? 2 : 1;
  int sy = (m & 2) ? 2 : 1;
  unsigned widthBytes = Word(4);
  unsigned rows = Word(6);
  unsigned long long needed = 8ULL + static_cast<unsigned long long>(widthBytes) * rows;
  if (Left() < needed) {
    Truncated("GS v 0", needed);
    return;
  }
  const unsigned char* raster = data_ + pos_ + 8;
  auto dot = [raster, widthBytes](int c, int r) {
    return (raster[static_cast<size_t>(r) * widthBytes + c / 8] & (0x80 >> (c % 8))) != 0;
  };
  int width = static_cast<int>(widthBytes * 8);
  int height = static_cast<int>(rows);
  std::string meaning = "raster " + std::to_string(width) + " x " + std::to_string(height) + " dots";
  if (m % 48) meaning += sx > 1 && sy > 1 ? ", quadruple size" : sx > 1 ? ", double width" : ", double height";
  bool whole;
  if (pageMode_) {
    whole = pageSheet_.Draw(pageX_, pageY_, width, height, sx, sy, DrawMode::Or, dot);
    pageY_ += static_cast<long long>(height) * sy;
    if (!pageSheet_.Growing() && !whole) meaning += " (clipped at the page-mode area)";
    if (pageSheet_.Growing()) Clipped(whole, pageClipped_, "the page-mode page");
  } else {
    whole = receipt_.Draw(lineX_, receiptY_, width, height, sx, sy, DrawMode::Or, dot);
    receiptPrinted_ = true;
    receiptY_ += static_cast<long long>(height) * sy;
    lineX_ = 0;
    lineHeight_ = 0;
    Clipped(whole, receiptClipped_, "the receipt");
  }
  Command& command = List(static_cast<size_t>(needed), Family::EscPos, "GS v 0", meaning);
  command.bandWidth = width * sx;
  command.bandRows = height * sy;
}

// ESC *, ESC K and ESC DC3: column bit images, bit 7 topmost.
void PreviewDecoder::BitImage(size_t headerLength, int mode, const std::string& name) {
  if (Left() < headerLength) {
    Truncated(name, headerLength);
    return;
  }
  int bytesPerColumn = 1, sx = 1, sy = 1;
  std::string kind = "8-dot";
  if (mode < 0) {
    mode = At(2);
    switch (mode) {
      case 0:
        sx = 2;
        sy = 3;
        kind = "8-dot single density";
        break;
      case 1:
        sy = 3;
        kind = "8-dot double density";
        break;
      case 32:
        bytesPerColumn = 3;
        sx = 2;
        kind = "24-dot single density";
        break;
      case 33:
        bytesPerColumn = 3;
        kind = "24-dot double density";
        break;
      default:
        Report(pos_, 3, ProblemKind::Unknown, "ESC * with unknown mode " + std::to_string(mode));
        pos_ += 3;
        return;
    }
  }
  unsigned columns = Word(headerLength - 2);
  unsigned long long needed = headerLength + static_cast<unsigned long long>(columns) * bytesPerColumn;
  if (Left() < needed) {
    Truncated(name, needed);
    return;
  }
  const unsigned char* image = data_ + pos_ + headerLength;
  auto dot = [image, bytesPerColumn](int c, int r) {
    return (image[static_cast<size_t>(c) * bytesPerColumn + r / 8] & (0x80 >> (r % 8))) != 0;
  };
  int dotRows = 8 * bytesPerColumn;
  int bandHeight = dotRows * sy;
  std::string meaning = "bit image " + kind + ", " + std::to_string(columns) + " columns";
  if (pageMode_) {
    bool whole = pageSheet_.Draw(pageX_, pageY_, static_cast<int>(columns), dotRows, sx, sy, DrawMode::Or, dot);
    pageX_ += static_cast<long long>(columns) * sx;
    pageLineHeight_ = std::max(pageLineHeight_, bandHeight);
    if (!pageSheet_.Growing() && !whole) meaning += " (clipped at the page-mode area)";
    if (pageSheet_.Growing()) Clipped(whole, pageClipped_, "the page-mode page");
  } else {
    bool whole = receipt_.Draw(lineX_, receiptY_, static_cast<int>(columns), dotRows, sx, sy, DrawMode::Or, dot);
    receiptPrinted_ = true;
    lineX_ += static_cast<long long>(columns) * sx;
    lineHeight_ = std::max(lineHeight_, bandHeight);
    Clipped(whole, receiptClipped_, "the receipt");
  }
  Command& command = List(static_cast<size_t>(needed), Family::EscPos, name, meaning);
  command.bandWidth = static_cast<int>(columns) * sx;
  command.bandRows = bandHeight;
}

// ESC J n: the paper moves n dot rows; the print line starts again at the left.
void PreviewDecoder::Feed(int rows) {
  if (pageMode_) {
    pageY_ += rows;
    pageX_ = 0;
    pageLineHeight_ = 0;
    return;
  }
  receiptY_ += rows;
  receiptFeedRows_ += rows;
  lineX_ = 0;
  lineHeight_ = 0;
  Clipped(receipt_.ExtendRows(receiptY_), receiptClipped_, "the receipt");
}

// LF: prints the line and moves on by a line, at least the tallest band in it.
void PreviewDecoder::LineFeed() {
  int rows = std::max(lineSpacingDots_, pageMode_ ? pageLineHeight_ : lineHeight_);
  List(1, Family::EscPos, "LF", "line feed (" + Plural(rows, "dot row", "dot rows") + ")");
  Feed(rows);
}

// CR: after a bit-image band the line is printed and the paper moves on by the
// band's height; otherwise it only returns to the left.
void PreviewDecoder::CarriageReturn() {
  int rows = pageMode_ ? pageLineHeight_ : lineHeight_;
  List(1, Family::EscPos, "CR",
       rows > 0 ? "carriage return (print line, " + Plural(rows, "dot row", "dot rows") + ")" : "carriage return");
  if (pageMode_) {
    pageY_ += rows;
    pageX_ = 0;
    pageLineHeight_ = 0;
    return;
  }
  receiptY_ += rows;
  lineX_ = 0;
  lineHeight_ = 0;
  Clipped(receipt_.ExtendRows(receiptY_), receiptClipped_, "the receipt");
}

// Ends the current receipt at a cut or at the end of the stream.
void PreviewDecoder::FinishReceipt(bool cut, const std::string& cutKind) {
  bool paper = receiptPrinted_ || receipt_.Rows() > 0;
  if (paper && (cut || receiptPrinted_)) {
    Page page;
    page.family = Family::EscPos;
    page.cuts = cut ? 1 : 0;
    page.cutKind = cut ? cutKind : "";
    page.feedRows = receiptFeedRows_;
    page.logos = receiptLogos_;
    if (receipt_.Cols() > 0) lastReceiptWidth_ = receipt_.Cols();
    KeepPage(page, receipt_, lastReceiptWidth_ > 0 ? lastReceiptWidth_ : defaultReceiptWidth_, receiptStart_);
  }
  receipt_.Reset(0, 0, true);
  receiptY_ = 0;
  lineX_ = 0;
  lineHeight_ = 0;
  receiptPrinted_ = false;
  receiptClipped_ = false;
  receiptFeedRows_ = 0;
  receiptLogos_ = 0;
  receiptStart_ = pos_;
}

// ESC L: a new page-mode page on the area set by ESC W (growing without one).
void PreviewDecoder::EnterPageMode() {
  if (pageMode_) return;
  pageMode_ = true;
  pageSheet_.Reset(areaSet_ ? areaWidth_ : 0, areaSet_ ? areaHeight_ : 0, !areaSet_);
  pageX_ = 0;
  pageY_ = 0;
  pageLineHeight_ = 0;
  pageClipped_ = false;
  pageStart_ = pos_;
}

// FF in page mode: prints the page-mode page and returns to standard mode.
void PreviewDecoder::PrintPageMode() {
  int copies = pageCopies_;
  List(1, Family::EscPos, "FF", "print page-mode page: print 1 set, " + Plural(copies, "copy", "copies"));
  Page page;
  page.family = Family::EscPos;
  page.pageMode = true;
  page.copies = copies;
  KeepPage(page, pageSheet_, 0, pageStart_);
  pageMode_ = false;
  pageCopies_ = 1;
}

}  // namespace thermalpreview
