// Image intake of the pipeline: per-depth layouts, resolution normalisation,
// the attached record's rotation and trims, and 24-bit BMP files.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "ZoBMPTools.h"
#include "ZoWDKAPI.h"
#include "filter_process.h"
#include "images.h"

namespace {

using thermaltest::RandomImage;
using thermaltest::SameImage;
using thermaltest::TempPath;

// The seed of this suite's random images.
constexpr uint64_t kSeed = 7;

// Writes the low byte first, then the next byte. Bits above 16 are dropped.
void PutLe16(std::vector<unsigned char>& bytes, size_t at, uint32_t value) {
  bytes[at] = static_cast<unsigned char>(value);
  bytes[at + 1] = static_cast<unsigned char>(value >> 8);
}

// Writes the low half first, so the value is stored little-endian in four bytes.
void PutLe32(std::vector<unsigned char>& bytes, size_t at, uint32_t value) {
  PutLe16(bytes, at, value & 0xFFFF);
  PutLe16(bytes, at + 2, value >> 16);
}

// The defaults describe an uncompressed 24-bit file, and 0x4D42 stored low byte first is the "BM"
// signature.
struct BmpFields {
  int32_t width = 0;
  int32_t height = 0;  // negative: rows stored top-down
  uint16_t bits = 24;
  uint32_t compression = 0;
  uint16_t type = 0x4D42;
};

// Builds a BMP file: the headers of fields, then the given stored rows.
std::vector<unsigned char> BuildBmp(const BmpFields& fields, const std::vector<unsigned char>& rows) {
  // The 54 bytes are the 14-byte file header and the 40-byte info header. Fields not set below,
  // such as the image size and resolution, stay 0.
  std::vector<unsigned char> file(54, 0);
  PutLe16(file, 0, fields.type);
  // The file size counts the headers plus the rows, and offset 10 says the pixels start right
  // after the headers.
  PutLe32(file, 2, static_cast<uint32_t>(54 + rows.size()));
  PutLe32(file, 10, 54);
  PutLe32(file, 14, 40);
  PutLe32(file, 18, static_cast<uint32_t>(fields.width));
  // Negative heights pass through as their 32-bit two's-complement bits, which is how a top-down
  // file is marked.
  PutLe32(file, 22, static_cast<uint32_t>(fields.height));
  PutLe16(file, 26, 1);
  PutLe16(file, 28, fields.bits);
  PutLe32(file, 30, fields.compression);
  file.insert(file.end(), rows.begin(), rows.end());
  return file;
}

void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Stored rows of a 24-bit file whose byte at (row, offset) is row * 50 + offset
// + 1 for pixel bytes and 0xEE for padding, in display order (top first).
std::vector<unsigned char> PatternRows(int width, int height) {
  // Rows are padded to whole 32-bit words. For example, width 5 is 120 bits, so (120 + 31) / 32 =
  // 4 words, or 16 bytes.
  const size_t stride = ((24 * static_cast<size_t>(width) + 31) / 32) * 4;
  std::vector<unsigned char> rows(stride * height, 0xEE);
  for (int y = 0; y < height; ++y) {
    // Only the width x 3 pixel bytes are written, so the padding keeps 0xEE and any misread
    // padding shows as a wrong pixel.
    for (int x = 0; x < width * 3; ++x) rows[y * stride + x] = static_cast<unsigned char>(y * 50 + x + 1);
  }
  return rows;
}

// The same rows in the opposite order.
std::vector<unsigned char> ReverseRows(const std::vector<unsigned char>& rows, int height) {
  // Every row has the same length, so the stride is the total size divided by the height.
  const size_t stride = rows.size() / height;
  std::vector<unsigned char> reversed;
  for (int y = height - 1; y >= 0; --y) {
    // Appending rows from last to first gives the bottom-up order of an ordinary BMP.
    reversed.insert(reversed.end(), rows.begin() + y * stride, rows.begin() + (y + 1) * stride);
  }
  return reversed;
}

}  // namespace

// ---------------------------------------------------------------------------
// Bit depths

