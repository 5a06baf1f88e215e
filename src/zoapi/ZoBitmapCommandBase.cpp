// Raster command encoders (GS v 0, ESC *, ESC K, TSPL BITMAP) and blank-row trimming.
//
// The encoders read the first sample of every pixel through row pointers and pack
// eight dots per step with branch-free compares (sixteen at a time with SSE2), so
// sub-views and padded images are read correctly and no per-pixel call is made.
#include "ZoBitmapCommandBase.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include <opencv2/imgproc.hpp>

#include "ZoVectorTools.h"
#include "zoapi.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Samples at or below these levels are printed as dots.
constexpr unsigned char kRowDotLevel = 128;     // GS v 0 and TSPL
constexpr unsigned char kColumnDotLevel = 127;  // ESC * and ESC K
constexpr int kDefaultBandHeight1D76 = 24;
constexpr int kBandHeight1B2A = 24;
constexpr int kBandHeight1B4B = 8;

#if defined(__SSE2__)
// Bit-reversal of every byte value: movemask puts the leftmost pixel in bit 0,
// the printers want it in bit 7.
constexpr std::array<unsigned char, 256> MakeReversedBits() {
  std::array<unsigned char, 256> table{};
  for (int value = 0; value < 256; ++value) {
    int reversed = 0;
    for (int bit = 0; bit < 8; ++bit)
      if (value & (1 << bit)) reversed |= 0x80 >> bit;
    table[value] = static_cast<unsigned char>(reversed);
  }
  return table;
}
constexpr std::array<unsigned char, 256> kReversedBits = MakeReversedBits();

// 0xFF in every lane whose sample is at or below level.
inline __m128i DotMask(__m128i samples, __m128i level) { return _mm_cmpeq_epi8(_mm_min_epu8(samples, level), samples); }
#endif

// Whether the image can be encoded: a 2-D image of 8-bit samples with pixels.
bool IsEncodable(const cv::Mat& image) {
  return image.data != nullptr && !image.empty() && image.dims == 2 && image.depth() == CV_8U;
}

// The first channel of an 8-bit image; a one-channel image is shared, not copied.
cv::Mat FirstChannel(const cv::Mat& image) {
  if (image.channels() == 1) return image;
  cv::Mat plane;
  cv::extractChannel(image, plane, 0);
  return plane;
}

// Packs one row into bytes, bit 7 leftmost, a dot giving bit 1 and padding bits 0;
// the whole row is then XORed with flip (0xFF for printers that print 0 bits).
void PackRow(const unsigned char* row, int width, unsigned char level, unsigned char flip, unsigned char* out) {
  int x = 0;
#if defined(__SSE2__)
  const __m128i levels = _mm_set1_epi8(static_cast<char>(level));
  for (; x + 16 <= width; x += 16) {
    const __m128i samples = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(DotMask(samples, levels)));
    out[x / 8] = kReversedBits[mask & 0xFF] ^ flip;
    out[x / 8 + 1] = kReversedBits[mask >> 8] ^ flip;
  }
#endif
  for (; x + 8 <= width; x += 8) {
    const unsigned char* p = row + x;
    const unsigned bits = (unsigned{p[0] <= level} << 7) | (unsigned{p[1] <= level} << 6) |
                          (unsigned{p[2] <= level} << 5) | (unsigned{p[3] <= level} << 4) |
                          (unsigned{p[4] <= level} << 3) | (unsigned{p[5] <= level} << 2) |
                          (unsigned{p[6] <= level} << 1) | unsigned{p[7] <= level};
    out[x / 8] = static_cast<unsigned char>(bits) ^ flip;
  }
  if (x < width) {
    unsigned bits = 0;
    for (int i = 0; x + i < width; ++i) bits |= unsigned{row[x + i] <= level} << (7 - i);
    out[x / 8] = static_cast<unsigned char>(bits) ^ flip;
  }
}

// Packs eight rows column by column: out[x] holds the dots of column x, bit 7 from
// rows[0] down to bit 0 from rows[7].
void PackColumns(const unsigned char* const rows[8], int width, unsigned char level, unsigned char* out) {
  int x = 0;
#if defined(__SSE2__)
  const __m128i levels = _mm_set1_epi8(static_cast<char>(level));
  for (; x + 16 <= width; x += 16) {
    __m128i packed = _mm_setzero_si128();
    for (int r = 0; r < 8; ++r) {
      const __m128i samples = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[r] + x));
      const __m128i bit = _mm_set1_epi8(static_cast<char>(0x80 >> r));
      packed = _mm_or_si128(packed, _mm_and_si128(DotMask(samples, levels), bit));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), packed);
  }
