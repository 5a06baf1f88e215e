// ESC/POS page mode: every page is set up as a print area (on gap paper) or
// a plain page, gets its picture as GS v 0 commands and is printed by the
// footer. On gap paper the footer's print command carries up to 255 copies;
// on continuous paper the page's commands repeat once per copy.
//
// What a page-mode printer can do is what an ESC/POS printer can: it tracks
// gap or continuous paper and answers the real-time status requests of
// family_standard.cpp.
#include <cstdio>

#include "command_family.h"

namespace {

// Copies per page-mode print command: the copy count is one byte.
constexpr int kMaxPageModeCopies = 255;

constexpr unsigned char kEsc = 0x1B;
constexpr unsigned char kGs = 0x1D;
constexpr unsigned char kUs = 0x1F;

// Fixed commands of the page set-up and the print, by mnemonic.
const unsigned char kInitialize[] = {kEsc, '@'};                // ESC @: reset
const unsigned char kSelectLabelPaper[] = {kEsc, 'c', '0', 1};  // ESC c 0 1: paper with gaps
const unsigned char kSelectRollPaper[] = {kEsc, 'c', '0', 0};   // ESC c 0 0: continuous paper
const unsigned char kPageMode[] = {kEsc, 'L'};                  // ESC L: page mode
const unsigned char kStandardMode[] = {kEsc, 'S'};              // ESC S: standard mode
const unsigned char kLeftToRight[] = {kEsc, 'T', 0};            // ESC T 0: print direction
const unsigned char kCancel[] = {0x18};                         // CAN: clears the print area
const unsigned char kOriginX[] = {kEsc, '$', 0, 0};             // ESC $ 0 0: horizontal position 0
const unsigned char kOriginY[] = {kGs, '$', 0, 0};              // GS $ 0 0: vertical position 0
const unsigned char kPrintPage[] = {0x0C};                      // FF: prints the page
const unsigned char kTrailer[10] = {};                          // ten zero bytes after the set-up and the page

// Adds a command of fixed bytes.
template <size_t N>
void Add(ZoHandle handle, const unsigned char (&command)[N]) {
  ZO_AddCommandBytes(handle, command, N);
}

// A 16-bit field, low byte first.
constexpr unsigned char Low(long value) { return static_cast<unsigned char>(value & 0xFF); }
constexpr unsigned char High(long value) { return static_cast<unsigned char>((value >> 8) & 0xFF); }

// The command list of a page with footerCopies in its print command.
ZoPrintDatas BuildPageModeList(ZoHandle handle, long width, long height, int dotsPerMm, int footerCopies,
                               const OEMDEV& settings) {
  ZO_ClearPrintDatas(handle);
  ThermalPageModeAddHeader(handle, width, height, settings);
  ZO_DoPrintBMP(handle);
  ThermalPageModeAddFooter(handle, footerCopies, dotsPerMm, settings);
  return ZO_GetPrintDatas(handle);
}

// A page with its copies: on gap paper one list per chunk of at most 255
// copies, else one list written once per copy.
int WritePageModePage(ZoHandle handle, const StZoInfo& info, long width, long height, int dotsPerMm, int copies,
                      const OEMDEV& settings, ThermalSink* sink) {
  StZoInfo record = ThermalPageRecord(info, ZO_IMAGE_GS_V_0);
  // A page-mode area on gap paper is the whole label: its top rows are kept,
  // because the printer counts vertical positions in motion units of its own
  // rather than dots, so the picture cannot be placed below trimmed rows.
  if (settings.iPaperType != 0) record.printStartBlank = 1;
  ZO_SetPrintInfoPointer(handle, &record);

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
  if (settings.iPaperType != 0 && (width > ZO_MAX_FIELD16 || height > ZO_MAX_FIELD16)) {
    snprintf(reason, reasonSize, "Page of %llu x %llu dots is too large for the page-mode print area.",
             static_cast<unsigned long long>(width), static_cast<unsigned long long>(height));
    return 0;
  }
  return 1;
}

// Gap labels or continuous paper; no cutter, darkness, speed or sound.
constexpr ThermalCapabilities kPageModeCapabilities = {
    kThermalTrackingContinuous | kThermalTrackingGap, false, 0, 0, 0, nullptr, 0,
};

}  // namespace

const ThermalFamily kThermalPageModeFamily = {
    "ESC/POS page mode",
    ThermalNoStep,
    ThermalNoStep,
    ThermalNoStep,
    ThermalNoStep,
    WritePageModePage,
    PageModeFits,
    kPageModeCapabilities,
    reinterpret_cast<const char*>(kThermalEscPosStatusRequest),
    sizeof(kThermalEscPosStatusRequest),
    ThermalEscPosParseStatus,
};

// On gap paper a print area of width x height dots from the top left corner
// (ESC W x y dx dy, 16-bit fields), cleared, with the print position at its
// origin; on continuous paper the page is printed in standard mode.
void ThermalPageModeAddHeader(ZoHandle handle, long width, long height, const OEMDEV& settings) {
  Add(handle, kInitialize);
  if (settings.iPaperType != 0) {
    const unsigned char printArea[] = {kEsc, 'W', 0, 0, 0, 0, Low(width), High(width), Low(height), High(height)};
    Add(handle, kSelectLabelPaper);
    Add(handle, kPageMode);
    Add(handle, kLeftToRight);
    Add(handle, printArea);
    Add(handle, kCancel);
    Add(handle, kOriginX);
    Add(handle, kOriginY);
    Add(handle, kTrailer);
  } else {
    Add(handle, kSelectRollPaper);
    Add(handle, kStandardMode);
  }
}

// On gap paper US U 8 n prints the area n times and FF ends the page; on
// continuous paper the feed offset in millimetres of dotsPerMm rows follows.
// Ten zero bytes end the page either way.
void ThermalPageModeAddFooter(ZoHandle handle, int copies, int dotsPerMm, const OEMDEV& settings) {
  if (settings.iPaperType != 0) {
    const unsigned char printCopies[] = {kUs, 'U', '8', static_cast<unsigned char>(copies & 0xFF)};
    Add(handle, printCopies);
    Add(handle, kPrintPage);
  } else if (settings.iFeedOffset > 0) {
    ThermalForEachFeedCommand(static_cast<long long>(settings.iFeedOffset) * dotsPerMm, [handle](int rows) {
      const unsigned char feed[] = {kEsc, 'J', static_cast<unsigned char>(rows)};
      Add(handle, feed);
    });
  }
  Add(handle, kTrailer);
}