TEST(IntakeDepth, OneAndEightBitsWrapTheBufferAndOutputIsACopy) {
  for (int bits : {1, 8}) {
    std::vector<unsigned char> page(6 * 4);
    for (size_t i = 0; i < page.size(); ++i) page[i] = static_cast<unsigned char>(i * 10);
    ZoWDKAPI api;
    // Both depths are taken as one byte per pixel here. Element (1, 2) is byte 1 x 6 + 2 = 8,
    // which holds 80.
    api.SetBMPData(page.data(), page.size(), 6, 4, bits, nullptr);
    ASSERT_EQ(api.matSrc.type(), CV_8UC1) << bits;
    // matSrc wraps the caller's buffer, so that buffer must outlive any use of matSrc.
    EXPECT_EQ(api.matSrc.data, page.data()) << "depth " << bits << " must not copy";
    EXPECT_EQ(api.matSrc.at<unsigned char>(1, 2), 80);
    EXPECT_TRUE(SameImage(api.matOut, api.matSrc));
    EXPECT_NE(api.matOut.data, api.matSrc.data);
    // The bit count and byte size given are recorded as passed.
    EXPECT_EQ(api.lBmpBitCount, bits);
    EXPECT_EQ(api.dwBmpSize, page.size());
  }
}

TEST(IntakeDepth, TwentyFourBitsSwapsRedAndBlueIntoACopy) {
  std::vector<unsigned char> page = {10, 20, 30, 40, 50, 60};
  ZoWDKAPI api;
  api.SetBMPData(page.data(), page.size(), 2, 1, 24, nullptr);
  ASSERT_EQ(api.matSrc.type(), CV_8UC3);
  // The bytes are read as red, green, blue and stored blue-first, so 10, 20, 30 becomes (30, 20,
  // 10).
  EXPECT_EQ(api.matSrc.at<cv::Vec3b>(0, 0), cv::Vec3b(30, 20, 10));
  EXPECT_EQ(api.matSrc.at<cv::Vec3b>(0, 1), cv::Vec3b(60, 50, 40));
  EXPECT_NE(api.matSrc.data, page.data());
}

TEST(IntakeDepth, ThirtyTwoBitsSwapsRedAndBlueAndKeepsAlpha) {
  std::vector<unsigned char> page = {10, 20, 30, 40};
  ZoWDKAPI api;
  api.SetBMPData(page.data(), page.size(), 1, 1, 32, nullptr);
  ASSERT_EQ(api.matSrc.type(), CV_8UC4);
  // Only red and blue swap. The fourth byte stays in place as alpha.
  EXPECT_EQ(api.matSrc.at<cv::Vec4b>(0, 0), cv::Vec4b(30, 20, 10, 40));
}

TEST(IntakeDepth, FourBitsUsesPaddedStrideBottomUpAndHighNibbleFirst) {
  // Width 3: stride ((3 + 7) / 8) * 4 = 4 bytes; bytes 2 and 3 are padding
  // (index 15 there would show up as a wrong pixel).
  std::vector<unsigned char> data = {0x12, 0x3F, 0xFF, 0xFF,   // bottom row
                                     0x45, 0x6F, 0xFF, 0xFF};  // top row
  // Each palette entry is 4 bytes, and the first three land in the pixel in order as (k, 10k, 100
  // + k). The 0xAB fourth byte never shows.
  std::vector<unsigned char> palette(64);
  for (int k = 0; k < 16; ++k) {
    palette[4 * k] = static_cast<unsigned char>(k);
    palette[4 * k + 1] = static_cast<unsigned char>(10 * k);
    palette[4 * k + 2] = static_cast<unsigned char>(100 + k);
    palette[4 * k + 3] = 0xAB;
  }
  ZoWDKAPI api;
  api.SetBMPData(data.data(), data.size(), 3, 2, 4, palette.data());
  ASSERT_EQ(api.matSrc.type(), CV_8UC3);
  ASSERT_EQ(api.matSrc.size(), cv::Size(3, 2));
  // The second stored row is the top of the image, and its 0x45 gives pixels 4 and 5 from the high
  // nibble first.
  const int expected[2][3] = {{4, 5, 6}, {1, 2, 3}};
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) {
      const int k = expected[y][x];
      EXPECT_EQ(api.matSrc.at<cv::Vec3b>(y, x), cv::Vec3b(k, 10 * k, 100 + k)) << y << "," << x;
    }
  }
}