#endif
  for (; x < width; ++x) {
    out[x] = static_cast<unsigned char>((unsigned{rows[0][x] <= level} << 7) | (unsigned{rows[1][x] <= level} << 6) |
                                        (unsigned{rows[2][x] <= level} << 5) | (unsigned{rows[3][x] <= level} << 4) |
                                        (unsigned{rows[4][x] <= level} << 3) | (unsigned{rows[5][x] <= level} << 2) |
                                        (unsigned{rows[6][x] <= level} << 1) | unsigned{rows[7][x] <= level});
  }
}

// Points rows[0..7] at the rows top .. top+7 of plane, or at the white row below its end.
void SelectRows(const cv::Mat& plane, int64_t top, const unsigned char* white, const unsigned char* rows[8]) {
  for (int r = 0; r < 8; ++r)
    rows[r] = top + r < plane.rows ? plane.ptr<unsigned char>(static_cast<int>(top + r)) : white;
}

// Appends the 16-bit number little-endian.
void PutLittleEndian16(std::vector<unsigned char>& bytes, int64_t value) {
  bytes.push_back(static_cast<unsigned char>(value & 0xFF));
  bytes.push_back(static_cast<unsigned char>((value >> 8) & 0xFF));
}

}  // namespace

// Nothing to set up: the class only offers static operations.
ZoBitmapCommandBase::ZoBitmapCommandBase() = default;

// Nothing to release.
ZoBitmapCommandBase::~ZoBitmapCommandBase() = default;

// Appends GS v 0 raster commands of at most bandHeight rows each (24 when not
// positive), then one line feed. Refuses sizes its 16-bit header cannot carry.
bool ZoBitmapCommandBase::PrintCommand_1D76(cv::Mat image, int bandHeight, ZoCommandList& commands) {
  if (!PrintCommand_1D76Bands(image, bandHeight, commands)) return false;
  commands.push_back({0x0A});
  return true;
}

// Appends the GS v 0 raster commands alone; appends nothing when it refuses.
bool ZoBitmapCommandBase::PrintCommand_1D76Bands(cv::Mat image, int bandHeight, ZoCommandList& commands) {
  if (!IsEncodable(image)) return false;
  const int width = image.cols;
  const int64_t height = image.rows;
  const int64_t band = bandHeight > 0 ? bandHeight : kDefaultBandHeight1D76;
  const int64_t bytesPerRow = (int64_t{width} + 7) / 8;
  if (bytesPerRow > ZO_MAX_FIELD16 || std::min(band, height) > ZO_MAX_FIELD16) return false;

  const cv::Mat plane = FirstChannel(image);
  for (int64_t top = 0; top < height; top += band) {
    const int64_t rows = std::min(band, height - top);
    std::vector<unsigned char> command = {0x1D, 0x76, 0x30, 0x00};
    PutLittleEndian16(command, bytesPerRow);
    PutLittleEndian16(command, rows);
    const size_t header = command.size();
    command.resize(header + static_cast<size_t>(rows * bytesPerRow));
    for (int64_t r = 0; r < rows; ++r)
      PackRow(plane.ptr<unsigned char>(static_cast<int>(top + r)), width, kRowDotLevel, 0x00,
              command.data() + header + r * bytesPerRow);
    commands.push_back(std::move(command));
  }
  return true;
}

