// The C interface: each function with a handle checks it and forwards one
// call to the manager; ZO_FreePrintDatas and ZO_DotsPerMillimetre need none.
#include "zoapi.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ZoApiManager.h"

namespace {

// The manager behind a handle.
inline ZoApiManager* Manager(ZoHandle h) { return static_cast<ZoApiManager*>(h); }

}  // namespace

extern "C" {

// `new` throws std::bad_alloc instead of returning NULL, so the handle handed back is never NULL.
ZoHandle ZO_CreateObj(void) { return new ZoApiManager(); }

// Deleting a null pointer does nothing, which is why a NULL handle needs no check here; the
// manager's destructor releases both images.
void ZO_DestroyObj(ZoHandle h) { delete Manager(h); }

void ZO_SetPrintInfo(ZoHandle h, StZoInfo info) {
  if (h) Manager(h)->SetPrintInfo(info);
}

void ZO_SetPrintInfoPointer(ZoHandle h, StZoInfo* info) {
  if (h) Manager(h)->SetPrintInfoPointer(info);
}

StZoInfo ZO_InitPrintInfo(ZoHandle h) {
  // Value-initialised, so a NULL handle gets an all-zero record back.
  StZoInfo info{};
  if (h) Manager(h)->InitPrintInfo(info);
  return info;
}

void Zo_SetBitmapDPI(ZoHandle h, int x, int y) {
  if (h) Manager(h)->SetBitmapDPI(x, y);
}

void ZO_SetBMPData(ZoHandle h, unsigned char* data, unsigned long size, long width, long height, int bitsPerPixel,
                   unsigned char* palette) {
  if (h) Manager(h)->SetBMPData(data, size, width, height, bitsPerPixel, palette);
}

void ZO_SetBMPDataShared(ZoHandle h, unsigned char* data, unsigned long size, long width, long height,
                         int bitsPerPixel) {
  if (h) Manager(h)->SetBMPDataShared(data, size, width, height, bitsPerPixel);
}

void ZO_DoAutoGrayBinary(ZoHandle h, StZoInfo info) {
  if (h) Manager(h)->DoAutoGrayBinary(info);
}

int ZO_GrayPageGivesSameOutput(ZoHandle h, StZoInfo info) {
  // The && short-circuits, so a NULL handle never reaches the manager and yields 0.
  return h && Manager(h)->GrayPageGivesSameOutput(info) ? 1 : 0;
}

long ZO_GetOutGray(ZoHandle h, unsigned char* buffer, unsigned long size) {
  if (!h || !buffer) return 0;
  try {
    // GetOutMat may have to build a pending output from a shared intake; that can throw
    // cv::Exception, which the catch below turns into 0.
    const cv::Mat out = Manager(h)->wdkApi.GetOutMat();
    // The size test divides instead of multiplying cols by rows, so it cannot overflow; cols is
    // non-zero because the image is not empty. With 100 columns and 50 rows, size 4999 gives 49 <
    // 50 and the call returns 0.
    if (out.empty() || out.type() != CV_8UC1 ||
        size / static_cast<unsigned long>(out.cols) < static_cast<unsigned long>(out.rows))
      return 0;
    // The copy goes row by row because a Mat row may be padded past its width; the buffer gets
    // rows of exactly cols bytes.
    for (int y = 0; y < out.rows; ++y)
      std::memcpy(buffer + static_cast<size_t>(y) * out.cols, out.ptr<unsigned char>(y), static_cast<size_t>(out.cols));
    return static_cast<long>(out.total());
  } catch (const cv::Exception&) {
    return 0;  // the pending output could not be made
  }
}

ZoOutMatInfo ZO_GetOutMatInfo(ZoHandle h) {
  if (!h) return ZoOutMatInfo{};
  return Manager(h)->GetOutMatInfo();
}

void ZO_DoPrintBMP(ZoHandle h) {
  if (h) Manager(h)->DoPrintBMP();
}

int64_t ZO_GetPrintRows(ZoHandle h, int64_t* first) {
  // top starts at 0 and is written even for a NULL handle, so *first is always defined when first
  // is given.
  int64_t top = 0;
  const int64_t rows = h ? Manager(h)->GetPrintRows(top) : 0;
  if (first) *first = top;
  return rows;
}

int ZO_IsBlankPrintRow(ZoHandle h, int64_t row) { return h && Manager(h)->IsBlankPrintRow(row) ? 1 : 0; }

void ZO_DoPrintBMPRows(ZoHandle h, int64_t first, int64_t rows, int lineFeed) {
  if (h) Manager(h)->DoPrintBMPRows(first, rows, lineFeed != 0);
}

void ZO_AddCommandFmt(ZoHandle h, const char* format, ...) {
  if (!h) return;
  va_list args;
  // va_start must be paired with the va_end below on every path that reaches it; the NULL check
  // returns before va_start, so no list is left open.
  va_start(args, format);
  Manager(h)->AddCommandFmt(format, args);
  va_end(args);
}

void ZO_AddCommand(ZoHandle h, int count, ...) {
  if (!h) return;
  va_list args;
  va_start(args, count);
  Manager(h)->AddCommand(count, args);
  va_end(args);
}

void ZO_AddCommandBytes(ZoHandle h, const unsigned char* bytes, unsigned long length) {
  if (h) Manager(h)->AddCommandBytes(bytes, length);
}

ZoPrintDatas ZO_GetPrintDatas(ZoHandle h) {
  if (!h) return ZoPrintDatas{nullptr, 0};
  return Manager(h)->GetPrintDatas();
}

void ZO_ClearPrintDatas(ZoHandle h) {
  if (h) Manager(h)->ClearCommand();
}

void ZO_FreePrintDatas(ZoPrintDatas* datas) {
  if (!datas || !datas->entries) return;
  for (uint64_t i = 0; i < datas->count; i++) {
    // free(NULL) does nothing, so blocks left NULL by a failed or empty copy need no special case.
    free(datas->entries[i].data);
    datas->entries[i].data = nullptr;
  }
  free(datas->entries);
  // count is kept, but entries now being NULL makes a second call return at the guard above.
  datas->entries = nullptr;
}

void ZO_AutoGray(ZoHandle h) {
  if (h) Manager(h)->AutoGray();
}

void ZO_DoBinaryOTSU(ZoHandle h) {
  if (h) Manager(h)->DoBinaryOTSU();
}

void ZO_DoGrayErrorDiffuser(ZoHandle h, int levels, int serpentine) {
  if (h) Manager(h)->DoGrayErrorDiffuser(levels, serpentine != 0);
}

void ZO_DoColorErrorDiffuser(ZoHandle h, int levels, int serpentine) {
  if (h) Manager(h)->DoColorErrorDiffuser(levels, serpentine != 0);
}

void ZO_DoBMPOffset(ZoHandle h, float x, float y) {
  if (h) Manager(h)->DoBMPOffset(x, y);
}

void ZO_SetGamaInfo(ZoHandle h, int type, float value) {
  if (h) Manager(h)->SetGamaInfo(type, value);
}

long ZO_SetOutMapData(ZoHandle h, unsigned char* buffer, unsigned long size, int bitsPerPixel) {
  if (!h) return 0;
  return static_cast<long>(Manager(h)->SetOutMapData(buffer, size, bitsPerPixel));
}

void ZO_SaveMat(ZoHandle h, int which, const char* path) {
  if (h) Manager(h)->ZO_SaveMat(which, path);
}

// The nearest whole number, held to 1 .. INT_MAX so that no resolution makes
// a zero divisor or an int that does not hold the result.
int ZO_DotsPerMillimetre(long dpi) {
  // This is the value 203 dpi gives, the default resolution.
  if (dpi <= 0) return 8;
  // Rounds to the nearest dot: 203 / 25.4 = 7.99 gives 8, and 300 / 25.4 = 11.81 gives 12.
  const long dots = std::lround(static_cast<double>(dpi) / 25.4);
  // Low resolutions round to 0 (12 dpi gives 0.47), and 0 would be a zero divisor, so they are
  // raised to 1.
  if (dots < 1) return 1;
  // The clamp matters where long is wider than int.
  return dots > INT_MAX ? INT_MAX : static_cast<int>(dots);
}

}  // extern "C"
