// Raster command encoders (GS v 0, ESC *, ESC K, TSPL BITMAP) and blank-row trimming.
#pragma once

#include <opencv2/core.hpp>

#include "ZoCommandData.h"

class ZoBitmapCommandBase {
 public:
  ZoBitmapCommandBase();
  ~ZoBitmapCommandBase();

  static bool PrintCommand_1D76(cv::Mat image, int bandHeight, ZoCommandList& commands);
  // The GS v 0 bands of PrintCommand_1D76 without its closing line feed, for a
  // page sent in pieces.
  static bool PrintCommand_1D76Bands(cv::Mat image, int bandHeight, ZoCommandList& commands);
  static bool PrintCommand_1B2A(cv::Mat image, int endMode, ZoCommandList& commands);
  static bool PrintCommand_1B4B(cv::Mat image, bool alternate, ZoCommandList& commands);
  static bool PrintCommand_TSPL(cv::Mat image, int bandHeight, ZoCommandList& commands);
  // The same with the image's first row at label row firstRow.
  static bool PrintCommand_TSPL(cv::Mat image, int bandHeight, int firstRow, ZoCommandList& commands);

  static cv::Mat CutTopBlank(cv::Mat image, int& removedRows, int whiteLevel);
  static cv::Mat CutBottomBlank(cv::Mat image, int& removedRows, int whiteLevel);
  // The number of rows CutTopBlank (fromBottom false) or CutBottomBlank would
  // remove, without copying anything.
  static int CountBlankEdge(const cv::Mat& image, int whiteLevel, bool fromBottom);
  // Whether row y of an encodable image holds no dot: for GS v 0 and TSPL
  // (rowCommand true) or for ESC * and ESC K, whose dot levels differ. False
  // for a row outside the image or an image the encoders refuse.
  static bool IsWhiteRow(const cv::Mat& image, int64_t y, bool rowCommand);
};