TEST(IntakeDepth, DecodeOfZeroSizeGivesEmptyImage) {
  ZoWDKAPI api;
  const unsigned char data[4] = {};
  const unsigned char palette[64] = {};
  cv::Mat out(2, 2, CV_8UC3);
  // With either size argument 0, the output is released to empty even though it was allocated 2 x
  // 2.
  api.Decode4bit(data, palette, 0, 5, out);
  EXPECT_TRUE(out.empty());
  // The 2 x 2 allocation is recreated so the second call also starts from a non-empty output.
  out.create(2, 2, CV_8UC3);
  api.Decode4bit(data, palette, 5, 0, out);
  EXPECT_TRUE(out.empty());
}

TEST(IntakeDepth, UnsupportedDepthKeepsThePreviousSource) {
  ZoWDKAPI fresh;
  std::vector<unsigned char> page(4 * 4 * 2, 77);
  // A 16-bit page is not taken in. A fresh instance stays empty.
  fresh.SetBMPData(page.data(), page.size(), 4, 4, 16, nullptr);
  EXPECT_TRUE(fresh.matSrc.empty());
  EXPECT_TRUE(fresh.matOut.empty());

  ZoWDKAPI used;
  std::vector<unsigned char> first(12, 9);
  used.SetBMPData(first.data(), first.size(), 4, 3, 8, nullptr);
  // Unlike the bad buffers below, an unsupported depth leaves the earlier 4 x 3 page and its
  // output in place.
  used.SetBMPData(page.data(), page.size(), 4, 4, 16, nullptr);
  ASSERT_EQ(used.matSrc.size(), cv::Size(4, 3));
  EXPECT_EQ(used.matSrc.at<unsigned char>(0, 0), 9);
  EXPECT_TRUE(SameImage(used.matOut, used.matSrc));
}

// Bad input takes nothing in: both images end up empty even when an earlier
// page had been taken in, and nothing is read past the buffer.
TEST(IntakeDepth, BuffersThatCannotHoldTheLayoutTakeNothingIn) {
  struct Case {
    const char* what;
    int bits;
    long width;
    long height;
    long shortBy;  // bytes fewer than the layout needs
    bool palette;
  };
  const Case cases[] = {
      {"8-bit short by one", 8, 5, 3, 1, false},
      {"1-bit packed rows", 1, 16, 2, 28, false},
      {"24-bit short by one", 24, 5, 3, 1, false},
      {"32-bit short by one", 32, 5, 3, 1, false},
      {"4-bit short by one", 4, 3, 2, 1, true},
      {"4-bit without palette", 4, 3, 2, 0, false},
      {"zero width", 8, 0, 3, 0, false},
      {"negative height", 8, 5, -3, 0, false},
      {"width beyond 32 bits", 8, 1L << 33, 1, 0, false},
  };
  for (const Case& c : cases) {
    // Bytes per row: 4-bit rows use the padded stride, 1-bit rows use one byte per pixel, and the
    // other depths use bits / 8 per pixel.
    const long rowBytes = c.bits == 4 ? ((c.width + 7) / 8) * 4 : c.width * (c.bits == 1 ? 1 : c.bits / 8);
    // When the dimensions make no layout, a 16-byte buffer stands in for the needed size.
    const long needed = c.width > 0 && c.height > 0 && c.width < (1L << 31) ? rowBytes * c.height : 16;
    // The 1-bit case leaves 32 - 28 = 4 bytes, which is enough only for packed rows of 16 bits.
    // Intake refuses it because it needs one byte per pixel.
    std::vector<unsigned char> buffer(static_cast<size_t>(needed - c.shortBy), 0);
    std::vector<unsigned char> palette(64, 0);
    std::vector<unsigned char> earlier(4, 1);
    ZoWDKAPI api;
    // A valid 2 x 2 page is taken in first, so an empty result proves the bad call cleared it.
    api.SetBMPData(earlier.data(), earlier.size(), 2, 2, 8, nullptr);
    ASSERT_FALSE(api.matSrc.empty());
    api.SetBMPData(buffer.data(), buffer.size(), c.width, c.height, c.bits, c.palette ? palette.data() : nullptr);
    EXPECT_TRUE(api.matSrc.empty()) << c.what;
    EXPECT_TRUE(api.matOut.empty()) << c.what;
  }
}

