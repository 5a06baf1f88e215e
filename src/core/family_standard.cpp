// ESC/POS standard mode: receipts. The document is framed by initialise,
// beeper, cash drawer, stored logos, feeds and cuts as the settings ask; each
// page is its raster commands (GS v 0, or ESC * for the faster receipt
// setting) written once per copy.
//
// What a receipt printer can do: cut (finishings trim), beep to identify
// itself, and report its paper and cover by the ESC/POS real-time status,
// which page mode shares.
#include <cstdio>
#include <string>
#include <vector>

#include "command_family.h"
#include "escpos_framing.h"

const unsigned char gbCMDPosInit[2] = {0x1B, 0x40};
const unsigned char gbCMDPosCutter[3] = {0x1D, 0x56, 0x01};
const unsigned char gbCMDPosFeedDot[3] = {0x1B, 0x4A, 0x00};
const unsigned char gbCMDPosBeeper[4] = {0x1B, 0x42, 0x03, 0x01};
const unsigned char gbCMDPosAlign[3] = {0x1B, 0x61, 0x00};
const unsigned char gbCMDPosAlignCenter[3] = {0x1B, 0x61, 0x01};
const unsigned char gbCMDPosPrintNvLogo[4] = {0x1C, 0x70, 0x00, 0x00};
const unsigned char gbCMDPosCashDrawer1[5] = {0x1B, 0x70, 0x00, 0x30, 0x30};
const unsigned char gbCMDPosCashDrawer2[5] = {0x1B, 0x70, 0x01, 0x30, 0x30};

