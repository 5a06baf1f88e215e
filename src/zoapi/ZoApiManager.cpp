// The object behind a ZO_ handle.
#include "ZoApiManager.h"

// Creates a manager with an all-zero stored record and 203 x 203 dpi.
ZoApiManager::ZoApiManager() = default;

// Releases the command list, then the pipeline (reverse member order).
ZoApiManager::~ZoApiManager() = default;

// Stores a copy of the record and lets the pipeline write its outputs into that copy.
void ZoApiManager::SetPrintInfo(StZoInfo info) {
  printInfo = info;
  wdkApi.SetStZoInfo(&printInfo);
}

// Stores a copy of the caller's record; the pipeline writes its outputs into the caller's record.
void ZoApiManager::SetPrintInfoPointer(StZoInfo* info) {
  if (!info) return;
  printInfo = *info;
  wdkApi.SetStZoInfo(info);
}

// Writes the library defaults into the stored record and copies the whole record out.
void ZoApiManager::InitPrintInfo(StZoInfo& out) {
  printInfo.commandType = 2;
  printInfo.imageType = ZO_IMAGE_ESC_STAR;
  printInfo.errorDiffuser = 5;
  printInfo.end1B2A = 1;
  printInfo.lineHeight1D76 = 24;
  printInfo.dwImageSelected = ZO_HALFTONE_THRESHOLD;
  printInfo.bGrayMin = 1;
  printInfo.printStartBlank = 1;
  printInfo.bMirror = 0;
  printInfo.bNegative = 0;
  printInfo.iAddLight = 0;
  printInfo.iAddColor_R = 0;
  printInfo.iAddColor_G = 0;
  printInfo.iAddColor_B = 0;
  printInfo.iAddContrast = 0;
  printInfo.dwDirection = 0;
  printInfo.dmOffsetHorizonal = 0.0f;
  printInfo.dmOffsetVertical = 0.0f;
  printInfo.fDoLaplacian = 0.0f;
  printInfo.iDoCutEmptyTop = 0;
  printInfo.cutLenTop = 0;
  printInfo.cutLenBottom = 0;
  out = printInfo;
}

// Remembers the resolution pair; it reaches the pipeline with the next intake.
void ZoApiManager::SetBitmapDPI(int x, int y) {
  dpiX = x;
  dpiY = y;
}

// Hands the resolution pair and the page pixels to the pipeline.
void ZoApiManager::SetBMPData(unsigned char* data, unsigned long size, long width, long height, int bitsPerPixel,
                              unsigned char* palette) {
  wdkApi.SetBitmapDPI(dpiX, dpiY);
  wdkApi.SetBMPData(data, size, width, height, bitsPerPixel, palette);
}

// Hands the resolution pair and the page pixels, which the caller keeps, to the pipeline.
void ZoApiManager::SetBMPDataShared(unsigned char* data, unsigned long size, long width, long height,
                                    int bitsPerPixel) {
  wdkApi.SetBitmapDPI(dpiX, dpiY);
  wdkApi.SetBMPDataShared(data, size, width, height, bitsPerPixel);
}

// Hands the resolution pair to the pipeline and loads a 24-bit BMP file.
void ZoApiManager::SetBMPDataByPath(const char* path) {
  wdkApi.SetBitmapDPI(dpiX, dpiY);
  wdkApi.SetBMPDataByPath(path);
}

// Runs the processing pipeline with this record for this one call.
void ZoApiManager::DoAutoGrayBinary(StZoInfo info) { wdkApi.DoAutoGray(info); }

// Asks at the resolution pair the next intake will use.
bool ZoApiManager::GrayPageGivesSameOutput(const StZoInfo& info) {
  wdkApi.SetBitmapDPI(dpiX, dpiY);
  return wdkApi.GrayPageGivesSameOutput(info);
}

// Reports the sizes of the pipeline's images.
ZoOutMatInfo ZoApiManager::GetOutMatInfo() { return wdkApi.GetOutMatInfo(); }

