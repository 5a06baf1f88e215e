// What the printer should receive for a binary picture (0 a dot, 255
// paper), built byte by byte here rather than by the encoders under test:
// raster and column bands, TSPL bitmaps and page-mode pages. Bytes are held
// in strings, as the filter's output is.
#pragma once

#include <string>

#include <opencv2/core.hpp>

namespace thermaltest {

// The 600 zero bytes every converted page starts with.
const std::string kZeros(600, '\0');
// ESC @, which starts a receipt document, and GS V 1, the partial cut.
const std::string kInit("\x1B\x40", 2);
const std::string kCut("\x1D\x56\x01", 3);

// A 16-bit number, little-endian.
std::string Le16(int value);

// Rows top .. top+rows of the picture packed eight dots to a byte, bit 7
// leftmost; a dot is a 1 bit when dotIsOne, and padding is never a dot.
std::string PackedRows(const cv::Mat& picture, int top, int rows, bool dotIsOne);

// The columns of the band of 8 x bytesPerColumn rows from row top, each
// column bytesPerColumn bytes with its top dot in bit 7; rows beyond the
// picture are no dot.
std::string PackedColumns(const cv::Mat& picture, int top, int bytesPerColumn);

// GS v 0 commands of bandRows rows at most, then one line feed.
std::string RasterBands(const cv::Mat& picture, int bandRows = 24);

// ESC * 24-dot commands, three bytes per column, each followed by a feed of
// 24 rows.
std::string ColumnBands(const cv::Mat& picture);

// One TSPL BITMAP command for the whole picture at label row y (0 bits print).
std::string TsplBitmap(const cv::Mat& picture, int y = 0);

// The page-mode command list of one page on gap paper (area width x height).
std::string GapPageList(int width, int height, const std::string& bitmap, int copies);

// The page-mode command list of one page on continuous paper.
std::string ContinuousPageList(const std::string& bitmap);

}  // namespace thermaltest
