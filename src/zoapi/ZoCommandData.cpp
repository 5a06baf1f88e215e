// The command list of one page and its flattening into malloc'd blocks.
#include "ZoCommandData.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "ZoBitmapCommandBase.h"
#include "ZoVectorTools.h"

// Starts with an empty list.
ZoCommandData::ZoCommandData() = default;

// Releases the list and its entries.
ZoCommandData::~ZoCommandData() = default;

// Removes all entries.
void ZoCommandData::Clear() { commandList.clear(); }

// Appends a copy of bytes as one entry.
void ZoCommandData::AddCommand(const std::vector<unsigned char>& bytes) { commandList.push_back(bytes); }

// Appends a copy of length bytes from data as one entry; a null data pointer appends
// nothing rather than reading through it.
void ZoCommandData::AddCommand(const unsigned char* data, unsigned long length) {
  if (data == nullptr && length > 0) return;
  if (length == 0) {
    commandList.emplace_back();
    return;
  }
  commandList.emplace_back(data, data + length);
}

// Appends one entry of count bytes taken from the int arguments.
void ZoCommandData::AddCommand(int count, ...) {
  va_list args;
  va_start(args, count);
  try {
    AddCommand(count, args);
  } catch (...) {
    va_end(args);
    throw;
  }
  va_end(args);
}

// Appends one entry of count bytes: the low 8 bits of each int argument.
void ZoCommandData::AddCommand(int count, va_list args) {
  if (count < 0) throw std::length_error("ZoCommandData::AddCommand: negative byte count");
  std::vector<unsigned char> bytes;
  bytes.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) bytes.push_back(static_cast<unsigned char>(va_arg(args, int) & 0xFF));
  commandList.push_back(std::move(bytes));
}

// Appends the formatted text, without its terminating zero, as one entry.
void ZoCommandData::AddCommand(const char* format, ...) {
  va_list args;
  va_start(args, format);
  AddCommand(format, args);
  va_end(args);
}

// Appends the formatted text as one entry; a formatting error appends nothing.
void ZoCommandData::AddCommand(const char* format, va_list args) {
  std::vector<unsigned char> bytes;
  if (!ZoVectorTools::AddDataV(bytes, format, args)) return;
  commandList.push_back(std::move(bytes));
}

// Appends ESC @, which resets the printer to its power-on settings.
void ZoCommandData::AddPrinterInit() { commandList.push_back({0x1B, 0x40}); }

// Trims the page's blank rows as the record asks and appends the raster commands
// of the encoder that imageType selects. An emptied page appends nothing. A TSPL
// label is as long as its SIZE whatever is trimmed, so its bitmap is placed below
// the rows cut from the top: trimming saves bytes without moving the picture.
void ZoCommandData::AddPrintBitmap(cv::Mat image, StZoInfo info) {
  constexpr int kWhite = 255;
  int cutTop = 0, cutBottom = 0;
  cv::Mat page = image;
  if (info.printStartBlank == 0) page = ZoBitmapCommandBase::CutTopBlank(page, cutTop, kWhite);
  if (!page.empty() && info.printEndBlank == 0) page = ZoBitmapCommandBase::CutBottomBlank(page, cutBottom, kWhite);
  AddEncoded(page, info, cutTop, true);
}

namespace {

// Records that select ESC * or ESC K, whose dot level differs from GS v 0's.
bool SelectsColumnCommand(const StZoInfo& info) {
  return info.imageType == ZO_IMAGE_ESC_STAR || info.imageType == ZO_IMAGE_ESC_K_DC3 ||
         info.imageType == ZO_IMAGE_ESC_K;
}

}  // namespace

// The trimmed rows, counted the way AddPrintBitmap trims: the top first, and
// the bottom only when something is left.
int64_t ZoCommandData::PrintedRows(const cv::Mat& image, const StZoInfo& info, int64_t& first) {
  constexpr int kWhite = 255;
  first = 0;
  if (image.data == nullptr || image.empty() || image.dims != 2) return 0;
  const int top = info.printStartBlank == 0 ? ZoBitmapCommandBase::CountBlankEdge(image, kWhite, false) : 0;
  if (top == image.rows) return 0;
  const int bottom = info.printEndBlank == 0 ? ZoBitmapCommandBase::CountBlankEdge(image, kWhite, true) : 0;
  if (bottom == image.rows) return 0;
  first = top;
  return image.rows - top - bottom;
}

// Asks the encoder's own dot level.
bool ZoCommandData::IsBlankPrintRow(const cv::Mat& image, const StZoInfo& info, int64_t y) {
  return ZoBitmapCommandBase::IsWhiteRow(image, y, !SelectsColumnCommand(info));
}

// Encodes the rows in range with the encoder and argument AddPrintBitmap uses.
void ZoCommandData::AddPrintBitmapRows(cv::Mat image, StZoInfo info, int64_t first, int64_t rows, bool lineFeed) {
  if (image.data == nullptr || image.empty() || image.dims != 2 || first < 0 || first >= image.rows || rows <= 0)
    return;
  // A TSPL band names its row on the label, which a piece does not know.
  if (info.imageType == ZO_IMAGE_TSPL_BITMAP) return;
  const int top = static_cast<int>(first);
  const int end = rows < image.rows - first ? static_cast<int>(first + rows) : image.rows;
  AddEncoded(image.rowRange(top, end), info, 0, lineFeed);
}

// The one switch on the encoder. labelRow places a TSPL bitmap on the label;
// lineFeed ends GS v 0 with its line feed. Unknown values encode as GS v 0.
void ZoCommandData::AddEncoded(const cv::Mat& page, const StZoInfo& info, int labelRow, bool lineFeed) {
  switch (info.imageType) {
    case ZO_IMAGE_ESC_STAR:
      ZoBitmapCommandBase::PrintCommand_1B2A(page, info.end1B2A, commandList);
      break;
    case ZO_IMAGE_ESC_K_DC3:
      ZoBitmapCommandBase::PrintCommand_1B4B(page, true, commandList);
      break;
    case ZO_IMAGE_ESC_K:
      ZoBitmapCommandBase::PrintCommand_1B4B(page, false, commandList);
      break;
    case ZO_IMAGE_TSPL_BITMAP:
      ZoBitmapCommandBase::PrintCommand_TSPL(page, info.lineHeightTSPL, labelRow, commandList);
      break;
    case ZO_IMAGE_GS_V_0:
    default:
      if (lineFeed)
        ZoBitmapCommandBase::PrintCommand_1D76(page, info.lineHeight1D76, commandList);
      else
        ZoBitmapCommandBase::PrintCommand_1D76Bands(page, info.lineHeight1D76, commandList);
      break;
  }
}

// Copies the list into a malloc'd array of malloc'd blocks owned by the caller.
// Empty entries get a null block; a block that cannot be allocated stays null
// while its length is kept, so readers skip it.
ZoPrintDatas ZoCommandData::GetPrintDatas() {
  ZoPrintDatas result;
  result.count = commandList.size();
  result.entries = static_cast<ZoPrintData*>(std::malloc(commandList.size() * sizeof(ZoPrintData)));
  if (commandList.empty() || result.entries == nullptr) return result;

  for (size_t i = 0; i < commandList.size(); ++i) {
    const std::vector<unsigned char>& command = commandList[i];
    ZoPrintData& entry = result.entries[i];
    entry.length = command.size();
    entry.data = nullptr;
    if (command.empty()) continue;
    entry.data = static_cast<unsigned char*>(std::malloc(command.size()));
    if (entry.data != nullptr) std::memcpy(entry.data, command.data(), command.size());
  }
  return result;
}
