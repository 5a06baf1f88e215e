// The label paper a TSPL label is printed on: GAP or BLINE with the gap or
// mark length and offset from the settings record, or nothing where the
// printer keeps its own setting; and what happens to a printed label (cut,
// peeled, torn off).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core_pages.h"
#include "options.h"
#include "thermal_core.h"

namespace {

// The lines between SIZE and DIRECTION of a small black TSPL label printed
// with the settings.
std::string PaperLines(const OEMDEV& settings) {
  const ThermalPageDesc desc = thermaltest::ChunkyPageDesc(16, 8, THERMAL_CSPACE_W, 8);
  const std::string bytes = thermaltest::ConvertedPage(desc, std::vector<unsigned char>(16 * 8, 0), settings);
  const size_t size = bytes.find("SIZE ");
  const size_t direction = bytes.find("DIRECTION ");
  if (size == std::string::npos || direction == std::string::npos) {
    ADD_FAILURE() << "no TSPL header in " << bytes.size() << " bytes";
    return "";
  }
  const size_t afterSize = bytes.find("\r\n", size) + 2;
  return bytes.substr(afterSize, direction - afterSize);
}

TEST(LabelMedia, PaperTypeAndGapSizesGiveTheirCommand) {
  const int32_t cleared = 0;
  const struct {
    int32_t paperType;
    int32_t length, offset;  // the record's values
    const char* lines;
  } cases[] = {
      // A cleared record (tests, fuzzing, PPDs made before the sizes) prints
      // what labels always printed.
      {1, cleared, cleared, "GAP 2 mm,2 mm\r\n"},
      {0, cleared, cleared, "GAP 0 mm,0 mm\r\n"},
      // Continuous paper ignores the sizes.
      {0, ThermalGapField(7), ThermalGapField(3), "GAP 0 mm,0 mm\r\n"},
      {1, ThermalGapField(4), ThermalGapField(4), "GAP 2 mm,2 mm\r\n"},
      {1, ThermalGapField(5), ThermalGapField(0), "GAP 2.5 mm,0 mm\r\n"},
      {1, ThermalGapField(1), ThermalGapField(50), "GAP 0.5 mm,25 mm\r\n"},
      {2, cleared, cleared, "BLINE 2 mm,2 mm\r\n"},
      {2, ThermalGapField(6), ThermalGapField(3), "BLINE 3 mm,1.5 mm\r\n"},
      // The printer's own setting: neither command, whatever the sizes.
      {3, ThermalGapField(9), ThermalGapField(9), ""},
      {3, cleared, cleared, ""},
      // Record values no front end gives fall back to 2 mm; other paper
      // types are gap paper, as every non-zero type was before marks.
      {1, 52, -1, "GAP 2 mm,2 mm\r\n"},
      {7, ThermalGapField(3), cleared, "GAP 1.5 mm,2 mm\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.paperType) + " " + std::to_string(c.length) + " " + std::to_string(c.offset));
    OEMDEV settings{};
    settings.iCommandMode = 1;
    settings.iPaperType = c.paperType;
    settings.iGapLength = c.length;
    settings.iGapOffset = c.offset;
    EXPECT_EQ(PaperLines(settings), c.lines);
  }
}

// The cutter, peeler or tear bar follows the paper's line; the printer's
// own setting, and values no front end gives, send nothing.
TEST(LabelMedia, LabelCutterSetsItsMode) {
  const struct {
    int32_t paperType, cutter;
    const char* lines;
  } cases[] = {
      {1, 0, "GAP 2 mm,2 mm\r\n"},
      {1, 1, "GAP 2 mm,2 mm\r\nSET CUTTER 1\r\n"},
      {2, 2, "BLINE 2 mm,2 mm\r\nSET CUTTER BATCH\r\n"},
      {0, 3, "GAP 0 mm,0 mm\r\nSET CUTTER OFF\r\n"},
      {3, 4, "SET PEEL ON\r\n"},
      {1, 5, "GAP 2 mm,2 mm\r\nSET TEAR ON\r\n"},
      {1, 6, "GAP 2 mm,2 mm\r\n"},
      {1, -1, "GAP 2 mm,2 mm\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.paperType) + " " + std::to_string(c.cutter));
    OEMDEV settings{};
    settings.iCommandMode = 1;
    settings.iPaperType = c.paperType;
    settings.iLabelCutter = c.cutter;
    EXPECT_EQ(PaperLines(settings), c.lines);
  }
}

// The record's value keeps 0 for "not chosen" and holds choices to 0 .. 25 mm.
TEST(LabelMedia, GapFieldRoundTripsItsRange) {
  for (int halves = 0; halves <= kThermalGapMaxHalves; ++halves) {
    EXPECT_NE(ThermalGapField(halves), 0);
    EXPECT_EQ(ThermalGapHalves(ThermalGapField(halves)), halves);
  }
  EXPECT_EQ(ThermalGapHalves(0), kThermalGapDefaultHalves);
  EXPECT_EQ(ThermalGapHalves(ThermalGapField(-3)), 0);
  EXPECT_EQ(ThermalGapHalves(ThermalGapField(kThermalGapMaxHalves + 9)), kThermalGapMaxHalves);
}

}  // namespace
