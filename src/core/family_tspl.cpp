// TSPL label printers: every page is a label with its size, gap, speed and
// density, the picture as BITMAP commands (the image library encodes them),
// and one PRINT that carries the copies. Also the bare bitmap family (command
// modes other than 0 to 2): the BITMAP commands alone, once per copy.
//
// What a TSPL printer can do: labels on gap, black mark or continuous paper, sixteen
// darkness levels (DENSITY 1 .. 15, or the printer's own), speeds of 1 to 6
// inches per second (SPEED), a one-byte status answer to ESC ! ?, and a
// beep (SOUND) to identify itself.
#include <string>

#include "command_family.h"
#include "options.h"

namespace {

// The darkest DENSITY level, and the fastest SPEED in inches per second.
constexpr int kMaxDensity = 15;
constexpr int kMaxSpeed = 6;

// Hundredths of millimetres per second in one inch per second.
constexpr int kSpeedUnit = 2540;

// ESC ! ?: the printer answers with one status byte.
const unsigned char kStatusRequest[] = {0x1B, '!', '?'};

// SOUND level,interval: a beep of level 5 (of 0 .. 9) for 100 ms, which
// the printer plays at once, between labels.
constexpr unsigned char kIdentify[] = {'S', 'O', 'U', 'N', 'D', ' ', '5', ',', '1', '0', '0', '\r', '\n'};

// Bits of the status byte: head open 0x01, paper jam 0x02, paper out 0x04,
// cover open 0x40 (ribbon, pause, printing and the rest say nothing about
// paper or doors).
constexpr unsigned char kHeadOpen = 0x01;
constexpr unsigned char kPaperJam = 0x02;
constexpr unsigned char kPaperOut = 0x04;
constexpr unsigned char kCoverOpen = 0x40;

// The paper types (OEMDEV::iPaperType): continuous (GAP 0 mm,0 mm), black
// marks (BLINE), the printer's own setting (neither: a printer calibrated on
// its panel keeps what it learned); any other is gap paper (GAP).
constexpr int32_t kPaperContinuous = 0;
constexpr int32_t kPaperBlackMarks = 2;
constexpr int32_t kPaperPrinterOwn = 3;

// SET commands of the label cutter, peeler or tear bar (OEMDEV::iLabelCutter);
// 0 and unknown values send none.
const char* const kLabelCutterCommands[] = {nullptr,          "SET CUTTER 1", "SET CUTTER BATCH",
                                            "SET CUTTER OFF", "SET PEEL ON",  "SET TEAR ON"};
constexpr int32_t kLabelCutterChoices = sizeof(kLabelCutterCommands) / sizeof(kLabelCutterCommands[0]);

// A gap field's millimetres as TSPL takes them: "2" for a whole number,
// "2.5" for a half (digits of our own, whatever the locale's decimal point).
std::string Millimetres(int32_t gapField) {
  const int halves = ThermalGapHalves(gapField);
  return std::to_string(halves / 2) + (halves % 2 ? ".5" : "");
}

// A label: set-up, picture and PRINT with the copies, written once.
int WriteTsplPage(ZoHandle handle, const StZoInfo& info, long width, long height, int dotsPerMm, int copies,
                  const OEMDEV& settings, ThermalSink* sink) {
  StZoInfo record = ThermalPageRecord(info, ZO_IMAGE_TSPL_BITMAP);
  ZO_SetPrintInfoPointer(handle, &record);

  ZO_ClearPrintDatas(handle);
  ThermalTsplAddHeader(handle, width, height, dotsPerMm, settings);
  ZO_DoPrintBMP(handle);
  ThermalTsplAddFooter(handle, copies);
  ThermalOwnedDatas datas(ZO_GetPrintDatas(handle));
  if (!datas.complete()) return -1;
  ThermalWritePageZero(sink);
  ThermalWriteDatas(datas.get(), sink);
  return 0;
}

// The BITMAP commands alone, once per copy: nothing else in the list repeats them.
int WriteBitmapOnlyPage(ZoHandle handle, const StZoInfo& info, long, long, int, int copies, const OEMDEV&,
                        ThermalSink* sink) {
  StZoInfo record = ThermalPageRecord(info, ZO_IMAGE_TSPL_BITMAP);
  ZO_SetPrintInfoPointer(handle, &record);

  ZO_ClearPrintDatas(handle);
  ZO_DoPrintBMP(handle);
  ThermalOwnedDatas datas(ZO_GetPrintDatas(handle));
  if (!datas.complete()) return -1;
  ThermalWritePageZero(sink);
  for (int i = 0; i < copies; i++) ThermalWriteDatas(datas.get(), sink);
  return 0;
}

// One status byte.
bool ParseTsplStatus(const std::string& reply, unsigned* status) {
  if (reply.size() != 1) return false;
  const auto byte = static_cast<unsigned char>(reply[0]);
  unsigned result = 0;
  if (byte & (kHeadOpen | kCoverOpen)) result |= kThermalStatusDoorOpen;
  if (byte & kPaperJam) result |= kThermalStatusMediaJam;
  if (byte & kPaperOut) result |= kThermalStatusMediaEmpty;
  *status = result;
  return true;
}

// Labels on any paper; darkness and speed of their own; no cutter; a
// beep to identify.
constexpr ThermalCapabilities kTsplCapabilities = {
    kThermalTrackingContinuous | kThermalTrackingGap | kThermalTrackingMark,
    false,
    kMaxDensity + 1,
    kSpeedUnit,
    kMaxSpeed* kSpeedUnit,
    kIdentify,
    sizeof(kIdentify),
};

}  // namespace

