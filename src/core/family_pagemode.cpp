// ESC/POS page mode: every page is set up as a print area (on gap paper) or
// a plain page, gets its picture as GS v 0 commands and is printed by the
// footer. On gap paper the footer's print command carries up to 255 copies;
// on continuous paper the page's commands repeat once per copy.
#include <cstdio>

#include "command_family.h"
#include "page_commands.h"

namespace {

// The encoder of page mode: GS v 0.
constexpr int kRasterImage = 0;

// Copies per page-mode print command: the copy count is one byte.
constexpr int kMaxPageModeCopies = 255;

// Dots per millimetre of the 203-dpi print heads, for callers that name no resolution.
constexpr int kDotsPerMillimetre203 = 8;

// Adds ESC @ and the page set-up: on gap paper the print area of
// width x height dots, in 16-bit fields; else standard page selection.
void AddPageModeHeader(ZoHandle handle, long width, long height, const OEMDEV& settings) {
  ZO_AddCommand(handle, 2, 0x1B, 0x40);
  if (settings.iPaperType != 0) {
    ZO_AddCommand(handle, 4, 0x1B, 0x63, 0x30, 0x01);
    ZO_AddCommand(handle, 2, 0x1B, 0x4C);
    ZO_AddCommand(handle, 3, 0x1B, 0x54, 0x00);
    ZO_AddCommand(handle, 10, 0x1B, 0x57, 0, 0, 0, 0, static_cast<int>(width & 0xFF),
                  static_cast<int>((width >> 8) & 0xFF), static_cast<int>(height & 0xFF),
                  static_cast<int>((height >> 8) & 0xFF));
    ZO_AddCommand(handle, 1, 0x18);
    ZO_AddCommand(handle, 4, 0x1B, 0x24, 0x00, 0x00);
    ZO_AddCommand(handle, 4, 0x1D, 0x24, 0x00, 0x00);
    ZO_AddCommand(handle, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  } else {
    ZO_AddCommand(handle, 4, 0x1B, 0x63, 0x30, 0x00);
    ZO_AddCommand(handle, 2, 0x1B, 0x53);
  }
}

// Adds the print command with copies on gap paper, else the feed offset in
// millimetres of dotsPerMm rows; then ten zero bytes.
void AddPageModeFooter(ZoHandle handle, int copies, int dotsPerMm, const OEMDEV& settings) {
  if (settings.iPaperType != 0) {
    ZO_AddCommand(handle, 4, 0x1F, 0x55, 0x38, copies & 0xFF);
    ZO_AddCommand(handle, 1, 0x0C);
  } else if (settings.iFeedOffset > 0) {
    ForEachFeedCommand(static_cast<long long>(settings.iFeedOffset) * dotsPerMm,
                       [handle](int rows) { ZO_AddCommand(handle, 3, 0x1B, 0x4A, rows); });
  }
  ZO_AddCommand(handle, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
}

// The command list of a page with footerCopies in its print command.
ZoPrintDatas BuildPageModeList(ZoHandle handle, long width, long height, int dotsPerMm, int footerCopies,
                               const OEMDEV& settings) {
  ZO_ClearPrintDatas(handle);
  AddPageModeHeader(handle, width, height, settings);
  ZO_DoPrintBMP(handle);
  AddPageModeFooter(handle, footerCopies, dotsPerMm, settings);
  return ZO_GetPrintDatas(handle);
}

// A page with its copies: on gap paper one list per chunk of at most 255
// copies, else one list written once per copy.
int WritePageModePage(ZoHandle handle, const StZoInfo& info, long width, long height, int dotsPerMm, int copies,
                      const OEMDEV& settings, ThermalSink* sink) {
  StZoInfo record = ThermalPageRecord(info, kRasterImage);
  // A page-mode area on gap paper is the whole label: its top rows are kept,
  // because the printer counts vertical positions in motion units of its own
  // rather than dots, so the picture cannot be placed below trimmed rows.
  if (settings.iPaperType != 0) record.printStartBlank = 1;
  ZO_SetPrintInfoPointer(handle, &record);
  DebugMessageZoInfo(record);

  if (settings.iPaperType == 0) {
    ThermalOwnedDatas datas(BuildPageModeList(handle, width, height, dotsPerMm, copies, settings));
    if (!datas.complete()) return -1;
    ThermalWritePageZero(sink);
    for (int i = 0; i < copies; i++) ThermalWriteDatas(datas.get(), sink);
    return 0;
  }

  const int fullChunks = copies / kMaxPageModeCopies;
  const int rest = copies % kMaxPageModeCopies;
  ThermalOwnedDatas full(fullChunks > 0
                             ? BuildPageModeList(handle, width, height, dotsPerMm, kMaxPageModeCopies, settings)
                             : ZoPrintDatas{nullptr, 0});
  ThermalOwnedDatas last(rest > 0 ? BuildPageModeList(handle, width, height, dotsPerMm, rest, settings)
                                  : ZoPrintDatas{nullptr, 0});
  if (!full.complete() || !last.complete()) return -1;
  ThermalWritePageZero(sink);
  for (int i = 0; i < fullChunks; i++) ThermalWriteDatas(full.get(), sink);
  ThermalWriteDatas(last.get(), sink);
  return 0;
}

// GS v 0 rows, and on gap paper the print area's 16-bit width and height.
int PageModeFits(uint64_t width, uint64_t height, const OEMDEV& settings, char* reason, size_t reasonSize) {
  if (!ThermalRasterWidthFits(width, reason, reasonSize)) return 0;
  if (settings.iPaperType != 0 && (width > kMaxHeaderField || height > kMaxHeaderField)) {
    snprintf(reason, reasonSize, "Page of %llu x %llu dots is too large for the page-mode print area.",
             static_cast<unsigned long long>(width), static_cast<unsigned long long>(height));
    return 0;
  }
  return 1;
}

}  // namespace

const ThermalFamily kPageModeFamily = {
    "ESC/POS page mode", ThermalNoStep, ThermalNoStep, ThermalNoStep, ThermalNoStep, WritePageModePage, PageModeFits,
};

extern "C" void SendHeaderPAGE(ZoHandle handle, long width, long height, OEMDEV settings) {
  if (ThermalFamilyOf(&settings) == THERMAL_FAMILY_PAGE_MODE) AddPageModeHeader(handle, width, height, settings);
}

extern "C" void SendFooterPAGE(ZoHandle handle, int copies, OEMDEV settings) {
  if (ThermalFamilyOf(&settings) == THERMAL_FAMILY_PAGE_MODE)
    AddPageModeFooter(handle, copies, kDotsPerMillimetre203, settings);
}