TEST(IntakeDepth, NullBufferTakesNothingIn) {
  ZoWDKAPI api;
  // A null buffer with a non-zero size gives empty images, not a read.
  api.SetBMPData(nullptr, 100, 5, 5, 8, nullptr);
  EXPECT_TRUE(api.matSrc.empty());
  EXPECT_TRUE(api.matOut.empty());
}

// ---------------------------------------------------------------------------
// Resolution normalisation

TEST(IntakeResolution, EqualResolutionsKeepSizeWithASeparateOutput) {
  const cv::Mat page = RandomImage(50, 100, CV_8UC3, kSeed, 0, 255);
  ZoWDKAPI api;
  // At the default resolution the page is not scaled, yet matOut is still a separate buffer.
  api.SetBMPData(page.data, page.total() * 3, 100, 50, 24, nullptr);
  EXPECT_EQ(api.matSrc.size(), cv::Size(100, 50));
  EXPECT_TRUE(SameImage(api.matOut, api.matSrc));
  EXPECT_NE(api.matOut.data, api.matSrc.data);
}

// The scaled size is width x factor rounded to nearest, ties to even.
TEST(IntakeResolution, ScaledSizeRoundsHalvesToEven) {
  struct Case {
    int dpiX, dpiY, width, height, outWidth, outHeight;
  };
  // The factor is dpiY / dpiX. At 0.5, 101 x 0.5 = 50.5 goes to 50 and 51 x 0.5 = 25.5 goes to 26,
  // the even neighbour in each case. Likewise 103 gives 52 and 7 gives 4.
  const Case cases[] = {
      {203, 406, 100, 50, 200, 100},
      {406, 203, 101, 51, 50, 26},
      {406, 203, 103, 7, 52, 4},
  };
  for (const Case& c : cases) {
    const cv::Mat page = RandomImage(c.height, c.width, CV_8UC3, kSeed, 0, 255);
    ZoWDKAPI api;
    api.SetBitmapDPI(c.dpiX, c.dpiY);
    api.SetBMPData(page.data, page.total() * 3, c.width, c.height, 24, nullptr);
    EXPECT_EQ(api.matSrc.size(), cv::Size(c.outWidth, c.outHeight)) << c.width << "x" << c.height;
    EXPECT_TRUE(SameImage(api.matOut, api.matSrc));
    EXPECT_NE(api.matOut.data, api.matSrc.data);
  }
}