// Appends one ESC * 24-dot double-density command per 24-row band, each followed by
// the ending endMode selects: 1 ESC J 24, 2 carriage return, else nothing.
bool ZoBitmapCommandBase::PrintCommand_1B2A(cv::Mat image, int endMode, ZoCommandList& commands) {
  if (!IsEncodable(image)) return false;
  const int width = image.cols;
  if (width > ZO_MAX_FIELD16) return false;

  const cv::Mat plane = FirstChannel(image);
  const std::vector<unsigned char> white(static_cast<size_t>(width), 0xFF);
  std::vector<unsigned char> groups(3 * static_cast<size_t>(width));
  const unsigned char* rows[8];
  for (int64_t top = 0; top < plane.rows; top += kBandHeight1B2A) {
    // Three 8-row groups packed separately, then interleaved three bytes per column.
    for (int g = 0; g < 3; ++g) {
      SelectRows(plane, top + 8 * g, white.data(), rows);
      PackColumns(rows, width, kColumnDotLevel, groups.data() + static_cast<size_t>(g) * width);
    }
    std::vector<unsigned char> command = {0x1B, 0x2A, 0x21};
    PutLittleEndian16(command, width);
    const size_t header = command.size();
    command.resize(header + 3 * static_cast<size_t>(width));
    unsigned char* data = command.data() + header;
    const unsigned char* g0 = groups.data();
    const unsigned char* g1 = g0 + width;
    const unsigned char* g2 = g1 + width;
    for (int x = 0; x < width; ++x) {
      data[3 * x] = g0[x];
      data[3 * x + 1] = g1[x];
      data[3 * x + 2] = g2[x];
    }
    if (endMode == 1) command.insert(command.end(), {0x1B, 0x4A, 0x18});
    if (endMode == 2) command.push_back(0x0D);
    commands.push_back(std::move(command));
  }
  return true;
}

// Appends one ESC K (or, with alternate, ESC 0x13) 8-dot command per 8-row band,
// each ended by a carriage return.
bool ZoBitmapCommandBase::PrintCommand_1B4B(cv::Mat image, bool alternate, ZoCommandList& commands) {
  if (!IsEncodable(image)) return false;
  const int width = image.cols;
  if (width > ZO_MAX_FIELD16) return false;

  const cv::Mat plane = FirstChannel(image);
  const std::vector<unsigned char> white(static_cast<size_t>(width), 0xFF);
  const unsigned char* rows[8];
  for (int64_t top = 0; top < plane.rows; top += kBandHeight1B4B) {
    std::vector<unsigned char> command = {0x1B, static_cast<unsigned char>(alternate ? 0x13 : 0x4B)};
    PutLittleEndian16(command, width);
    const size_t header = command.size();
    command.resize(header + static_cast<size_t>(width) + 1);
    SelectRows(plane, top, white.data(), rows);
    PackColumns(rows, width, kColumnDotLevel, command.data() + header);
    command.back() = 0x0D;
    commands.push_back(std::move(command));
  }
  return true;
}

// Appends TSPL BITMAP commands of at most bandHeight rows (the whole image when not
// positive), the image's top at the label's top.
bool ZoBitmapCommandBase::PrintCommand_TSPL(cv::Mat image, int bandHeight, ZoCommandList& commands) {
  return PrintCommand_TSPL(image, bandHeight, 0, commands);
}

// Appends TSPL BITMAP commands of at most bandHeight rows (the whole image when not
// positive), each placed at its row of the label: firstRow plus the band's own
// offset. TSPL prints 0 bits, so dots are 0 and padding bits 1.
bool ZoBitmapCommandBase::PrintCommand_TSPL(cv::Mat image, int bandHeight, int firstRow, ZoCommandList& commands) {
  if (!IsEncodable(image) || firstRow < 0) return false;
  const int width = image.cols;
  const int height = image.rows;
  const int64_t band = bandHeight > 0 ? bandHeight : height;
  const int bytesPerRow = static_cast<int>((int64_t{width} + 7) / 8);

  const cv::Mat plane = FirstChannel(image);
  for (int64_t top = 0; top < height; top += band) {
    const int rows = static_cast<int>(std::min<int64_t>(band, height - top));
    std::vector<unsigned char> command;
    ZoVectorTools::AddData(command, "BITMAP %d,%lld,%d,%d,%d,", 0, static_cast<long long>(firstRow + top), bytesPerRow,
                           rows, 1);
    const size_t header = command.size();
    command.resize(header + static_cast<size_t>(rows) * static_cast<size_t>(bytesPerRow));
    for (int r = 0; r < rows; ++r)
      PackRow(plane.ptr<unsigned char>(static_cast<int>(top) + r), width, kRowDotLevel, 0xFF,
              command.data() + header + static_cast<size_t>(r) * static_cast<size_t>(bytesPerRow));
    ZoVectorTools::AddData(command, "\r\n");
    commands.push_back(std::move(command));
  }
  return true;
}

