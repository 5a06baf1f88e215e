// The stream walk shared by both command families: zero runs, unknown bytes,
// truncation, and the bookkeeping of finished pages.
#include "PreviewDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace thermalpreview {

// Bytes as hex pairs, at most shown of them, "..." when there are more.
std::string HexBytes(const unsigned char* bytes, size_t count, size_t shown) {
  std::string text;
  char pair[4];
  for (size_t i = 0; i < count && i < shown; ++i) {
    std::snprintf(pair, sizeof pair, "%s%02X", i ? " " : "", bytes[i]);
    text += pair;
  }
  if (count > shown) text += " ...";
  return text;
}

// "1 copy", "3 copies": the count with the word that fits it.
std::string Plural(long long count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// A number as short as it reads: 48 stays 48, 2.5 stays 2.5.
std::string FormatNumber(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

PreviewDecoder::PreviewDecoder(const unsigned char* data, size_t size, int dpi) : data_(data), size_(data ? size : 0) {
  dpi = std::clamp(dpi, kMinDpi, kMaxDpi);
  dotsPerMm_ = static_cast<int>(std::lround(dpi / 25.4));
  // 30 dots (3.75 mm) and a 48 mm head at 203 dpi: the same paper at any resolution.
  lineSpacingDots_ = static_cast<int>(std::lround(30.0 * dpi / kDefaultDpi));
  defaultReceiptWidth_ = static_cast<int>(std::lround(384.0 * dpi / kDefaultDpi));
  for (PreviewCanvas* sheet : {&receipt_, &pageSheet_, &label_}) sheet->UseAllowance(&sheetPixelsLeft_);
  receipt_.Reset(0, 0, true);
  label_.Reset(0, 0, true);
}

// Decodes the whole stream.
Preview PreviewDecoder::Run() {
  while (pos_ < size_) {
    const size_t start = pos_;
    unsigned char byte = At(0);
    if (byte == 0x00)
      ZeroRun();
    else if (!(byte >= 'A' && byte <= 'Z' && TsplLine()) && !EscPosCommand())
      Unknown(1);
    if (sheetPixelsLeft_ < 0 && !sheetLimitReported_) {
      sheetLimitReported_ = true;
      Report(start, pos_ - start, ProblemKind::TooLarge,
             "the pages of this stream exceed the preview's drawing limit; later pages are not drawn");
    }
  }
  FlushUnknown();
  if (receiptPrinted_) FinishReceipt(false, "");
  return std::move(out_);
}

// Lists a command of length bytes at the current position and steps over it.
Command& PreviewDecoder::List(size_t length, Family family, const std::string& name, const std::string& meaning) {
  FlushUnknown();
  Command command;
  command.offset = pos_;
  command.length = length;
  command.family = family;
  command.name = name;
  command.meaning = meaning;
  out_.commands.push_back(command);
  pos_ += length;
  return out_.commands.back();
}

// Notes one byte that no command starts with; neighbours join one run.
void PreviewDecoder::Unknown(size_t length) {
  if (unknownLength_ == 0) unknownStart_ = pos_;
  unknownLength_ += length;
  pos_ += length;
}

// Closes the current run of unknown bytes as one problem.
void PreviewDecoder::FlushUnknown() {
  if (unknownLength_ == 0) return;
  Problem problem;
  problem.offset = unknownStart_;
  problem.length = unknownLength_;
  problem.kind = ProblemKind::Unknown;
  problem.description = Plural(static_cast<long long>(unknownLength_), "unknown byte", "unknown bytes") + ": " +
                        HexBytes(data_ + unknownStart_, unknownLength_, 16);
  unknownLength_ = 0;
  out_.problems.push_back(problem);
}

// Reports a problem at offset (unknown runs are closed first).
void PreviewDecoder::Report(size_t offset, size_t length, ProblemKind kind, const std::string& description) {
  FlushUnknown();
  out_.problems.push_back(Problem{offset, length, kind, description});
}

// Reports a command that the stream ends inside of, and stops decoding.
void PreviewDecoder::Truncated(const std::string& name, unsigned long long needed) {
  Report(pos_, Left(), ProblemKind::Truncated,
         "truncated " + name + ": " + Plural(static_cast<long long>(needed), "byte", "bytes") + " needed, " +
             std::to_string(Left()) + " left in the stream");
  pos_ = size_;
}

// Keeps a finished page drawn on sheet unless the pixel budget of the stream is spent.
void PreviewDecoder::KeepPage(Page page, const PreviewCanvas& sheet, int fallbackWidth, size_t startOffset) {
  page.startOffset = startOffset;
  page.endOffset = pos_;
  long long pixels = static_cast<long long>(sheet.Rows()) * (sheet.Cols() > 0 ? sheet.Cols() : fallbackWidth);
  if (keptPixels_ + pixels > kMaxTotalPixels) {
    Report(startOffset, pos_ - startOffset, ProblemKind::TooLarge,
           "page " + std::to_string(out_.pages.size() + 1) +
               " dropped: the pages of this stream exceed the preview's size limit");
    return;
  }
  keptPixels_ += pixels;
  page.image = sheet.Image(fallbackWidth);
  if (page.image.empty()) page.image = cv::Mat(1, 1, CV_8UC1, cv::Scalar(255));
  out_.pages.push_back(std::move(page));
}

// Reports a page that did not fit its sheet, once per page.
void PreviewDecoder::Clipped(bool whole, bool& reported, const char* what) {
  if (whole || reported) return;
  reported = true;
  Report(pos_, 0, ProblemKind::TooLarge,
         std::string(what) + " exceeds the preview's size limit; the rest of it is clipped");
}

// Steps over a run of zero bytes.
void PreviewDecoder::ZeroRun() {
  size_t length = 0;
  while (length < Left() && At(length) == 0x00) ++length;
  List(length, Family::EscPos, "NUL", Plural(static_cast<long long>(length), "zero byte", "zero bytes"));
}

// Decodes a whole printer byte stream written for a printer of dpi dots per inch.
Preview Decode(const unsigned char* data, size_t size, int dpi) { return PreviewDecoder(data, size, dpi).Run(); }

// Decodes a whole printer byte stream held in a vector.
Preview Decode(const std::vector<unsigned char>& bytes, int dpi) { return Decode(bytes.data(), bytes.size(), dpi); }

}  // namespace thermalpreview
