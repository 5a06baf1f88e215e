// Colour pages read as their gray image: only where the conversion reads
// nothing but the gray, and then with the same printer bytes as the colour
// page itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core_pages.h"
#include "thermal_core.h"

namespace {

using thermaltest::ConvertedPage;

// An 8-bit RGB page: gradients in every channel, with pseudo-random noise so
// that neighbouring pixels of equal gray are rare.
struct RgbPage {
  ThermalPageDesc desc{};
  std::vector<unsigned char> pixels;
  RgbPage(unsigned width, unsigned height) {
    desc = thermaltest::ChunkyPageDesc(width, height, THERMAL_CSPACE_RGB, 8);
    pixels.resize(static_cast<size_t>(desc.bytesPerLine) * height);
    unsigned seed = 7;
    for (unsigned y = 0; y < height; y++)
      for (unsigned x = 0; x < width; x++) {
        seed = seed * 1103515245u + 12345u;
        unsigned char* p = &pixels[static_cast<size_t>(y) * desc.bytesPerLine + 3 * x];
        p[0] = static_cast<unsigned char>(x * 255 / width + (seed >> 27));
        p[1] = static_cast<unsigned char>(y * 255 / height);
        p[2] = static_cast<unsigned char>((x + y) * 3 + (seed >> 29));
      }
  }
};

OEMDEV Receipt(int imageSelected) {
  OEMDEV settings{};
  settings.iCommandMode = 2;
  settings.dwImageSelected = imageSelected;
  return settings;
}

TEST(GrayIntake, OnlyColourPagesWhoseGrayIsAllThatIsRead) {
  const RgbPage page(16, 4);
  const auto with = [&](auto change) {
    ThermalPageDesc desc = page.desc;
    OEMDEV settings = Receipt(3);
    change(desc, settings);
    return ThermalPageReadsGray(desc, settings);
  };
  EXPECT_TRUE(with([](ThermalPageDesc&, OEMDEV&) {}));
  EXPECT_TRUE(with([](ThermalPageDesc& d, OEMDEV&) { d.colorSpace = THERMAL_CSPACE_SRGB; }));
  EXPECT_TRUE(with([](ThermalPageDesc& d, OEMDEV&) { d.colorSpace = THERMAL_CSPACE_ADOBERGB; }));
  EXPECT_TRUE(with([](ThermalPageDesc&, OEMDEV& s) { s.dwImageSelected = 13; }));
  EXPECT_TRUE(with([](ThermalPageDesc&, OEMDEV& s) { s.iMirrorPrint = s.iOrientation180 = s.iOffsetX = 1; }));

  // Steps that read the colours, a resize done in colour, other layouts.
  EXPECT_FALSE(with([](ThermalPageDesc&, OEMDEV& s) { s.fDoLaplacian = 0.5f; }));
  EXPECT_FALSE(with([](ThermalPageDesc&, OEMDEV& s) { s.iAddLight = 10; }));
  EXPECT_FALSE(with([](ThermalPageDesc&, OEMDEV& s) { s.iAddContrast = -20; }));
  EXPECT_FALSE(with([](ThermalPageDesc&, OEMDEV& s) { s.iAddColor_G = 5; }));
  EXPECT_FALSE(with([](ThermalPageDesc& d, OEMDEV&) { d.resolutionY = 406; }));
  EXPECT_FALSE(with([](ThermalPageDesc& d, OEMDEV&) { d.colorSpace = THERMAL_CSPACE_SW; }));
  EXPECT_FALSE(with([](ThermalPageDesc& d, OEMDEV&) { d.colorSpace = THERMAL_CSPACE_RGBA; }));
  EXPECT_FALSE(with([](ThermalPageDesc& d, OEMDEV&) { d.bitsPerColor = 16; }));
  EXPECT_FALSE(with([](ThermalPageDesc& d, OEMDEV&) { d.colorOrder = THERMAL_ORDER_CHUNKED + 1; }));
}

// The gray page, converted in bands of uneven length as a front end reads
// it, prints what the colour page prints, for every family and image step
// the gray intake is taken for.
TEST(GrayIntake, TheGrayPagePrintsTheColourPagesBytes) {
  const RgbPage page(61, 37);
  const ThermalPageDesc grayDesc = ThermalGrayPageDesc(page.desc);
  ASSERT_EQ(grayDesc.bytesPerLine, page.desc.width);
  std::vector<unsigned char> gray(static_cast<size_t>(grayDesc.bytesPerLine) * grayDesc.height);
  for (unsigned first = 0, lines = 1; first < page.desc.height; first += lines, lines = lines * 2 + 1) {
    lines = std::min(lines, page.desc.height - first);
    ThermalGrayFromRgbLines(&page.pixels[static_cast<size_t>(first) * page.desc.bytesPerLine], page.desc.bytesPerLine,
                            &gray[static_cast<size_t>(first) * grayDesc.bytesPerLine], page.desc.width, lines);
  }

  std::vector<OEMDEV> cases = {Receipt(3), Receipt(13), Receipt(2)};
  OEMDEV label = Receipt(3);
  label.iCommandMode = 1;
  label.iPaperType = 1;
  cases.push_back(label);
  OEMDEV moved = Receipt(13);
  moved.iCommandMode = 0;
  moved.iMirrorPrint = moved.iOrientation180 = moved.bNegative = 1;
  moved.iOffsetX = 1;
  cases.push_back(moved);
  for (const OEMDEV& settings : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << settings.iCommandMode << " image " << settings.dwImageSelected);
    ASSERT_TRUE(ThermalPageReadsGray(page.desc, settings));
    const std::string colour = ConvertedPage(page.desc, page.pixels, settings);
    ASSERT_GT(colour.size(), 100u);
    EXPECT_EQ(ConvertedPage(grayDesc, gray, settings), colour);
  }
}

}  // namespace
