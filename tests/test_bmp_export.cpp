// Output map and BMP export of the pipeline.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "ZoWDKAPI.h"
#include "filter_process.h"
#include "images.h"

namespace {

using thermaltest::RandomImage;
using thermaltest::SameImage;
using thermaltest::TempPath;

// The seed of this suite's random images.
constexpr uint64_t kSeed = 5;

// Reads a little-endian 16-bit value, low byte first: the bytes 0x42, 0x4D at the offset give
// 0x4D42.
uint32_t Le16(const unsigned char* bytes, int offset) { return bytes[offset] | (bytes[offset + 1] << 8); }

// Joins two 16-bit halves, the one at offset + 2 shifted up by 16, for a little-endian 32-bit
// value.
uint32_t Le32(const unsigned char* bytes, int offset) { return Le16(bytes, offset) | (Le16(bytes, offset + 2) << 16); }

// An encoded BMP with its length, released with delete[].
struct Encoded {
  // Owns the encoder's buffer, so it is freed with delete[], the same way the unsized buffer is
  // freed by hand further down.
  std::unique_ptr<unsigned char[]> bytes;
  // Written by the encoder through its pointer; a failed encoding leaves it untouched, so it stays
  // 0 here.
  unsigned long size = 0;
};

// Each call uses a fresh API object; the buffer outlives that object because the unique_ptr takes
// ownership of it. A bit depth the encoder does not support leaves bytes null.
Encoded Encode(const cv::Mat& image, int bits) {
  ZoWDKAPI api;
  Encoded encoded;
  encoded.bytes.reset(api.OpenCVMatToBMPBuffer(image, &encoded.size, bits));
  return encoded;
}

// Decodes an encoded BMP with OpenCV's own reader.
cv::Mat Decode(const Encoded& encoded, int flags) {
  // Copies the bytes into a vector because cv::imdecode reads an array of bytes, not a raw pointer
  // and length.
  const std::vector<unsigned char> bytes(encoded.bytes.get(), encoded.bytes.get() + encoded.size);
  return cv::imdecode(bytes, flags);
}

// A missing file fails to open, so both iterators start at end and the result is empty; the saving
// test relies on this to see that nothing was written.
std::vector<unsigned char> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// ---------------------------------------------------------------------------
// Output record

TEST(OutMatInfo, EmptyBeforeIntakeThenSizesAndAddress) {
  ZoWDKAPI api;
  // Before any page arrives there is no output image, yet the channel count already reads 1.
  ZoOutMatInfo info = api.GetOutMatInfo();
  EXPECT_EQ(info.lSrcWidth, 0);
  EXPECT_EQ(info.lSrcHeight, 0);
  EXPECT_EQ(info.lOutWidth, 0);
  EXPECT_EQ(info.lOutHeight, 0);
  EXPECT_EQ(info.iOutChannels, 1);
  EXPECT_EQ(info.pOutData, nullptr);

  std::vector<unsigned char> page(30 * 20 * 3, 200);
  // Set before the intake, this pair scales the 30 x 20 page by 406 / 203 = 2, which the source
  // sizes of 60 x 40 show.
  api.SetBitmapDPI(203, 406);
  api.SetBMPData(page.data(), page.size(), 30, 20, 24, nullptr);
  // Swapping matOut for a 50 x 10 clone shows that the record is read from the current output
  // image, and that the record's copy in stOutMatInfo is updated as well.
  api.matOut = api.matOut(cv::Rect(0, 0, 50, 10)).clone();
  info = api.GetOutMatInfo();
  EXPECT_EQ(info.lSrcWidth, 60);
  EXPECT_EQ(info.lSrcHeight, 40);
  EXPECT_EQ(info.lOutWidth, 50);
  EXPECT_EQ(info.lOutHeight, 10);
  EXPECT_EQ(info.iOutChannels, 3);
  EXPECT_EQ(info.pOutData, api.matOut.data);
  EXPECT_EQ(api.stOutMatInfo.lOutWidth, 50);
  EXPECT_EQ(api.stOutMatInfo.pOutData, api.matOut.data);
}

// ---------------------------------------------------------------------------
// Output map

TEST(OutMap, TwentyFourBitRowsArePaddedWithZeros) {
  ZoWDKAPI api;
  api.matOut = RandomImage(2, 5, CV_8UC3, kSeed);
  std::vector<unsigned char> buffer(40, 0xAA);
  // Each row of 5 pixels has 15 bytes, padded to 16; two rows make the 32 bytes returned, and byte
  // 32 keeps its 0xAA.
  ASSERT_EQ(api.SetOutMapData(buffer.data(), 32, 24), 32);
  for (int r = 0; r < 2; ++r) {
    EXPECT_EQ(0, std::memcmp(&buffer[r * 16], api.matOut.ptr(r), 15)) << r;
    EXPECT_EQ(buffer[r * 16 + 15], 0) << r;
  }
  EXPECT_EQ(buffer[32], 0xAA) << "nothing past the map";

  std::vector<unsigned char> small(31, 0xAA);
  // 31 bytes is one short of the 32 the map needs, so it returns 0 and leaves every byte as it
  // was.
  EXPECT_EQ(api.SetOutMapData(small.data(), small.size(), 24), 0);
  EXPECT_EQ(small, std::vector<unsigned char>(31, 0xAA));
}

TEST(OutMap, ConversionsToTheRequestedPixelSize) {
  ZoWDKAPI api;
  const cv::Mat gray = (cv::Mat_<uchar>(1, 2) << 7, 200);
  const cv::Mat bgra(1, 1, CV_8UC4, cv::Scalar(1, 2, 3, 4));
  const cv::Mat bgr(1, 1, CV_8UC3, cv::Scalar(9, 8, 7));
  struct Case {
    const char* what;
    cv::Mat image;
    int bits;
    std::vector<unsigned char> expected;
  };
  // Gray is copied into all three channels, and 32 bits add an alpha of 255. At 24 bits, alpha is
  // dropped and each row is padded to a multiple of 4: two gray pixels make 6 bytes plus 2 zeros.
  const Case cases[] = {
      {"gray at 32", gray, 32, {7, 7, 7, 255, 200, 200, 200, 255}},
      {"gray at 24", gray, 24, {7, 7, 7, 200, 200, 200, 0, 0}},
      {"bgra at 24", bgra, 24, {1, 2, 3, 0}},
      {"bgra at 32", bgra, 32, {1, 2, 3, 4}},
      {"bgr at 32", bgr, 32, {9, 8, 7, 255}},
  };
  for (const Case& c : cases) {
    api.matOut = c.image;
    std::vector<unsigned char> buffer(c.expected.size(), 0xAA);
    EXPECT_EQ(api.SetOutMapData(buffer.data(), buffer.size(), c.bits), static_cast<int64_t>(c.expected.size()))
        << c.what;
    EXPECT_EQ(buffer, c.expected) << c.what;
  }
}

TEST(OutMap, FailuresReturnZeroAndWriteNothing) {
  std::vector<unsigned char> buffer(64, 0xAA);
  ZoWDKAPI api;
  // Each call below hits one rejected input: no image, 16 bits, a size of 0, a null buffer, and a
  // two-channel image.
  EXPECT_EQ(api.SetOutMapData(buffer.data(), buffer.size(), 24), 0) << "no image";
  api.matOut = RandomImage(2, 2, CV_8UC3, kSeed);
  EXPECT_EQ(api.SetOutMapData(buffer.data(), buffer.size(), 16), 0);
  EXPECT_EQ(api.SetOutMapData(buffer.data(), 0, 24), 0);
  EXPECT_EQ(api.SetOutMapData(nullptr, buffer.size(), 24), 0);
  api.matOut = RandomImage(2, 2, CV_8UC2, kSeed);
  EXPECT_EQ(api.SetOutMapData(buffer.data(), buffer.size(), 32), 0);
  EXPECT_EQ(buffer, std::vector<unsigned char>(64, 0xAA));
}

// ---------------------------------------------------------------------------
// BMP encoding

TEST(BmpBuffer, TwentyFourBitHeaderOfOnePixel) {
  const cv::Mat pixel(1, 1, CV_8UC3, cv::Scalar(10, 20, 30));
  // 54 header bytes plus one row of 3 pixel bytes padded to 4 make 58.
  const Encoded bmp = Encode(pixel, 24);
  ASSERT_NE(bmp.bytes, nullptr);
  ASSERT_EQ(bmp.size, 58u);
  const unsigned char* b = bmp.bytes.get();
  EXPECT_EQ(Le16(b, 0), 0x4D42u);
  EXPECT_EQ(Le32(b, 2), 58u);
  EXPECT_EQ(Le32(b, 6), 0u);
  // The info-header fields follow: pixel data at offset 54, a 40-byte info header, a width and
  // height of 1, one plane, 24 bits, no compression, and 4 bytes of image data.
  EXPECT_EQ(Le32(b, 10), 54u);
  EXPECT_EQ(Le32(b, 14), 40u);
  EXPECT_EQ(Le32(b, 18), 1u);
  EXPECT_EQ(Le32(b, 22), 1u);
  EXPECT_EQ(Le16(b, 26), 1u);
  EXPECT_EQ(Le16(b, 28), 24u);
  EXPECT_EQ(Le32(b, 30), 0u);
  EXPECT_EQ(Le32(b, 34), 4u);
  for (int offset : {38, 42, 46, 50}) EXPECT_EQ(Le32(b, offset), 0u) << offset;
  EXPECT_EQ(std::vector<unsigned char>(b + 54, b + 58), (std::vector<unsigned char>{10, 20, 30, 0}));
}

TEST(BmpBuffer, OneBitPacksMostSignificantFirstAboveHalfGray) {
  cv::Mat image(2, 10, CV_8UC1, cv::Scalar(0));
  // The threshold is strictly above 128: 129 sets its bit, while 128 stays clear.
  image.at<uchar>(0, 0) = 129;  // top row: 1000 0000 01
  image.at<uchar>(0, 9) = 255;
  image.at<uchar>(0, 1) = 128;
  image.at<uchar>(1, 7) = 200;  // bottom row: 0000 0001 00
  const Encoded bmp = Encode(image, 1);
  // 10 bits fill 2 bytes, padded to 4 per row, after a header plus a two-entry palette that ends
  // at 62.
  ASSERT_EQ(bmp.size, 62u + 2 * 4);
  const unsigned char* b = bmp.bytes.get();
  EXPECT_EQ(Le32(b, 10), 62u);
  EXPECT_EQ(Le32(b, 34), 8u);
  EXPECT_EQ(std::vector<unsigned char>(b + 54, b + 62), (std::vector<unsigned char>{0, 0, 0, 0, 255, 255, 255, 0}));
  // Stored bottom-up: first the image's last row.
  EXPECT_EQ(std::vector<unsigned char>(b + 62, b + 70),
            (std::vector<unsigned char>{0x01, 0x00, 0, 0, 0x80, 0x40, 0, 0}));
}

TEST(BmpBuffer, EightBitStoresGrayWithARamp) {
  const cv::Mat colour = RandomImage(3, 5, CV_8UC3, kSeed);
  const Encoded bmp = Encode(colour, 8);
  const unsigned char* b = bmp.bytes.get();
  // A 256-entry palette of 4 bytes each gives 54 + 1024 = 1078; rows of 5 bytes are padded to 8,
  // over 3 rows.
  ASSERT_EQ(bmp.size, 1078u + 3 * 8);
  EXPECT_EQ(Le32(b, 10), 1078u);
  for (int k = 0; k < 256; ++k) {
    ASSERT_EQ(std::vector<unsigned char>(b + 54 + 4 * k, b + 58 + 4 * k),
              (std::vector<unsigned char>{uchar(k), uchar(k), uchar(k), 0}))
        << k;
  }
  cv::Mat gray;
  cv::cvtColor(colour, gray, cv::COLOR_BGR2GRAY);
  EXPECT_TRUE(SameImage(Decode(bmp, cv::IMREAD_GRAYSCALE), gray));
  // Byte 1078 + 5 is the first padding byte of the first stored row.
  EXPECT_EQ(b[1078 + 5], 0) << "row padding";
}

// Every depth and channel count decodes back with OpenCV's reader.
TEST(BmpBuffer, EncodedFilesDecodeToTheirImages) {
  const cv::Mat colour = RandomImage(7, 13, CV_8UC3, kSeed);
  cv::Mat gray;
  cv::cvtColor(colour, gray, cv::COLOR_BGR2GRAY);
  cv::Mat bgra;
  cv::cvtColor(colour, bgra, cv::COLOR_BGR2BGRA);
  bgra.forEach<cv::Vec4b>([](cv::Vec4b& p, const int*) { p[3] = static_cast<uchar>(p[1] + 17); });
  cv::Mat grayAlpha;
  cv::merge(std::vector<cv::Mat>{gray, RandomImage(7, 13, CV_8UC1, 9)}, grayAlpha);
  cv::Mat grayBgr;
  cv::cvtColor(gray, grayBgr, cv::COLOR_GRAY2BGR);
  cv::Mat bits;
  cv::threshold(gray, bits, 128, 255, cv::THRESH_BINARY);

  EXPECT_TRUE(SameImage(Decode(Encode(colour, 24), cv::IMREAD_UNCHANGED), colour));
  // At 24 bits the alpha channel is dropped, and gray is written as three equal channels, so both
  // decode as BGR.
  EXPECT_TRUE(SameImage(Decode(Encode(bgra, 24), cv::IMREAD_UNCHANGED), colour));
  EXPECT_TRUE(SameImage(Decode(Encode(gray, 24), cv::IMREAD_UNCHANGED), grayBgr));
  EXPECT_TRUE(SameImage(Decode(Encode(gray, 8), cv::IMREAD_GRAYSCALE), gray));
  EXPECT_TRUE(SameImage(Decode(Encode(bgra, 8), cv::IMREAD_GRAYSCALE), gray));
  // At 8 bits the gray-plus-alpha image keeps only its gray channel.
  EXPECT_TRUE(SameImage(Decode(Encode(grayAlpha, 8), cv::IMREAD_GRAYSCALE), gray));
  EXPECT_TRUE(SameImage(Decode(Encode(colour, 1), cv::IMREAD_GRAYSCALE), bits));
  // A region of a larger image has rows that are not contiguous.
  const cv::Mat wide = RandomImage(9, 40, CV_8UC3, kSeed);
  const cv::Mat region = wide(cv::Rect(3, 1, 13, 7));
  EXPECT_TRUE(SameImage(Decode(Encode(region, 24), cv::IMREAD_UNCHANGED), region));
}

TEST(BmpBuffer, UnsupportedRequestsGiveNullAndKeepTheSize) {
  ZoWDKAPI api;
  unsigned long size = 1234;
  const cv::Mat image = RandomImage(2, 2, CV_8UC3, kSeed);
  // Neither 32 nor 16 bits is encoded; an empty image and 16-bit samples are refused too. None of
  // these failures writes the size.
  EXPECT_EQ(api.OpenCVMatToBMPBuffer(image, &size, 32), nullptr);
  EXPECT_EQ(api.OpenCVMatToBMPBuffer(image, &size, 16), nullptr);
  EXPECT_EQ(api.OpenCVMatToBMPBuffer(cv::Mat(), &size, 24), nullptr);
  EXPECT_EQ(api.OpenCVMatToBMPBuffer(cv::Mat(2, 2, CV_16UC1, cv::Scalar(9)), &size, 8), nullptr);
  EXPECT_EQ(size, 1234u);
  // A null size pointer is accepted, and the buffer is still returned.
  unsigned char* unsized = api.OpenCVMatToBMPBuffer(image, nullptr, 24);
  EXPECT_NE(unsized, nullptr);
  delete[] unsized;
}

// ---------------------------------------------------------------------------
// Saving

TEST(SaveBmp, SaveMatWritesSourceOrOutputAsTwentyFourBits) {
  const cv::Mat page = RandomImage(6, 9, CV_8UC1, kSeed);
  ZoWDKAPI api;
  api.SetBMPData(page.data, page.total(), 9, 6, 8, nullptr);
  api.matOut = RandomImage(4, 3, CV_8UC3, 77);
  const std::string path = TempPath("save.bmp");

  std::remove(path.c_str());
  // Only which values 0 and 1 save; 2 writes no file.
  api.SaveMat(2, path.c_str());
  EXPECT_TRUE(ReadFile(path).empty()) << "which 2 does nothing";

  api.SaveMat(0, path.c_str());
  cv::Mat pageBgr;
  cv::cvtColor(page, pageBgr, cv::COLOR_GRAY2BGR);
  // The 8-bit source page is saved at 24 bits, so it reads back as BGR.
  EXPECT_TRUE(SameImage(cv::imread(path, cv::IMREAD_UNCHANGED), pageBgr));
  api.SaveMat(1, path.c_str());
  EXPECT_TRUE(SameImage(cv::imread(path, cv::IMREAD_UNCHANGED), api.matOut));

  const Encoded expected = Encode(api.matOut, 24);
  // The file holds exactly the bytes of a 24-bit encoding of matOut.
  EXPECT_EQ(ReadFile(path), std::vector<unsigned char>(expected.bytes.get(), expected.bytes.get() + expected.size));
  std::remove(path.c_str());
}

TEST(SaveBmp, SaveMatToBmpReportsFilesItCannotWrite) {
  ZoWDKAPI api;
  const cv::Mat image = RandomImage(3, 3, CV_8UC3, kSeed);
  const std::string path = TempPath("direct.bmp");
  EXPECT_TRUE(api.SaveMatToBMP(image, path.c_str()));
  EXPECT_TRUE(SameImage(cv::imread(path, cv::IMREAD_UNCHANGED), image));
  std::remove(path.c_str());
  // A path inside a missing directory, a null path and an empty image each return false.
  EXPECT_FALSE(api.SaveMatToBMP(image, (TempPath("no-such-dir") + "/x.bmp").c_str()));
  EXPECT_FALSE(api.SaveMatToBMP(image, nullptr));
  EXPECT_FALSE(api.SaveMatToBMP(cv::Mat(), path.c_str()));
}