namespace {

// The smallest of count 8-bit samples.
unsigned char SmallestSample(const unsigned char* samples, size_t count) {
  size_t i = 0;
  unsigned char least = 0xFF;
#if defined(__SSE2__)
  __m128i least16 = _mm_set1_epi8(static_cast<char>(0xFF));
  for (; i + 16 <= count; i += 16)
    least16 = _mm_min_epu8(least16, _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + i)));
  alignas(16) unsigned char lanes[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), least16);
  for (unsigned char lane : lanes) least = std::min(least, lane);
#endif
  for (; i < count; ++i) least = std::min(least, samples[i]);
  return least;
}

// Whether row y of the image is blank: the smallest sample of its gray view is at
// least whiteLevel. Colour rows are converted one at a time, so a scan that stops
// early converts only the rows it looked at.
bool IsBlankRow(const cv::Mat& image, int y, int whiteLevel) {
  if (image.depth() == CV_8U && image.channels() != 3 && image.channels() != 4) {
    // Every sample of the row, without conversion, as minMaxLoc over it would see them.
    const size_t count = static_cast<size_t>(image.cols) * static_cast<size_t>(image.channels());
    return static_cast<double>(SmallestSample(image.ptr<unsigned char>(y), count)) >= static_cast<double>(whiteLevel);
  }
  const cv::Mat row = image.row(y);
  cv::Mat gray;
  if (image.channels() == 4)
    cv::cvtColor(row, gray, cv::COLOR_BGRA2GRAY);
  else if (image.channels() == 3)
    cv::cvtColor(row, gray, cv::COLOR_BGR2GRAY);
  else
    gray = row.reshape(1);
  double least = 0.0;
  cv::minMaxLoc(gray.reshape(1), &least);
  return least >= static_cast<double>(whiteLevel);
}

// Counts the blank rows from the top (fromBottom false) or from the bottom.
int CountBlankRows(const cv::Mat& image, int whiteLevel, bool fromBottom) {
  int count = 0;
  while (count < image.rows) {
    const int y = fromBottom ? image.rows - 1 - count : count;
    if (!IsBlankRow(image, y, whiteLevel)) break;
    ++count;
  }
  return count;
}

}  // namespace

// Counts the blank rows at one edge as the trimming below would.
int ZoBitmapCommandBase::CountBlankEdge(const cv::Mat& image, int whiteLevel, bool fromBottom) {
  if (image.data == nullptr || image.empty() || image.dims != 2) return 0;
  return CountBlankRows(image, whiteLevel, fromBottom);
}

// A row without dots has every first sample above the encoder's dot level.
bool ZoBitmapCommandBase::IsWhiteRow(const cv::Mat& image, int64_t y, bool rowCommand) {
  if (!IsEncodable(image) || y < 0 || y >= image.rows) return false;
  const unsigned char level = rowCommand ? kRowDotLevel : kColumnDotLevel;
  const unsigned char* row = image.ptr<unsigned char>(static_cast<int>(y));
  const int channels = image.channels();
  if (channels == 1) return SmallestSample(row, static_cast<size_t>(image.cols)) > level;
  for (int x = 0; x < image.cols; ++x)
    if (row[static_cast<size_t>(x) * channels] <= level) return false;
  return true;
}

// Removes the blank rows at the top: the image itself when there are none, a deep
// copy of the kept rows otherwise, an empty image when every row is blank.
cv::Mat ZoBitmapCommandBase::CutTopBlank(cv::Mat image, int& removedRows, int whiteLevel) {
  removedRows = 0;
  if (image.data == nullptr || image.empty() || image.dims != 2) return cv::Mat();
  const int blank = CountBlankRows(image, whiteLevel, false);
  if (blank == 0) return image;
  removedRows = blank;
  if (blank == image.rows) return cv::Mat();
  return image.rowRange(blank, image.rows).clone();
}

// Removes the blank rows at the bottom, with the same results as CutTopBlank.
cv::Mat ZoBitmapCommandBase::CutBottomBlank(cv::Mat image, int& removedRows, int whiteLevel) {
  removedRows = 0;
  if (image.data == nullptr || image.empty() || image.dims != 2) return cv::Mat();
  const int blank = CountBlankRows(image, whiteLevel, true);
  if (blank == 0) return image;
  removedRows = blank;
  if (blank == image.rows) return cv::Mat();
  return image.rowRange(0, image.rows - blank).clone();
}
