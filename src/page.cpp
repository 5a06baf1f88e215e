// Page conversion: one raster page through the image library into the
// printer commands of the chosen command family.
#include "page.h"

#include <cstdio>
#include <exception>
#include <new>
#include <string>

#include "output.h"
#include "rasterformat.h"
#include "zoapi.h"

namespace {

// Copies per page-mode print command: the copy count is one byte.
constexpr int kMaxPageModeCopies = 255;

// Writes the 600 zero bytes that precede every page's data.
void WritePageZero() {
  for (int i = 0; i < 30; i++) MyWrite(gbCMDPageZero, sizeof(gbCMDPageZero));
}

// Writes every entry of a flattened command list, skipping entries without data.
void WriteDatas(const ZoPrintDatas& datas) {
  if (!datas.entries) return;
  for (uint64_t i = 0; i < datas.count; i++)
    if (datas.entries[i].data) MyWrite(datas.entries[i].data, datas.entries[i].length);
}

// Builds the command list of a TSPL or page-mode page with `footerCopies` in its copy command.
ZoPrintDatas BuildPageCommands(ZoHandle handle, long width, long height, int footerCopies, const OEMDEV& settings) {
  ZO_ClearPrintDatas(handle);
  SendHeaderTSPL(handle, width, height, settings);
  SendHeaderPAGE(handle, width, height, settings);
  ZO_DoPrintBMP(handle);
  SendFooterTSPL(handle, footerCopies, settings);
  SendFooterPAGE(handle, footerCopies, settings);
  return ZO_GetPrintDatas(handle);
}

// Page mode on gap paper: one command list per chunk of at most 255 copies.
void SendPageModeGapCopies(ZoHandle handle, long width, long height, int copies, const OEMDEV& settings) {
  const int fullChunks = copies / kMaxPageModeCopies;
  const int rest = copies % kMaxPageModeCopies;
  ZoPrintDatas full{nullptr, 0}, last{nullptr, 0};
  if (fullChunks > 0) full = BuildPageCommands(handle, width, height, kMaxPageModeCopies, settings);
  if (rest > 0) last = BuildPageCommands(handle, width, height, rest, settings);

  WritePageZero();
  for (int i = 0; i < fullChunks; i++) WriteDatas(full);
  WriteDatas(last);
  ZO_FreePrintDatas(&full);
  ZO_FreePrintDatas(&last);
}

// Writes the page in TSPL or page mode; the copies are carried by the commands
// where the family has a copy command, else the list is written once per copy.
void SendPageWithHeaders(ZoHandle handle, StZoInfo info, long width, long height, int copies, const OEMDEV& settings) {
  StZoInfo page = info;
  page.iDoCutEmptyTop = 0;
  page.iDoCutEmptyBottom = 1;
  page.imageType = settings.iCommandMode != 0 ? 4 : 0;
  ZO_SetPrintInfoPointer(handle, &page);
  DebugMessageZoInfo(page);

  if (settings.iCommandMode == 0 && settings.iPaperType != 0) {
    SendPageModeGapCopies(handle, width, height, copies, settings);
    return;
  }

  // TSPL prints its copies with one PRINT command; the other families repeat the list.
  const bool tspl = settings.iCommandMode == 1;
  ZoPrintDatas result = BuildPageCommands(handle, width, height, copies, settings);
  WritePageZero();
  for (int i = 0; i < (tspl ? 1 : copies); i++) WriteDatas(result);
  ZO_FreePrintDatas(&result);
}

// The text on one line: OpenCV's messages end in a line break, and a
// message to the print system is a single line.
std::string OneLine(const char* text) {
  std::string line = text ? text : "";
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

// Adds a feed of `dots` rows as ESC J commands of at most 255 rows each.
void AddFeedCommands(ZoHandle handle, int dots) {
  while (dots > 0) {
    int chunk = dots > 255 ? 255 : dots;
    ZO_AddCommand(handle, 3, 0x1B, 0x4A, chunk);
    dots -= chunk;
  }
}

}  // namespace

extern "C" void OEMDEVToZoInfo(StZoInfo* info, OEMDEV settings) {
  if (!info) return;
  info->commandType = settings.iPrintCommand;
  info->imageType = settings.iPrintImageType;
  info->dwImageSelected = settings.dwImageSelected;
  info->iAddLight = settings.iAddLight;
  info->iAddColor_R = settings.iAddColor_R;
  info->iAddColor_G = settings.iAddColor_G;
  info->iAddColor_B = settings.iAddColor_B;
  info->iAddContrast = settings.iAddContrast;
  info->bMirror = settings.iMirrorPrint;
  info->bNegative = settings.bNegative;
  info->dwDirection = settings.iOrientation180;
  info->dmOffsetHorizonal = static_cast<float>(settings.iOffsetX);
  info->dmOffsetVertical = static_cast<float>(settings.iOffsetY);
  info->printStartBlank = settings.iPrintBlankPage;
  info->printEndBlank = settings.iPrintBlankEnd;
  info->fDoLaplacian = settings.fDoLaplacian;
}

extern "C" void SendHeaderTSPL(ZoHandle handle, long width, long height, OEMDEV settings) {
  if (settings.iCommandMode != 1) return;
  ZO_AddCommandFmt(handle, "SIZE %d mm,%d mm\r\n", static_cast<int>((width + 7) / 8),
                   static_cast<int>((height + 7) / 8));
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

extern "C" void SendFooterTSPL(ZoHandle handle, int copies, OEMDEV settings) {
  if (settings.iCommandMode != 1) return;
  ZO_AddCommandFmt(handle, "PRINT %d,%d\r\n", 1, copies);
}

extern "C" void SendHeaderPAGE(ZoHandle handle, long width, long height, OEMDEV settings) {
  if (settings.iCommandMode != 0) return;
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

extern "C" void SendFooterPAGE(ZoHandle handle, int copies, OEMDEV settings) {
  if (settings.iCommandMode != 0) return;
  if (settings.iPaperType != 0) {
    ZO_AddCommand(handle, 4, 0x1F, 0x55, 0x38, copies & 0xFF);
    ZO_AddCommand(handle, 1, 0x0C);
  } else if (settings.iFeedOffset > 0) {
    AddFeedCommands(handle, settings.iFeedOffset * 8);
  }
  ZO_AddCommand(handle, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
}

extern "C" void SendPageOnePos(ZoHandle handle, int copies, StZoInfo info, cups_page_header2_t header,
                               OEMDEV settings) {
  (void)header;
  StZoInfo record = info;
  record.imageType = settings.iPrintSpeedReceipt != 0 ? 1 : 0;
  record.iDoCutEmptyBottom = 1;
  ZO_SetPrintInfoPointer(handle, &record);
  ZO_DoPrintBMP(handle);
  ZoPrintDatas result = ZO_GetPrintDatas(handle);

  WritePageZero();
  if (!result.entries) return;
  for (int copy = 1; copy <= copies; copy++) {
    if (settings.iPrintBlankPage == 1) FeedPaperDot(record.cutLenTop);
    WriteDatas(result);
    if (settings.iPrintBlankEnd == 1) FeedPaperDot(record.cutLenBottom);
  }
  ZO_FreePrintDatas(&result);
}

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

extern "C" int SendOnePage_RGB_CV(char* data, unsigned long size, cups_page_header2_t header, OEMDEV settings) {
  if (!data || size == 0) return 0;
  const int copies = header.NumCopies < 2 ? 1 : static_cast<int>(header.NumCopies);

  LibraryPage page;
  if (!PrepareLibraryPage(header, reinterpret_cast<unsigned char*>(data), size, page)) {
    fputs("ERROR: Unsupported raster page format.\n", stderr);
    return -1;
  }

  ZoHandle handle = nullptr;
  try {
    handle = ZO_CreateObj();
    StZoInfo info = ZO_InitPrintInfo(handle);
    OEMDEVToZoInfo(&info, settings);
    Zo_SetBitmapDPI(handle, static_cast<int>(header.HWResolution[0]), static_cast<int>(header.HWResolution[1]));
    ZO_SetBMPData(handle, page.data, page.size, header.cupsWidth, header.cupsHeight, page.bitsPerPixel, nullptr);
    ZO_DoAutoGrayBinary(handle, info);
    ZoOutMatInfo out = ZO_GetOutMatInfo(handle);

    char reason[256];
    if (!ProcessedPageFitsCommand(static_cast<uint64_t>(out.lOutWidth), static_cast<uint64_t>(out.lOutHeight),
                                  &settings, reason, sizeof(reason))) {
      fprintf(stderr, "ERROR: %s\n", reason);
      ZO_DestroyObj(handle);
      return -1;
    }
    if (settings.iCommandMode == 2)
      SendPageOnePos(handle, copies, info, header, settings);
    else
      SendPageWithHeaders(handle, info, out.lOutWidth, out.lOutHeight, copies, settings);
  } catch (const std::exception& e) {
    fprintf(stderr, "ERROR: Unable to convert the page: %s\n", OneLine(e.what()).c_str());
    ZO_DestroyObj(handle);
    return -1;
  }
  ZO_DestroyObj(handle);
  return 0;
}
