// Page conversion for the filter: the printing core with standard output as
// its sink and standard error for its one error line.
#include "page.h"

#include <cstdio>
#include <string>

#include "command_family.h"
#include "output.h"
#include "rasterformat.h"
#include "thermal_core.h"

namespace {

// Dots per millimetre of the 203-dpi print heads: these callers name no resolution.
constexpr int kDotsPerMillimetre203 = 8;

}  // namespace

// Converts the page through the core, writing to standard output.
extern "C" int SendOnePage_RGB_CV(char* data, unsigned long size, cups_page_header2_t header, OEMDEV settings) {
  ThermalSink sink = ThermalStdoutSink();
  std::string error;
  const ThermalPageDesc page = PageDescFromHeader(&header);
  if (ThermalConvertPage(page, reinterpret_cast<unsigned char*>(data), size, settings, &sink, &error) == 0) return 0;
  fprintf(stderr, "ERROR: %s\n", error.c_str());
  return -1;
}

// Standard mode's page writer with standard output as the sink.
extern "C" void SendPageOnePos(ZoHandle handle, int copies, StZoInfo info, cups_page_header2_t header,
                               OEMDEV settings) {
  (void)header;
  ThermalSink sink = ThermalStdoutSink();
  ThermalSendStandardPage(handle, copies, info, settings, &sink);
}

extern "C" void SendHeaderTSPL(ZoHandle handle, long width, long height, OEMDEV settings) {
  if (ThermalFamilyOf(&settings) == THERMAL_FAMILY_TSPL)
    ThermalTsplAddHeader(handle, width, height, kDotsPerMillimetre203, settings);
}

extern "C" void SendFooterTSPL(ZoHandle handle, int copies, OEMDEV settings) {
  if (ThermalFamilyOf(&settings) == THERMAL_FAMILY_TSPL) ThermalTsplAddFooter(handle, copies);
}

extern "C" void SendHeaderPAGE(ZoHandle handle, long width, long height, OEMDEV settings) {
  if (ThermalFamilyOf(&settings) == THERMAL_FAMILY_PAGE_MODE) ThermalPageModeAddHeader(handle, width, height, settings);
}

extern "C" void SendFooterPAGE(ZoHandle handle, int copies, OEMDEV settings) {
  if (ThermalFamilyOf(&settings) == THERMAL_FAMILY_PAGE_MODE)
    ThermalPageModeAddFooter(handle, copies, kDotsPerMillimetre203, settings);
}

extern "C" void OEMDEVToZoInfo(StZoInfo* info, OEMDEV settings) { ThermalZoInfoFromSettings(info, settings); }

// Dumps every field as a name=value line to the debug text channel.
extern "C" void DebugMessageZoInfo(StZoInfo info) {
  MyWriteDebug(
      "commandType=%d\nimageType=%d\nerrorDiffuser=%d\nerrorDiffuserColor=%d\nend1B2A=%d\n"
      "lineHeight1D76=%d\nlineHeightTSPL=%d\nprintEndBlank=%d\ndwImageSelected=%d\ndwGrayValue=%d\n"
      "bMirror=%d\nbNegative=%d\nen_bayerType=%d\nen_GrayType=%d\niAddLight=%d\niAddColor_R=%d\n"
      "iAddColor_G=%d\niAddColor_B=%d\niAddContrast=%d\niDoGama=%d\ndwPaperDirection=%d\n"
      "dwDirection=%d\ndmOffsetHorizonal=%f\ndmOffsetVertical=%f\nbGrayMin=%d\nprintStartBlank=%d\n"
      "fDoLaplacian=%f\niDoCutEmptyTop=%d\niDoCutEmptyBottom=%d\ncutLenTop=%d\ncutLenBottom=%d\n",
      info.commandType, info.imageType, info.errorDiffuser, info.errorDiffuserColor, info.end1B2A, info.lineHeight1D76,
      info.lineHeightTSPL, info.printEndBlank, info.dwImageSelected, info.dwGrayValue, info.bMirror, info.bNegative,
      info.en_bayerType, info.en_GrayType, info.iAddLight, info.iAddColor_R, info.iAddColor_G, info.iAddColor_B,
      info.iAddContrast, info.iDoGama, info.dwPaperDirection, info.dwDirection,
      static_cast<double>(info.dmOffsetHorizonal), static_cast<double>(info.dmOffsetVertical), info.bGrayMin,
      info.printStartBlank, static_cast<double>(info.fDoLaplacian), info.iDoCutEmptyTop, info.iDoCutEmptyBottom,
      info.cutLenTop, info.cutLenBottom);
}
