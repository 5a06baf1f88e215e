// The command list of one page: byte strings in the order they are sent.
#pragma once

#include <cstdarg>
#include <vector>

#include <opencv2/core.hpp>

#include "zoapi.h"

using ZoCommandList = std::vector<std::vector<unsigned char>>;

class ZoCommandData {
 public:
  ZoCommandData();
  ~ZoCommandData();

  void Clear();
  void AddCommand(const std::vector<unsigned char>& bytes);
  void AddCommand(unsigned char* data, unsigned long length);
  // count bytes given as int arguments; the low 8 bits of each are stored.
  // Beware: AddCommand(1, 0) picks the va_list overload (0 is a null pointer).
  void AddCommand(int count, ...);
  void AddCommand(int count, va_list args);
  void AddCommand(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void AddCommand(const char* format, va_list args) __attribute__((format(printf, 2, 0)));
  void AddPrinterInit();
  void AddPrintBitmap(cv::Mat image, StZoInfo info);
  ZoPrintDatas GetPrintDatas();

  ZoCommandList commandList;
};