// Nearest for pure 0..255 gray pages, area when shrinking, bilinear when
// growing; each expectation is checked to differ from the other choices.
TEST(IntakeResolution, InterpolationFollowsContentAndFactor) {
  struct Case {
    const char* what;
    int type;
    int low, high;
    int dpiX, dpiY;
    int expected;
  };
  const Case cases[] = {
      {"gray 0..255 shrinking", CV_8UC1, 0, 255, 300, 200, cv::INTER_NEAREST},
      {"gray 0..255 growing", CV_8UC1, 0, 255, 200, 300, cv::INTER_NEAREST},
      {"gray without 0 shrinking", CV_8UC1, 1, 255, 300, 200, cv::INTER_AREA},
      {"gray without 255 growing", CV_8UC1, 0, 254, 200, 300, cv::INTER_LINEAR},
      {"colour 0..255 shrinking", CV_8UC3, 0, 255, 300, 200, cv::INTER_AREA},
      {"colour 0..255 growing", CV_8UC3, 0, 255, 200, 300, cv::INTER_LINEAR},
  };
  for (const Case& c : cases) {
    cv::Mat page = RandomImage(30, 40, c.type, kSeed, c.low, c.high);
    // Make sure the extremes are present exactly as the case says.
    page.at<unsigned char>(0, 0) = static_cast<unsigned char>(c.low);
    page.at<unsigned char>(0, 1) = static_cast<unsigned char>(c.high);
    // The cases differ only in whether the values reach both 0 and 255, in the channel count, and
    // in whether the factor shrinks or grows.
    const int bits = c.type == CV_8UC1 ? 8 : 24;
    cv::Mat rgb;
    if (bits == 24) {
      // The 24-bit intake swaps red and blue, so it is given RGB bytes so that matSrc can be
      // compared with the BGR page.
      cv::cvtColor(page, rgb, cv::COLOR_BGR2RGB);
    } else {
      rgb = page.clone();
    }
    ZoWDKAPI api;
    api.SetBitmapDPI(c.dpiX, c.dpiY);
    api.SetBMPData(rgb.data, rgb.total() * rgb.elemSize(), 40, 30, bits, nullptr);

    // The factor is formed in float and then widened, so the reference scales with exactly the
    // factor intake uses.
    const double factor = static_cast<float>(c.dpiY) / static_cast<float>(c.dpiX);
    for (int other : {cv::INTER_NEAREST, cv::INTER_AREA, cv::INTER_LINEAR}) {
      cv::Mat scaled;
      // Each interpolation is tried. Only the expected one may match, and each of the others must
      // differ.
      cv::resize(page, scaled, cv::Size(), factor, factor, other);
      if (other == c.expected) {
        EXPECT_TRUE(SameImage(api.matSrc, scaled)) << c.what;
      } else {
        EXPECT_FALSE(SameImage(api.matSrc, scaled)) << c.what << " matches interpolation " << other;
      }
    }
  }
}

TEST(IntakeResolution, ZeroOrNegativeResolutionSkipsScaling) {
  // A zero resolution on either axis, or a negative one, leaves the page at its own size.
  for (auto dpi : {std::pair{0, 203}, std::pair{203, 0}, std::pair{-203, 203}}) {
    std::vector<unsigned char> page(20 * 10, 100);
    ZoWDKAPI api;
    api.SetBitmapDPI(dpi.first, dpi.second);
    api.SetBMPData(page.data(), page.size(), 20, 10, 8, nullptr);
    EXPECT_EQ(api.matSrc.size(), cv::Size(20, 10));
    EXPECT_EQ(api.matOut.size(), cv::Size(20, 10));
  }
}

// ---------------------------------------------------------------------------
// Attached record

TEST(IntakeRecord, PaperDirectionTwoTurnsClockwise) {
  const cv::Mat page = RandomImage(50, 100, CV_8UC1, kSeed, 1, 254);
  StZoInfo info{};
  info.dwPaperDirection = 2;
  ZoWDKAPI api;
  // The record is read again at each intake. Changing dwPaperDirection after SetStZoInfo changes
  // the next call's result.
  api.SetStZoInfo(&info);
  api.SetBMPData(page.data, page.total(), 100, 50, 8, nullptr);
  ASSERT_EQ(api.matSrc.size(), cv::Size(50, 100));
  // The result's top-left pixel is the page's bottom-left pixel, and its top-right pixel is the
  // page's top-left pixel, which is a clockwise quarter turn.
  EXPECT_EQ(api.matSrc.at<unsigned char>(0, 0), page.at<unsigned char>(49, 0));
  EXPECT_EQ(api.matSrc.at<unsigned char>(0, 49), page.at<unsigned char>(0, 0));
  EXPECT_TRUE(SameImage(api.matOut, api.matSrc));

  info.dwPaperDirection = 1;
  api.SetBMPData(page.data, page.total(), 100, 50, 8, nullptr);
  EXPECT_EQ(api.matSrc.size(), cv::Size(100, 50));
}

