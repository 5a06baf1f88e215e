// Reference printer streams of binary pictures.
#include "reference_streams.h"

#include <algorithm>

#include "capture.h"

namespace thermaltest {

namespace {

// The zeros page mode writes after its set-up and after each page.
const std::string kTenZeros(10, '\0');

}  // namespace

// Low byte first.
std::string Le16(int value) { return Bytes({value & 0xFF, (value >> 8) & 0xFF}); }

// Each row starts as all paper and each dot flips its bit.
std::string PackedRows(const cv::Mat& picture, int top, int rows, bool dotIsOne) {
  const int bytesPerRow = (picture.cols + 7) / 8;
  std::string bytes;
  for (int y = top; y < top + rows; ++y) {
    std::string row(static_cast<size_t>(bytesPerRow), dotIsOne ? '\0' : '\xFF');
    for (int x = 0; x < picture.cols; ++x) {
      if (picture.at<unsigned char>(y, x) != 0) continue;
      row[static_cast<size_t>(x / 8)] = static_cast<char>(row[static_cast<size_t>(x / 8)] ^ (0x80 >> (x % 8)));
    }
    bytes += row;
  }
  return bytes;
}

// Column after column, byte after byte down the column.
std::string PackedColumns(const cv::Mat& picture, int top, int bytesPerColumn) {
  std::string bytes;
  for (int x = 0; x < picture.cols; ++x)
    for (int group = 0; group < bytesPerColumn; ++group) {
      int byte = 0;
      for (int bit = 0; bit < 8; ++bit) {
        const int y = top + 8 * group + bit;
        if (y < picture.rows && picture.at<unsigned char>(y, x) == 0) byte |= 0x80 >> bit;
      }
      bytes += static_cast<char>(byte);
    }
  return bytes;
}

// The last band holds what is left of the picture.
std::string RasterBands(const cv::Mat& picture, int bandRows) {
  std::string bytes;
  const int bytesPerRow = (picture.cols + 7) / 8;
  for (int top = 0; top < picture.rows; top += bandRows) {
    const int rows = std::min(bandRows, picture.rows - top);
    bytes += Bytes({0x1D, 0x76, 0x30, 0x00}) + Le16(bytesPerRow) + Le16(rows) + PackedRows(picture, top, rows, true);
  }
  return bytes + "\n";
}

// Mode 33 (24-dot double density) with the width in columns.
std::string ColumnBands(const cv::Mat& picture) {
  std::string bytes;
  for (int top = 0; top < picture.rows; top += 24)
    bytes +=
        Bytes({0x1B, 0x2A, 0x21}) + Le16(picture.cols) + PackedColumns(picture, top, 3) + Bytes({0x1B, 0x4A, 0x18});
  return bytes;
}

// Mode 1 (OR) puts the picture on the label as it is.
std::string TsplBitmap(const cv::Mat& picture, int y) {
  const int bytesPerRow = (picture.cols + 7) / 8;
  return "BITMAP 0," + std::to_string(y) + "," + std::to_string(bytesPerRow) + "," + std::to_string(picture.rows) +
         ",1," + PackedRows(picture, 0, picture.rows, false) + "\r\n";
}

// Initialise, gap paper, page mode, direction, print area, clear, position
// at the origin; the bitmap; copies and print.
std::string GapPageList(int width, int height, const std::string& bitmap, int copies) {
  return Bytes({0x1B, 0x40, 0x1B, 0x63, 0x30, 0x01, 0x1B, 0x4C, 0x1B, 0x54, 0x00, 0x1B, 0x57, 0, 0, 0, 0}) +
         Le16(width) + Le16(height) + Bytes({0x18, 0x1B, 0x24, 0x00, 0x00, 0x1D, 0x24, 0x00, 0x00}) + kTenZeros +
         bitmap + Bytes({0x1F, 0x55, 0x38, copies, 0x0C}) + kTenZeros;
}

// Initialise, continuous paper and back to standard mode; the bitmap.
std::string ContinuousPageList(const std::string& bitmap) {
  return Bytes({0x1B, 0x40, 0x1B, 0x63, 0x30, 0x00, 0x1B, 0x53}) + bitmap + kTenZeros;
}

}  // namespace thermaltest
