// Raster command encoders (GS v 0, ESC *, ESC K, TSPL BITMAP) and blank-row trimming.
#pragma once

#include <opencv2/core.hpp>

#include "ZoCommandData.h"

class ZoBitmapCommandBase {
 public:
  ZoBitmapCommandBase();
  ~ZoBitmapCommandBase();

  static bool PrintCommand_1D76(cv::Mat image, int bandHeight, ZoCommandList& commands);
  static bool PrintCommand_1B2A(cv::Mat image, int endMode, ZoCommandList& commands);
  static bool PrintCommand_1B4B(cv::Mat image, bool alternate, ZoCommandList& commands);
  static bool PrintCommand_TSPL(cv::Mat image, int bandHeight, ZoCommandList& commands);
  // The same with the image's first row at label row firstRow.
  static bool PrintCommand_TSPL(cv::Mat image, int bandHeight, int firstRow, ZoCommandList& commands);

  static cv::Mat CutTopBlank(cv::Mat image, int& removedRows, int whiteLevel);
  static cv::Mat CutBottomBlank(cv::Mat image, int& removedRows, int whiteLevel);
};
