// ESC/POS standard mode: receipts. The document is framed by initialise,
// beeper, cash drawer, stored logos, feeds and cuts as the settings ask; each
// page is its raster commands (GS v 0, or ESC * for the faster receipt
// setting) written once per copy.
#include <cstdio>

#include "command_family.h"
#include "escpos_framing.h"
#include "page_commands.h"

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

// Encoders of standard mode.
constexpr int kRasterImage = 0;  // GS v 0
constexpr int kColumnImage = 1;  // ESC * 24-dot double density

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

// The page's raster commands, once per copy.
void WriteStandardPage(ZoHandle handle, const StZoInfo& info, long, long, int, int copies, const OEMDEV& settings,
                       ThermalSink* sink) {
  ThermalSendStandardPage(handle, copies, info, settings, sink);
}

// ESC * carries the width in dots, GS v 0 the bytes of a row, in 16 bits.
int StandardFits(uint64_t width, uint64_t, const OEMDEV& settings, char* reason, size_t reasonSize) {
  if (settings.iPrintSpeedReceipt == 0) return ThermalRasterWidthFits(width, reason, reasonSize);
  if (width <= kMaxHeaderField) return 1;
  snprintf(reason, reasonSize, "Page width of %llu dots is too wide for the ESC * command.",
           static_cast<unsigned long long>(width));
  return 0;
}

}  // namespace

const ThermalFamily kStandardFamily = {
    "ESC/POS standard mode", StartStandardJob,  EndStandardJob, StartStandardPage,
    EndStandardPage,         WriteStandardPage, StandardFits,
};

extern "C" void ThermalSendStandardPage(ZoHandle handle, int copies, StZoInfo info, OEMDEV settings,
                                        ThermalSink* sink) {
  StZoInfo record = info;
  record.imageType = settings.iPrintSpeedReceipt != 0 ? kColumnImage : kRasterImage;
  // The intake has already run, so this trims nothing; it says what the
  // record asks, as on the other families' pages.
  record.iDoCutEmptyBottom = 1;
  ZO_SetPrintInfoPointer(handle, &record);
  ZO_DoPrintBMP(handle);
  ZoPrintDatas result = ZO_GetPrintDatas(handle);

  ThermalWritePageZero(sink);
  if (!result.entries) return;
  for (int copy = 1; copy <= copies; copy++) {
    // cutLenTop and cutLenBottom stay 0: the intake ran before this record
    // was attached, so it trimmed nothing and these feed nothing.
    if (settings.iPrintBlankPage == 1) ThermalWriteFeed(sink, record.cutLenTop);
    ThermalWriteDatas(result, sink);
    if (settings.iPrintBlankEnd == 1) ThermalWriteFeed(sink, record.cutLenBottom);
  }
  ZO_FreePrintDatas(&result);
}
