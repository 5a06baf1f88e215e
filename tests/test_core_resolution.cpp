// Printers of any resolution: label sizes and offsets in the printer's own
// millimetres (8 dots at 203 dpi, 12 at 300, 24 at 600).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core_pages.h"
#include "thermal_core.h"

namespace {

// A white 8-bit gray page of width x height dots at dpi with one black column at x = 0.
struct GrayPage {
  ThermalPageDesc desc{};
  std::vector<unsigned char> pixels;
  GrayPage(unsigned width, unsigned height, unsigned dpi) {
    desc = thermaltest::ChunkyPageDesc(width, height, THERMAL_CSPACE_SW, 8, dpi, dpi);
    pixels.assign(static_cast<size_t>(width) * height, 255);
    for (unsigned y = 0; y < height; y++) pixels[static_cast<size_t>(y) * width] = 0;
  }
};

// The TSPL stream of one page.
std::string Label(const GrayPage& page, const OEMDEV& settings) {
  return thermaltest::ConvertedPage(page.desc, page.pixels, settings);
}

OEMDEV Tspl() {
  OEMDEV settings{};
  settings.iCommandMode = 1;
  settings.iPaperType = 1;
  settings.dwImageSelected = 3;
  return settings;
}

TEST(Resolution, LabelSizeInThePrintersMillimetres) {
  const struct {
    unsigned width, height, dpi;
    const char* size;
  } cases[] = {
      {812, 1218, 203, "SIZE 102 mm,153 mm\r\n"},  // 4 x 6 in, as always at 203 dpi
      {832, 1218, 203, "SIZE 104 mm,153 mm\r\n"},
      {1200, 1800, 300, "SIZE 100 mm,150 mm\r\n"},  // 4 x 6 in: 1200 x 1800 dots of 12 per mm
      {1201, 1799, 300, "SIZE 101 mm,150 mm\r\n"},
      {2400, 3600, 600, "SIZE 100 mm,150 mm\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const std::string out = Label(GrayPage(c.width, c.height, c.dpi), Tspl());
    EXPECT_NE(out.find(c.size), std::string::npos) << out.substr(600, 40);
  }
}

TEST(Resolution, OffsetsMoveByThePrintersMillimetres) {
  // One black column at x = 0 moved right by 1 mm: dot 8 at 203 dpi, 12 at 300.
  for (const auto& c : {std::pair<unsigned, unsigned>{203, 8}, {300, 12}, {600, 24}}) {
    SCOPED_TRACE(c.first);
    OEMDEV settings = Tspl();
    settings.iOffsetX = 1;
    const std::string out = Label(GrayPage(64, 8, c.first), settings);
    const std::string bitmap = "BITMAP 0,0,8,8,1,";
    const size_t at = out.find(bitmap);
    ASSERT_NE(at, std::string::npos);
    const std::string row = out.substr(at + bitmap.size(), 8);  // TSPL prints 0 bits
    for (unsigned byte = 0; byte < 8; byte++) {
      const unsigned char expected =
          byte == c.second / 8 ? static_cast<unsigned char>(~(0x80 >> (c.second % 8))) : 0xFF;
      EXPECT_EQ(static_cast<unsigned char>(row[byte]), expected) << "byte " << byte;
    }
  }
}

}  // namespace