const ThermalFamily kThermalTsplFamily = {
    "TSPL",
    ThermalNoStep,
    ThermalNoStep,
    ThermalNoStep,
    ThermalNoStep,
    WriteTsplPage,
    ThermalAnyPageFits,
    kTsplCapabilities,
    reinterpret_cast<const char*>(kStatusRequest),
    sizeof(kStatusRequest),
    ParseTsplStatus,
};

const ThermalFamily kThermalBitmapOnlyFamily = {
    "bitmap only",
    ThermalNoStep,
    ThermalNoStep,
    ThermalNoStep,
    ThermalNoStep,
    WriteBitmapOnlyPage,
    ThermalAnyPageFits,
    ThermalCapabilities{},
    "",
    0,
    nullptr,
};

// SIZE is the page rounded up to whole millimetres of the printer's dots.
void ThermalTsplAddHeader(ZoHandle handle, long width, long height, int dotsPerMm, const OEMDEV& settings) {
  ZO_AddCommandFmt(handle, "SIZE %d mm,%d mm\r\n", static_cast<int>((width + dotsPerMm - 1) / dotsPerMm),
                   static_cast<int>((height + dotsPerMm - 1) / dotsPerMm));
  if (settings.iPaperType == kPaperContinuous) {
    ZO_AddCommandFmt(handle, "GAP %d mm,%d mm\r\n", 0, 0);
  } else if (settings.iPaperType != kPaperPrinterOwn) {
    // Any other non-zero type is gap paper, as before marks were known.
    const char* command = settings.iPaperType == kPaperBlackMarks ? "BLINE" : "GAP";
    ZO_AddCommandFmt(handle, "%s %s mm,%s mm\r\n", command, Millimetres(settings.iGapLength).c_str(),
                     Millimetres(settings.iGapOffset).c_str());
  }
  if (settings.iLabelCutter > 0 && settings.iLabelCutter < kLabelCutterChoices)
    ZO_AddCommandFmt(handle, "%s\r\n", kLabelCutterCommands[settings.iLabelCutter]);
  ZO_AddCommandFmt(handle, "DIRECTION 0\r\n");
  ZO_AddCommandFmt(handle, "REFERENCE %d,%d\r\n", 0, 0);
  if (settings.iPrintSpeedLabel > 0) ZO_AddCommandFmt(handle, "SPEED %d\r\n", settings.iPrintSpeedLabel);
  if (settings.iPrintDensityLabel > 0) ZO_AddCommandFmt(handle, "DENSITY %d\r\n", settings.iPrintDensityLabel);
  if (settings.iFeedOffset > 0) ZO_AddCommandFmt(handle, "OFFSET %d mm\r\n", settings.iFeedOffset);
  ZO_AddCommandFmt(handle, "CLS\r\n");
}

// PRINT 1,copies: one label set, the copies of it.
void ThermalTsplAddFooter(ZoHandle handle, int copies) { ZO_AddCommandFmt(handle, "PRINT %d,%d\r\n", 1, copies); }

// 1 .. 100 map onto 1 .. 15, rounding up so that any darkness prints darker
// than the printer's own setting would be told.
int ThermalTsplDensity(int darkness) {
  if (darkness <= 0) return 0;
  if (darkness >= 100) return kMaxDensity;
  return (darkness * kMaxDensity + 99) / 100;
}

// The nearest whole inch per second, at most 6.
int ThermalTsplSpeed(int printSpeed) {
  if (printSpeed <= 0) return 0;
  const int inches = (printSpeed + kSpeedUnit / 2) / kSpeedUnit;
  return inches > kMaxSpeed ? kMaxSpeed : inches;
}