namespace {

// Rows of paper fed per unit of the page-end and document-end feed settings.
constexpr long long kRowsPerFeedUnit = 24;

// Writes a fixed command.
template <size_t N>
void Send(ThermalSink* sink, const unsigned char (&command)[N]) {
  ThermalSinkWrite(sink, command, N);
}

// Prints stored logo number logo in the given mode, centred.
void PrintStoredLogo(ThermalSink* sink, int logo, int mode) {
  const unsigned char printLogo[4] = {gbCMDPosPrintNvLogo[0], gbCMDPosPrintNvLogo[1], static_cast<unsigned char>(logo),
                                      static_cast<unsigned char>(mode)};
  Send(sink, gbCMDPosAlignCenter);
  Send(sink, printLogo);
  Send(sink, gbCMDPosAlign);
}

// Document start: initialise, then beeper, cash drawer and stored logo as set.
void StartStandardJob(const OEMDEV& settings, ThermalSink* sink) {
  Send(sink, gbCMDPosInit);
  if (settings.iBeeper == 3) Send(sink, gbCMDPosBeeper);
  if (settings.iCashDrawer == 1 || settings.iCashDrawer == 3) Send(sink, gbCMDPosCashDrawer1);
  if (settings.iCashDrawer == 2 || settings.iCashDrawer == 3) Send(sink, gbCMDPosCashDrawer2);
  if (settings.iBeforeDocLogo > 0) PrintStoredLogo(sink, settings.iBeforeDocLogo, settings.iBeforeDocLogoMode);
}

// Page start: the per-page beep when set.
void StartStandardPage(const OEMDEV& settings, ThermalSink* sink) {
  if (settings.iBeeper == 1) Send(sink, gbCMDPosBeeper);
}

// Page end: beep, feed and cut as set.
void EndStandardPage(const OEMDEV& settings, ThermalSink* sink) {
  if (settings.iBeeper == 2) Send(sink, gbCMDPosBeeper);
  if (settings.iFeedLengthPageEnd > 0) ThermalWriteFeed(sink, settings.iFeedLengthPageEnd * kRowsPerFeedUnit);
  if (settings.iCutter == 1) Send(sink, gbCMDPosCutter);
}

// Document end: stored logo, feed and the single cut as set.
void EndStandardJob(const OEMDEV& settings, ThermalSink* sink) {
  if (settings.iAfterDocLogo > 0) PrintStoredLogo(sink, settings.iAfterDocLogo, settings.iAfterDocLogoMode);
  if (settings.iFeedLengthDocEnd > 0) ThermalWriteFeed(sink, settings.iFeedLengthDocEnd * kRowsPerFeedUnit);
  if (settings.iCutter == 2) Send(sink, gbCMDPosCutter);
}

// How the bands of an encoder move the paper, which decides where a page can
// be cut into pieces with feeds between them.
struct BandStep {
  // Rows per band, and the shortest white run that is fed; 0 when the page
  // cannot be cut.
  int64_t rows;
  // A piece's short last band is filled up with white rows to a whole band,
  // and the paper moves by the whole band.
  bool padded;
};

// The band step of the record's encoder on a page width dots wide. A page
// too wide for its command's 16-bit header prints nothing when sent whole,
// so it must not print feeds either: such a page, like every page that
// cannot be cut, goes out whole, exactly as without the option.
BandStep BandStepOf(const StZoInfo& record, int64_t width) {
  const int64_t maxField = ZO_MAX_FIELD16;
  switch (record.imageType) {
    case ZO_IMAGE_ESC_STAR:
      // ESC J 24 (ending 1) or CR (ending 2) after each band prints it and
      // moves the paper by its 24 rows. With no ending the bands pile up side
      // by side in one print line until something moves the paper; a feed
      // between them would start a new line and move every later band.
      if (width > maxField || (record.end1B2A != 1 && record.end1B2A != 2)) return {0, false};
      return {24, true};
    case ZO_IMAGE_ESC_K_DC3:
    case ZO_IMAGE_ESC_K:
      // Each 8-row band ends with CR, which prints it and moves 8 rows.
      if (width > maxField) return {0, false};
      return {8, true};
    case ZO_IMAGE_TSPL_BITMAP:
      return {0, false};  // TSPL bands carry their own position
    default: {
      // GS v 0 moves the paper by the rows of each band, a short one included;
      // the line feed that ends the picture goes after the last piece only. A
      // band taller than its 16-bit row count is refused, and the same page
      // in pieces would print where the whole page prints nothing.
      const int64_t band = record.lineHeight1D76 > 0 ? record.lineHeight1D76 : 24;
      if ((width + 7) / 8 > maxField || band > maxField) return {0, false};
      return {band, false};
    }
  }
}

// Appends ESC J commands for rows of paper to the handle's command list.
void AddFeed(ZoHandle handle, long long rows) {
  ThermalForEachFeedCommand(
      rows, [handle](int chunk) { ZO_AddCommand(handle, 3, gbCMDPosFeedDot[0], gbCMDPosFeedDot[1], chunk); });
}

// The page's raster commands, once per copy.
int WriteStandardPage(ZoHandle handle, const StZoInfo& info, long, long, int, int copies, const OEMDEV& settings,
                      ThermalSink* sink) {
  return ThermalSendStandardPage(handle, copies, info, settings, sink);
}

// ESC * carries the width in dots, GS v 0 the bytes of a row, in 16 bits.
int StandardFits(uint64_t width, uint64_t, const OEMDEV& settings, char* reason, size_t reasonSize) {
  if (settings.iPrintSpeedReceipt == 0) return ThermalRasterWidthFits(width, reason, reasonSize);
  if (width <= ZO_MAX_FIELD16) return 1;
  snprintf(reason, reasonSize, "Page width of %llu dots is too wide for the ESC * command.",
           static_cast<unsigned long long>(width));
  return 0;
}

// ESC/POS real-time status bytes carry 0 in bits 0 and 7 and 1 in bits 1
// and 4; anything else is not a status byte.
bool IsRealTimeStatus(unsigned char byte) { return (byte & 0x93) == 0x12; }

// Bits of the offline status (DLE EOT 2) and the roll paper sensor status
// (DLE EOT 4).
constexpr unsigned char kCoverOpen = 0x04;     // offline status
constexpr unsigned char kPaperEndStop = 0x20;  // offline status
constexpr unsigned char kPaperEnd = 0x60;      // roll sensor: paper end
constexpr unsigned char kPaperNearEnd = 0x0C;  // roll sensor: paper near its end

// Receipts on continuous paper or gap labels; a cutter; a beep to identify.
constexpr ThermalCapabilities kStandardCapabilities = {
    kThermalTrackingContinuous | kThermalTrackingGap, true, 0, 0, 0, gbCMDPosBeeper, sizeof(gbCMDPosBeeper),
};

}  // namespace

// DLE EOT 2 (offline status: cover, paper end stop) and DLE EOT 4 (roll
// paper sensor).
const unsigned char kThermalEscPosStatusRequest[6] = {0x10, 0x04, 0x02, 0x10, 0x04, 0x04};

// Two real-time status bytes, offline status first.
bool ThermalEscPosParseStatus(const std::string& reply, unsigned* status) {
  if (reply.size() < 2) return false;
  const auto offline = static_cast<unsigned char>(reply[0]);
  const auto paper = static_cast<unsigned char>(reply[1]);
  if (!IsRealTimeStatus(offline) || !IsRealTimeStatus(paper)) return false;
  unsigned result = 0;
  if (offline & kCoverOpen) result |= kThermalStatusDoorOpen;
  if ((offline & kPaperEndStop) || (paper & kPaperEnd)) result |= kThermalStatusMediaEmpty;
  if ((paper & kPaperNearEnd) && !(result & kThermalStatusMediaEmpty)) result |= kThermalStatusMediaLow;
  *status = result;
  return true;
}