TEST(IntakeRecord, TrimsReportRemovedRowsIntoTheRecord) {
  cv::Mat page(30, 16, CV_8UC1, cv::Scalar(255));
  // Rows 7 to 24 are black, leaving 7 white rows above and 5 below, which are the counts written
  // back into the caller's record.
  page.rowRange(7, 25).setTo(cv::Scalar(0));
  // A white pixel inside the black band does not make its row count as blank, so only edge rows
  // are trimmed.
  page.at<unsigned char>(10, 3) = 255;
  StZoInfo info{};
  info.iDoCutEmptyTop = 1;
  info.iDoCutEmptyBottom = 1;
  ZoWDKAPI api;
  api.SetStZoInfo(&info);
  api.SetBMPData(page.data, page.total(), 16, 30, 8, nullptr);
  EXPECT_EQ(info.cutLenTop, 7);
  EXPECT_EQ(info.cutLenBottom, 5);
  EXPECT_TRUE(SameImage(api.matSrc, page.rowRange(7, 25)));
  EXPECT_TRUE(SameImage(api.matOut, api.matSrc));
  EXPECT_NE(api.matOut.data, api.matSrc.data);
}

TEST(IntakeRecord, WithoutTrimFlagsRowsStay) {
  cv::Mat page(12, 8, CV_8UC1, cv::Scalar(255));
  page.row(6).setTo(cv::Scalar(0));
  StZoInfo info{};
  // -1 marks the field, so the test can see that intake without trim flags does not write it.
  info.cutLenTop = -1;
  ZoWDKAPI api;
  api.SetStZoInfo(&info);
  api.SetBMPData(page.data, page.total(), 8, 12, 8, nullptr);
  EXPECT_EQ(api.matSrc.rows, 12);
  EXPECT_EQ(info.cutLenTop, -1);
}

// ---------------------------------------------------------------------------
// 24-bit BMP files

TEST(ReadBmp24, BottomUpAndTopDownFilesBothComeBackTopFirst) {
  // Five pixels take 15 bytes, padded to a 16-byte stride.
  const int width = 5;  // 15 pixel bytes, stride 16
  const int height = 3;
  const std::vector<unsigned char> display = PatternRows(width, height);
  for (bool topDown : {false, true}) {
    BmpFields fields;
    fields.width = width;
    // A negative height marks top-down rows, which are written in display order. Bottom-up files
    // get the rows reversed.
    fields.height = topDown ? -height : height;
    const std::string path = TempPath(topDown ? "topdown.bmp" : "bottomup.bmp");
    WriteBytes(path, BuildBmp(fields, topDown ? display : ReverseRows(display, height)));

    int outWidth = 0;
    int outHeight = 0;
    std::vector<unsigned char> pixels;
    ASSERT_TRUE(ZoBMPTools::ReadBMP24(path, outWidth, outHeight, pixels)) << topDown;
    EXPECT_EQ(outWidth, width);
    EXPECT_EQ(outHeight, height);
    // The pixels come back top row first with the file's padded stride, 0xEE padding included.
    EXPECT_EQ(pixels, display) << (topDown ? "top-down" : "bottom-up");
    std::remove(path.c_str());
  }
}

