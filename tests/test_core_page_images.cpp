// The pictures of a converted page that a front end checks its print with:
// the page's gray as taken in, and the dots after offset, mirror and turn.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core_pages.h"
#include "thermal_core.h"

namespace {

// A 24 x 8 page with a black block in its top left corner, in gray or RGB.
std::vector<unsigned char> BlockPage(const ThermalPageDesc& desc, int samples) {
  std::vector<unsigned char> pixels(static_cast<size_t>(desc.bytesPerLine) * desc.height, 255);
  for (unsigned y = 0; y < 3; ++y)
    for (unsigned x = 0; x < 5; ++x)
      for (int s = 0; s < samples; ++s) pixels[y * desc.bytesPerLine + x * samples + s] = 0;
  return pixels;
}

// The positions of the zero bytes of a picture of the given width, as "x,y".
std::vector<std::string> Black(const std::vector<unsigned char>& picture, uint32_t width) {
  std::vector<std::string> black;
  for (size_t i = 0; i < picture.size(); ++i)
    if (picture[i] == 0) black.push_back(std::to_string(i % width) + "," + std::to_string(i / width));
  return black;
}

TEST(PageImages, SourceAndPrintedDotsAsPrinted) {
  struct Case {
    int32_t colorSpace;
    int samples;
    bool mirror;
  };
  for (const Case c : {Case{THERMAL_CSPACE_W, 1, false}, Case{THERMAL_CSPACE_RGB, 3, true}}) {
    SCOPED_TRACE(c.samples);
    const ThermalPageDesc desc = thermaltest::ChunkyPageDesc(24, 8, c.colorSpace, 8);
    std::vector<unsigned char> pixels = BlockPage(desc, c.samples);
    OEMDEV settings{};
    settings.iCommandMode = 2;
    settings.dwImageSelected = 3;
    settings.iContentAware = 1;
    settings.iMirrorPrint = c.mirror ? 1 : 0;
    settings.iPrintBlankPage = settings.iPrintBlankEnd = 1;
    std::string bytes;
    ThermalSink sink = ThermalStringSink(&bytes);
    std::string error;
    ThermalPageImages images;
    ASSERT_EQ(ThermalConvertPage(desc, pixels.data(), pixels.size(), settings, &sink, &error, &images), 0) << error;
    EXPECT_FALSE(bytes.empty());

    ASSERT_EQ(images.sourceWidth, 24u);
    ASSERT_EQ(images.sourceHeight, 8u);
    ASSERT_EQ(images.printedWidth, 24u);
    ASSERT_EQ(images.printedHeight, 8u);
    std::vector<std::string> block;
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) block.push_back(std::to_string(x) + "," + std::to_string(y));
    EXPECT_EQ(Black(images.source, 24), block);
    std::vector<std::string> printed;
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x)
        printed.push_back(std::to_string(c.mirror ? 23 - (4 - x) : x) + "," + std::to_string(y));
    EXPECT_EQ(Black(images.printed, 24), printed);
  }
}

}  // namespace