const ThermalFamily kThermalStandardFamily = {
    "ESC/POS standard mode",
    StartStandardJob,
    EndStandardJob,
    StartStandardPage,
    EndStandardPage,
    WriteStandardPage,
    StandardFits,
    kStandardCapabilities,
    reinterpret_cast<const char*>(kThermalEscPosStatusRequest),
    sizeof(kThermalEscPosStatusRequest),
    ThermalEscPosParseStatus,
};

int ThermalSendStandardPage(ZoHandle handle, int copies, const StZoInfo& info, const OEMDEV& settings,
                            ThermalSink* sink) {
  StZoInfo record = info;
  record.imageType = settings.iPrintSpeedReceipt != 0 ? ZO_IMAGE_ESC_STAR : ZO_IMAGE_GS_V_0;
  // The intake has already run, so this trims nothing; it says what the
  // record asks, as on the other families' pages.
  record.iDoCutEmptyBottom = 1;
  ZO_SetPrintInfoPointer(handle, &record);
  if (settings.iFeedBlankRows == 1)
    ThermalAddRasterFeedingBlankRows(handle, &record);
  else
    ZO_DoPrintBMP(handle);
  ThermalOwnedDatas result(ZO_GetPrintDatas(handle));
  if (!result.complete()) return -1;

  ThermalWritePageZero(sink);
  for (int copy = 1; copy <= copies; copy++) {
    // cutLenTop and cutLenBottom stay 0: the intake ran before this record
    // was attached, so it trimmed nothing and these feed nothing.
    if (settings.iPrintBlankPage == 1) ThermalWriteFeed(sink, record.cutLenTop);
    ThermalWriteDatas(result.get(), sink);
    if (settings.iPrintBlankEnd == 1) ThermalWriteFeed(sink, record.cutLenBottom);
  }
  return 0;
}

// Walks the rows the page prints and finds the white runs with printed rows
// above and below them that are at least a band tall; the page goes out as
// raster pieces with those runs fed between them. The blank rows at the
// page's top and bottom are left to the trim settings: they are printed when
// kept, as without the option.
void ThermalAddRasterFeedingBlankRows(ZoHandle handle, const StZoInfo* record) {
  if (!record) return;
  const BandStep step = BandStepOf(*record, ZO_GetOutMatInfo(handle).lOutWidth);
  if (step.rows == 0) {
    ZO_DoPrintBMP(handle);
    return;
  }
  int64_t first = 0;
  const int64_t count = ZO_GetPrintRows(handle, &first);
  if (count <= 0) return;
  const int64_t end = first + count;

  struct Run {
    int64_t top;
    int64_t end;  // where the next piece starts
  };
  std::vector<Run> runs;
  for (int64_t y = first; y < end;) {
    if (!ZO_IsBlankPrintRow(handle, y)) {
      ++y;
      continue;
    }
    int64_t runEnd = y + 1;
    while (runEnd < end && ZO_IsBlankPrintRow(handle, runEnd)) ++runEnd;
    if (y > first && runEnd < end && runEnd - y >= step.rows) runs.push_back({y, runEnd});
    y = runEnd;
  }

  // Where the paper stands after a piece of the rows from start to stop. A
  // padded piece's last band ends below stop, inside the run that follows.
  auto pieceEnd = [&step](int64_t start, int64_t stop) {
    return step.padded ? start + (stop - start + step.rows - 1) / step.rows * step.rows : stop;
  };
  if (step.padded) {
    // The last piece's padding decides where the page ends. It ends where the
    // whole page's padding does only when the last piece starts on the page's
    // own band grid, so the last fed run hands over to it at the grid row at
    // or above its end, printing the few white rows below as raster. A run
    // too short to hold a grid row below the previous piece's padding is
    // printed instead, and the run before it becomes the last one fed.
    while (!runs.empty()) {
      Run& last = runs.back();
      const int64_t start = runs.size() > 1 ? runs[runs.size() - 2].end : first;
      const int64_t grid = first + (last.end - first) / step.rows * step.rows;
      if (grid > pieceEnd(start, last.top)) {
        last.end = grid;
        break;
      }
      runs.pop_back();
    }
  }

  int64_t pieceStart = first;
  for (const Run& run : runs) {
    ZO_DoPrintBMPRows(handle, pieceStart, run.top - pieceStart, 0);
    AddFeed(handle, run.end - pieceEnd(pieceStart, run.top));
    pieceStart = run.end;
  }
  ZO_DoPrintBMPRows(handle, pieceStart, end - pieceStart, 1);
}