TEST(ReadBmp24, RejectsOtherFilesAndLeavesOutputsUntouched) {
  struct Case {
    const char* what;
    BmpFields fields;
    long rowBytes;  // bytes of pixel data written after the headers
  };
  const auto fields = [](int32_t w, int32_t h, uint16_t bits, uint32_t compression, uint16_t type) {
    BmpFields f;
    f.width = w;
    f.height = h;
    f.bits = bits;
    f.compression = compression;
    f.type = type;
    return f;
  };
  // A 2 x 3 file needs 3 rows of 8 bytes, which is 24 bytes, so 23 bytes is short by one. Every
  // other case breaks the depth, compression, signature or a dimension.
  const Case cases[] = {
      {"32 bits", fields(2, 2, 32, 0, 0x4D42), 16},
      {"8 bits", fields(4, 2, 8, 0, 0x4D42), 8},
      {"compressed", fields(2, 2, 24, 1, 0x4D42), 16},
      {"not BM", fields(2, 2, 24, 0, 0x4142), 16},
      {"zero width", fields(0, 2, 24, 0, 0x4D42), 16},
      {"negative width", fields(-2, 2, 24, 0, 0x4D42), 16},
      {"zero height", fields(2, 0, 24, 0, 0x4D42), 16},
      {"lowest height", fields(2, INT32_MIN, 24, 0, 0x4D42), 16},
      {"absurd width", fields(1 << 28, 1, 24, 0, 0x4D42), 16},
      {"short pixel data", fields(2, 3, 24, 0, 0x4D42), 23},
  };
  for (const Case& c : cases) {
    const std::string path = TempPath("reject.bmp");
    WriteBytes(path, BuildBmp(c.fields, std::vector<unsigned char>(c.rowBytes, 1)));
    // The sentinel values show that the outputs are written only when the read succeeds.
    int width = -7;
    int height = -8;
    std::vector<unsigned char> pixels = {42};
    EXPECT_FALSE(ZoBMPTools::ReadBMP24(path, width, height, pixels)) << c.what;
    EXPECT_EQ(width, -7) << c.what;
    EXPECT_EQ(height, -8) << c.what;
    EXPECT_EQ(pixels, std::vector<unsigned char>{42}) << c.what;
    std::remove(path.c_str());
  }
}

TEST(ReadBmp24, MissingOrTruncatedHeaderIsRejected) {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> pixels;
  EXPECT_FALSE(ZoBMPTools::ReadBMP24(TempPath("absent.bmp"), width, height, pixels));
  const std::string path = TempPath("stub.bmp");
  BmpFields fields;
  fields.width = 1;
  fields.height = 1;
  std::vector<unsigned char> bytes = BuildBmp(fields, {});
  // The header is cut to 30 of its 54 bytes.
  bytes.resize(30);
  WriteBytes(path, bytes);
  EXPECT_FALSE(ZoBMPTools::ReadBMP24(path, width, height, pixels));
  std::remove(path.c_str());
}

// Odd widths have padded file rows; the loaded page must still line up. The
// file's blue, green, red bytes go through the 24-bit intake's swap.
TEST(SetBmpDataByPath, LoadsEveryWidthRowAligned) {
  // These widths give strides of 4, 8, 12, 12, 16 and 24 bytes. So every case has padding except
  // width 4, whose 12 pixel bytes fill whole words.
  for (int width : {1, 2, 3, 4, 5, 7}) {
    const int height = 4;
    const std::vector<unsigned char> display = PatternRows(width, height);
    BmpFields fields;
    fields.width = width;
    fields.height = height;
    const std::string path = TempPath("page.bmp");
    WriteBytes(path, BuildBmp(fields, ReverseRows(display, height)));

    ZoWDKAPI api;
    api.SetBMPDataByPath(path.c_str());
    ASSERT_EQ(api.matSrc.size(), cv::Size(width, height)) << width;
    const size_t stride = display.size() / height;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const unsigned char* file = &display[y * stride + x * 3];
        // The file's blue, green, red bytes go through the 24-bit intake's swap, so they land
        // reversed.
        EXPECT_EQ(api.matSrc.at<cv::Vec3b>(y, x), cv::Vec3b(file[2], file[1], file[0]))
            << "width " << width << " at " << x << "," << y;
      }
    }
    std::remove(path.c_str());
  }
}

TEST(SetBmpDataByPath, UnreadableFileChangesNothing) {
  std::vector<unsigned char> page(6, 50);
  ZoWDKAPI api;
  api.SetBMPData(page.data(), page.size(), 3, 2, 8, nullptr);
  api.SetBMPDataByPath(TempPath("absent.bmp").c_str());
  api.SetBMPDataByPath(nullptr);
  EXPECT_EQ(api.matSrc.size(), cv::Size(3, 2));
  // A missing file or a null path keeps matSrc wrapping the earlier caller buffer.
  EXPECT_EQ(api.matSrc.data, page.data());
}
