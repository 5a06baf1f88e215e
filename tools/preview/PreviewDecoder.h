// The stream decoder behind Decode(): walks the bytes once, lists each
// command, draws raster data on the sheet of the current page and hands out
// finished pages. ESC/POS and TSPL each have their own source file.
#pragma once

#include <cstddef>
#include <string>

#include "PreviewCanvas.h"
#include "ThermalPreview.h"

namespace thermalpreview {

class PreviewDecoder {
 public:
  PreviewDecoder(const unsigned char* data, size_t size, int dpi);
  // Decodes the whole stream.
  Preview Run();

 private:
  // --- shared (PreviewDecoder.cpp)
  size_t Left() const { return size_ - pos_; }
  unsigned char At(size_t offset) const { return data_[pos_ + offset]; }
  unsigned Word(size_t offset) const { return At(offset) | (At(offset + 1) << 8); }
  // Lists a command of length bytes at the current position and steps over it.
  Command& List(size_t length, Family family, const std::string& name, const std::string& meaning);
  // Notes one byte that no command starts with; neighbours join one run.
  void Unknown(size_t length);
  // Closes the current run of unknown bytes as one problem.
  void FlushUnknown();
  // Reports a problem at offset (unknown runs are closed first).
  void Report(size_t offset, size_t length, ProblemKind kind, const std::string& description);
  // Reports a command that the stream ends inside of, and stops decoding.
  void Truncated(const std::string& name, unsigned long long needed);
  // Keeps a finished page drawn on sheet unless the pixel budget of the stream is spent.
  void KeepPage(Page page, const PreviewCanvas& sheet, int fallbackWidth, size_t startOffset);
  // Reports a page that did not fit its sheet, once per page.
  void Clipped(bool whole, bool& reported, const char* what);
  // Steps over a run of zero bytes.
  void ZeroRun();

  // --- ESC/POS (PreviewEscPos.cpp)
  // Decodes one ESC/POS command at the current position; false if none starts here.
  bool EscPosCommand();
  bool EscCommand();
  bool GsCommand();
  // GS v 0: raster rows, bit 7 leftmost.
  void RasterGsV0();
  // ESC *, ESC K and ESC DC3: column bit images, bit 7 topmost.
  void BitImage(size_t headerLength, int mode, const std::string& name);
  // ESC J n, LF, CR: the paper moves on.
  void Feed(int rows);
  void LineFeed();
  void CarriageReturn();
  // Ends the current receipt at a cut or at the end of the stream.
  void FinishReceipt(bool cut, const std::string& cutKind);
  // ESC L: a new page-mode page.
  void EnterPageMode();
  // FF in page mode: prints the page-mode page and returns to standard mode.
  void PrintPageMode();

  // --- TSPL (PreviewTspl.cpp)
  // Decodes one TSPL line at the current position; false if none starts here.
  bool TsplLine();
  void TsplBitmap(size_t lineEnd);
  void TsplPrint(const std::string& arguments, size_t lineLength, const std::string& text);
  // Starts a label sheet of the SIZE in force.
  void NewLabelSheet();

  const unsigned char* data_;
  size_t size_;
  // The printer's resolution: TSPL's dots per millimetre (8 at 203 dpi, 12 at
  // 300 dpi, as TSPL printers count them), the dot rows of an ESC/POS line on
  // an empty line and the width of a receipt that printed no raster.
  int dotsPerMm_ = 8;
  int lineSpacingDots_ = 30;
  int defaultReceiptWidth_ = 384;
  size_t pos_ = 0;
  Preview out_;
  long long keptPixels_ = 0;
  long long sheetPixelsLeft_ = kMaxSheetPixels;  // shared by the three sheets; negative once spent
  bool sheetLimitReported_ = false;
  size_t unknownStart_ = 0;
  size_t unknownLength_ = 0;

  // Receipt (ESC/POS standard mode) state.
  PreviewCanvas receipt_;
  long long receiptY_ = 0;       // top of the current print line
  long long lineX_ = 0;          // where the next bit-image column goes
  int lineHeight_ = 0;           // tallest bit-image band waiting in the line
  bool receiptPrinted_ = false;  // something printed on the current receipt
  bool receiptClipped_ = false;
  int receiptFeedRows_ = 0;
  int receiptLogos_ = 0;
  size_t receiptStart_ = 0;
  bool receiptStarted_ = false;
  int lastReceiptWidth_ = 0;

  // Page-mode state.
  bool pageMode_ = false;
  PreviewCanvas pageSheet_;
  bool areaSet_ = false;
  int areaWidth_ = 0;
  int areaHeight_ = 0;
  long long pageX_ = 0;
  long long pageY_ = 0;
  int pageLineHeight_ = 0;
  int pageCopies_ = 1;
  bool pageClipped_ = false;
  size_t pageStart_ = 0;

  // TSPL state.
  PreviewCanvas label_;
  bool labelSheetReady_ = false;
  bool labelClipped_ = false;
  double labelWidthMm_ = 0;
  double labelHeightMm_ = 0;
  double gapMm_ = 0;
  double gapOffsetMm_ = 0;
  size_t labelStart_ = 0;
  bool labelStarted_ = false;
};

// Small text helpers shared by the decoder's files.
std::string HexBytes(const unsigned char* bytes, size_t count, size_t shown);
std::string Plural(long long count, const char* one, const char* many);
std::string FormatNumber(double value);

}  // namespace thermalpreview
