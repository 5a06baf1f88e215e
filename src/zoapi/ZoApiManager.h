// The object behind a ZO_ handle: one pipeline, one command list, a stored
// print-info record and a resolution pair.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "ZoCommandData.h"
#include "ZoWDKAPI.h"
#include "zoapi.h"

// Forwards each call to its pipeline or command list; every intake call first hands the stored
// resolution pair to the pipeline, so SetBitmapDPI must come before the intake it should affect.
class ZoApiManager {
 public:
  ZoApiManager();
  ~ZoApiManager();

  void SetPrintInfo(StZoInfo info);
  // A null pointer changes nothing; otherwise the record is copied but the pipeline is pointed at
  // the caller's record.
  void SetPrintInfoPointer(StZoInfo* info);
  void InitPrintInfo(StZoInfo& out);
  void SetBitmapDPI(int x, int y);
  void SetBMPData(unsigned char* data, unsigned long size, long width, long height, int bitsPerPixel,
                  unsigned char* palette);
  void SetBMPDataShared(unsigned char* data, unsigned long size, long width, long height, int bitsPerPixel);
  void SetBMPDataByPath(const char* path);
  // The record given here is used for this run only; DoPrintBMP and the row calls encode with the
  // stored record.
  void DoAutoGrayBinary(StZoInfo info);
  bool GrayPageGivesSameOutput(const StZoInfo& info);
  ZoOutMatInfo GetOutMatInfo();
  void DoPrintBMP();
  int64_t GetPrintRows(int64_t& first);
  bool IsBlankPrintRow(int64_t row);
  void DoPrintBMPRows(int64_t first, int64_t rows, bool lineFeed);
  void AddCommandFmt(const char* format, va_list args) __attribute__((format(printf, 2, 0)));
  void AddCommandFmt(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void AddCommand(int count, va_list args);
  void AddCommand(int count, ...);
  void AddCommandBytes(const unsigned char* bytes, unsigned long length);
  ZoPrintDatas GetPrintDatas();
  void ClearCommand();
  void AutoGray();
  void DoBinaryOTSU();
  void DoGrayErrorDiffuser(int levels, bool serpentine);
  void DoColorErrorDiffuser(int levels, bool serpentine);
  void DoBMPOffset(float x, float y);
  void SetGamaInfo(int type, float value);
  int64_t SetOutMapData(unsigned char* buffer, unsigned long size, int bitsPerPixel);
  void ZO_SaveMat(int which, const char* path);
  void DoRotate(int angle);

  // Destroyed in reverse order: the command list first, then the pipeline.
  ZoWDKAPI wdkApi;
  ZoCommandData commandData;
  // All zero until SetPrintInfo, SetPrintInfoPointer or InitPrintInfo fills it.
  StZoInfo printInfo{};
  // Both 203 until SetBitmapDPI changes them.
  int32_t dpiY = 203;
  int32_t dpiX = 203;
};
