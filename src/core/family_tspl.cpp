// TSPL label printers: every page is a label with its size, gap, speed and
// density, the picture as BITMAP commands, and one PRINT that carries the
// copies. Also the bare bitmap family (command modes other than 0 to 2):
// the BITMAP commands alone, once per copy.
#include "command_family.h"
#include "page_commands.h"

namespace {

// The encoder of both families: TSPL BITMAP.
constexpr int kTsplBitmapImage = 4;

// Dots per millimetre of the 203-dpi print heads, for callers that name no resolution.
constexpr int kDotsPerMillimetre203 = 8;

// Adds the label set-up: size rounded up to whole millimetres of dotsPerMm dots
// (the printer's own millimetres), gap, direction, reference, speed and density
// when set, and the buffer clear.
void AddTsplHeader(ZoHandle handle, long width, long height, int dotsPerMm, const OEMDEV& settings) {
  ZO_AddCommandFmt(handle, "SIZE %d mm,%d mm\r\n", static_cast<int>((width + dotsPerMm - 1) / dotsPerMm),
                   static_cast<int>((height + dotsPerMm - 1) / dotsPerMm));
  if (settings.iPaperType != 0)
    ZO_AddCommandFmt(handle, "GAP %.0f mm,%.0f mm\r\n", 2.0, 2.0);
  else
    ZO_AddCommandFmt(handle, "GAP %d mm,%d mm\r\n", 0, 0);
  ZO_AddCommandFmt(handle, "DIRECTION 0\r\n");
  ZO_AddCommandFmt(handle, "REFERENCE %d,%d\r\n", 0, 0);
  if (settings.iPrintSpeedLabel > 0) ZO_AddCommandFmt(handle, "SPEED %d\r\n", settings.iPrintSpeedLabel);
  if (settings.iPrintDensityLabel > 0) ZO_AddCommandFmt(handle, "DENSITY %d\r\n", settings.iPrintDensityLabel);
  if (settings.iFeedOffset > 0) ZO_AddCommandFmt(handle, "OFFSET %d mm\r\n", settings.iFeedOffset);
  ZO_AddCommandFmt(handle, "CLS\r\n");
}

// Adds the print command with the copy count.
void AddTsplFooter(ZoHandle handle, int copies) { ZO_AddCommandFmt(handle, "PRINT %d,%d\r\n", 1, copies); }

// A label: set-up, picture and PRINT with the copies, written once.
int WriteTsplPage(ZoHandle handle, const StZoInfo& info, long width, long height, int dotsPerMm, int copies,
                  const OEMDEV& settings, ThermalSink* sink) {
  StZoInfo record = ThermalPageRecord(info, kTsplBitmapImage);
  ZO_SetPrintInfoPointer(handle, &record);
  DebugMessageZoInfo(record);

  ZO_ClearPrintDatas(handle);
  AddTsplHeader(handle, width, height, dotsPerMm, settings);
  ZO_DoPrintBMP(handle);
  AddTsplFooter(handle, copies);
  ThermalOwnedDatas datas(ZO_GetPrintDatas(handle));
  if (!datas.complete()) return -1;
  ThermalWritePageZero(sink);
  ThermalWriteDatas(datas.get(), sink);
  return 0;
}

// The BITMAP commands alone, once per copy: nothing else in the list repeats them.
int WriteBitmapOnlyPage(ZoHandle handle, const StZoInfo& info, long, long, int, int copies, const OEMDEV&,
                        ThermalSink* sink) {
  StZoInfo record = ThermalPageRecord(info, kTsplBitmapImage);
  ZO_SetPrintInfoPointer(handle, &record);
  DebugMessageZoInfo(record);

  ZO_ClearPrintDatas(handle);
  ZO_DoPrintBMP(handle);
  ThermalOwnedDatas datas(ZO_GetPrintDatas(handle));
  if (!datas.complete()) return -1;
  ThermalWritePageZero(sink);
  for (int i = 0; i < copies; i++) ThermalWriteDatas(datas.get(), sink);
  return 0;
}

}  // namespace

const ThermalFamily kTsplFamily = {
    "TSPL", ThermalNoStep, ThermalNoStep, ThermalNoStep, ThermalNoStep, WriteTsplPage, ThermalAnyPageFits,
};

const ThermalFamily kBitmapOnlyFamily = {
    "bitmap only", ThermalNoStep, ThermalNoStep, ThermalNoStep, ThermalNoStep, WriteBitmapOnlyPage, ThermalAnyPageFits,
};

extern "C" void SendHeaderTSPL(ZoHandle handle, long width, long height, OEMDEV settings) {
  if (ThermalFamilyOf(&settings) == THERMAL_FAMILY_TSPL)
    AddTsplHeader(handle, width, height, kDotsPerMillimetre203, settings);
}

extern "C" void SendFooterTSPL(ZoHandle handle, int copies, OEMDEV settings) {
  if (ThermalFamilyOf(&settings) == THERMAL_FAMILY_TSPL) AddTsplFooter(handle, copies);
}
