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
  void AddCommand(const unsigned char* data, unsigned long length);
  // count bytes given as int arguments; the low 8 bits of each are stored.
  // Beware: AddCommand(1, 0) picks the va_list overload (0 is a null pointer).
  void AddCommand(int count, ...);
  void AddCommand(int count, va_list args);
  void AddCommand(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void AddCommand(const char* format, va_list args) __attribute__((format(printf, 2, 0)));
  void AddPrinterInit();
  void AddPrintBitmap(cv::Mat image, StZoInfo info);
  // The rows of image that AddPrintBitmap encodes with info, once the blank
  // edges are trimmed as info asks: the first of them in first, their count
  // returned (0 when nothing would print).
  static int64_t PrintedRows(const cv::Mat& image, const StZoInfo& info, int64_t& first);
  // Whether row y of image holds no dot for the encoder info selects.
  static bool IsBlankPrintRow(const cv::Mat& image, const StZoInfo& info, int64_t y);
  // Appends the commands of rows first .. first + rows - 1 of image, encoded
  // as AddPrintBitmap encodes a page but untrimmed: one piece of a page sent
  // in pieces. GS v 0 ends with its line feed only when lineFeed is set (the
  // last piece). TSPL bands carry their own position on the label, so a TSPL
  // record appends nothing.
  void AddPrintBitmapRows(cv::Mat image, StZoInfo info, int64_t first, int64_t rows, bool lineFeed);
  ZoPrintDatas GetPrintDatas();

  ZoCommandList commandList;

 private:
  // Appends the commands of page with the encoder info selects: a TSPL
  // bitmap at label row labelRow, GS v 0 with its closing line feed only
  // when lineFeed is set.
  void AddEncoded(const cv::Mat& page, const StZoInfo& info, int labelRow, bool lineFeed);
};