// Appends the raster commands of the output image, encoded by the stored record.
void ZoApiManager::DoPrintBMP() {
  cv::Mat out = wdkApi.GetOutMat();
  commandData.AddPrintBitmap(out, printInfo);
}

// The rows of the output image DoPrintBMP would encode with the stored record.
int64_t ZoApiManager::GetPrintRows(int64_t& first) {
  return ZoCommandData::PrintedRows(wdkApi.GetOutMat(), printInfo, first);
}

// Whether a row of the output image prints no dot with the stored record's encoder.
bool ZoApiManager::IsBlankPrintRow(int64_t row) {
  return ZoCommandData::IsBlankPrintRow(wdkApi.GetOutMat(), printInfo, row);
}

// Appends the raster commands of a range of output rows, encoded by the stored record.
void ZoApiManager::DoPrintBMPRows(int64_t first, int64_t rows, bool lineFeed) {
  commandData.AddPrintBitmapRows(wdkApi.GetOutMat(), printInfo, first, rows, lineFeed);
}

// Appends one formatted text command.
void ZoApiManager::AddCommandFmt(const char* format, va_list args) { commandData.AddCommand(format, args); }

// Appends one formatted text command.
void ZoApiManager::AddCommandFmt(const char* format, ...) {
  va_list args;
  va_start(args, format);
  commandData.AddCommand(format, args);
  va_end(args);
}

// Appends one command of count bytes.
void ZoApiManager::AddCommand(int count, va_list args) { commandData.AddCommand(count, args); }

// Appends one command of count bytes.
void ZoApiManager::AddCommand(int count, ...) {
  va_list args;
  va_start(args, count);
  commandData.AddCommand(count, args);
  va_end(args);
}

// Appends one command of exactly length bytes.
void ZoApiManager::AddCommandBytes(const unsigned char* bytes, unsigned long length) {
  commandData.AddCommand(bytes, length);
}

// Copies the command list out as malloc'd blocks.
ZoPrintDatas ZoApiManager::GetPrintDatas() { return commandData.GetPrintDatas(); }

// Empties the command list.
void ZoApiManager::ClearCommand() { commandData.Clear(); }

// Converts the output image to gray with the standard weights.
void ZoApiManager::AutoGray() { wdkApi.AutoGray(zoapi::ZoGrayMethodStandard, 0.299, 0.587, 0.114); }

// Binarises the output image by Otsu's threshold.
void ZoApiManager::DoBinaryOTSU() { wdkApi.DoBinaryOTSU(); }

// Diffuses the output image to gray levels.
void ZoApiManager::DoGrayErrorDiffuser(int levels, bool serpentine) { wdkApi.DoGrayErrorDiffuser(levels, serpentine); }

// Diffuses each colour channel of the output image.
void ZoApiManager::DoColorErrorDiffuser(int levels, bool serpentine) {
  wdkApi.DoColorErrorDiffuser(levels, serpentine);
}

// Shifts the output image by millimetre offsets.
void ZoApiManager::DoBMPOffset(float x, float y) { wdkApi.DoBMPOffset(x, y); }

// Sets the gamma method and value of the pipeline.
void ZoApiManager::SetGamaInfo(int type, float value) { wdkApi.SetGamaInfo(type, value); }

// Copies the output image into the caller's buffer as 24- or 32-bit rows.
int64_t ZoApiManager::SetOutMapData(unsigned char* buffer, unsigned long size, int bitsPerPixel) {
  return wdkApi.SetOutMapData(buffer, size, bitsPerPixel);
}

// Saves the source (0) or output (1) image as a BMP file.
void ZoApiManager::ZO_SaveMat(int which, const char* path) { wdkApi.SaveMat(which, path); }

// Turns the output image by a quarter, half or three-quarter turn.
void ZoApiManager::DoRotate(int angle) { wdkApi.DoRotate(angle); }
