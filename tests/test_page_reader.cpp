// The core's page reader, which the filter, the printer application and the
// raster fuzz target read every page through: lines pulled in order or
// pushed in any order give the page's own bytes, lines that never arrive
// print as paper white in every colour space, a cancel stops the reading at
// the next line, refused pages hold and write nothing, and a head crop keeps
// the head's columns of wider lines, packed bits included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core_pages.h"
#include "page_reader.h"

namespace {

using thermaltest::ChunkyPageDesc;
using thermaltest::ConvertedPage;

OEMDEV Receipt() {
  OEMDEV settings{};
  settings.iCommandMode = 2;
  settings.dwImageSelected = 3;
  return settings;
}

// Bytes that print as something other than paper white in any format: a
// ramp across, bars down, and some noise.
std::vector<unsigned char> Pattern(const ThermalPageDesc& page) {
  std::vector<unsigned char> pixels(static_cast<size_t>(page.bytesPerLine) * page.height);
  unsigned seed = 11;
  for (size_t i = 0; i < pixels.size(); ++i) {
    seed = seed * 1103515245u + 12345u;
    const size_t x = i % page.bytesPerLine, y = i / page.bytesPerLine;
    pixels[i] = static_cast<unsigned char>((y / 8) % 2 ? x * 255 / page.bytesPerLine : (seed >> 24));
  }
  return pixels;
}

// The page with lines [first, end) as paper white.
std::vector<unsigned char> WhiteLines(const ThermalPageDesc& page, std::vector<unsigned char> pixels, uint32_t first,
                                      uint32_t end) {
  const unsigned char white = page.colorSpace == THERMAL_CSPACE_K ? 0x00 : 0xFF;
  for (uint32_t y = first; y < end; ++y)
    std::fill_n(pixels.begin() + static_cast<long>(y) * page.bytesPerLine, page.bytesPerLine, white);
  return pixels;
}

// A page's lines handed to the reader in order from memory: `available` of
// them, with a cancel raised once line `cancelAfter` is read.
struct MemoryLines {
  const std::vector<unsigned char>* pixels;
  uint32_t available;
  uint32_t cancelAfter = UINT32_MAX;
  uint32_t read = 0;
  volatile sig_atomic_t cancel = 0;
};

bool ReadMemoryLine(void* context, unsigned char* line, size_t bytes) {
  MemoryLines* lines = static_cast<MemoryLines*>(context);
  if (lines->read == lines->available) return false;
  std::copy_n(lines->pixels->begin() + static_cast<long>(lines->read) * bytes, bytes, line);
  if (++lines->read == lines->cancelAfter) lines->cancel = 1;
  return true;
}

// The printer bytes of a page read through the reader with its own copies.
std::string Finished(ThermalPageReader& reader) {
  std::string out, error;
  ThermalSink sink = ThermalStringSink(&out);
  EXPECT_EQ(reader.Finish(reader.page().copies, &sink, &error), 0) << error;
  return out;
}

struct FormatCase {
  const char* name;
  ThermalPageDesc page;
};

// Gray with 0 black and with 0 white (1-bit K), 16-bit gray, and RGB read
// as its gray through the colour band: 150 lines are two whole bands and a
// short one.
std::vector<FormatCase> Formats() {
  return {{"W 8-bit", ChunkyPageDesc(48, 150, THERMAL_CSPACE_W, 8)},
          {"K 1-bit", ChunkyPageDesc(48, 150, THERMAL_CSPACE_K, 1)},
          {"SW 16-bit", ChunkyPageDesc(48, 150, THERMAL_CSPACE_SW, 16)},
          {"RGB", ChunkyPageDesc(48, 150, THERMAL_CSPACE_RGB, 8)}};
}

TEST(PageReader, LinesThatNeverArrivePrintAsPaperWhite) {
  const OEMDEV settings = Receipt();
  ASSERT_TRUE(ThermalPageReadsGray(ChunkyPageDesc(48, 150, THERMAL_CSPACE_RGB, 8), settings));
  for (const FormatCase& c : Formats()) {
    SCOPED_TRACE(c.name);
    const std::vector<unsigned char> pixels = Pattern(c.page);
    const std::string whole = ConvertedPage(c.page, pixels, settings);
    ThermalPageReader reader;
    std::string error;
    // Pulled in order: all of them, or up to where the input ends (inside a
    // band, on a band's end).
    for (uint32_t available : {150u, 100u, 64u, 0u}) {
      SCOPED_TRACE(available);
      ASSERT_EQ(reader.Begin(c.page, settings, ThermalDefaultLimits(), &error), ThermalPageStart::kReady) << error;
      MemoryLines lines{&pixels, available};
      reader.ReadLines(ReadMemoryLine, &lines, nullptr);
      EXPECT_EQ(Finished(reader), ConvertedPage(c.page, WhiteLines(c.page, pixels, available, 150), settings));
    }
    // Pushed from the last line up, with a stretch in the middle missing.
    ASSERT_EQ(reader.Begin(c.page, settings, ThermalDefaultLimits(), &error), ThermalPageStart::kReady) << error;
    for (uint32_t y = 150; y-- > 0;)
      if (y < 40 || y >= 90) reader.PutLine(y, &pixels[static_cast<size_t>(y) * c.page.bytesPerLine]);
    reader.PutLine(150, pixels.data());  // beyond the page: ignored
    const std::string pushed = Finished(reader);
    EXPECT_EQ(pushed, ConvertedPage(c.page, WhiteLines(c.page, pixels, 40, 90), settings));
    EXPECT_NE(pushed, whole);
  }
}

// The page under way is finished with what arrived; no line is asked for
// after the cancel, none at all when it came before the page.
TEST(PageReader, CancelStopsTheReadingAtTheNextLine) {
  const OEMDEV settings = Receipt();
  for (const FormatCase& c : Formats()) {
    SCOPED_TRACE(c.name);
    const std::vector<unsigned char> pixels = Pattern(c.page);
    ThermalPageReader reader;
    std::string error;
    for (uint32_t cancelAfter : {10u, 70u}) {
      ASSERT_EQ(reader.Begin(c.page, settings, ThermalDefaultLimits(), &error), ThermalPageStart::kReady) << error;
      MemoryLines lines{&pixels, 150, cancelAfter};
      reader.ReadLines(ReadMemoryLine, &lines, &lines.cancel);
      EXPECT_EQ(lines.read, cancelAfter);
      EXPECT_EQ(Finished(reader), ConvertedPage(c.page, WhiteLines(c.page, pixels, cancelAfter, 150), settings));
    }
    ASSERT_EQ(reader.Begin(c.page, settings, ThermalDefaultLimits(), &error), ThermalPageStart::kReady) << error;
    MemoryLines lines{&pixels, 150};
    lines.cancel = 1;
    reader.ReadLines(ReadMemoryLine, &lines, &lines.cancel);
    EXPECT_EQ(lines.read, 0u);
    EXPECT_EQ(Finished(reader), ConvertedPage(c.page, WhiteLines(c.page, pixels, 0, 150), settings));
  }
}

// A page is refused against the front end's limits before anything of it
// is held; copies learnt at the page's end are held to the same limits, and
// a refused or empty page writes nothing.
TEST(PageReader, RefusedPagesHoldAndWriteNothing) {
  const OEMDEV settings = Receipt();
  ThermalLimits limits = ThermalDefaultLimits();
  limits.maxCopies = 2;
  limits.maxPageBytes = 48 * 1000;
  ThermalPageReader reader;
  std::string error;
  struct Refusal {
    ThermalPageDesc page;
    const char* reason;
  };
  ThermalPageDesc tooManyCopies = ChunkyPageDesc(48, 10, THERMAL_CSPACE_W, 8);
  tooManyCopies.copies = 3;
  ThermalPageDesc shortLines = ChunkyPageDesc(48, 10, THERMAL_CSPACE_W, 8);
  shortLines.bytesPerLine = 47;
  for (const Refusal& r : std::vector<Refusal>{{tooManyCopies, "copies"},
                                               {ChunkyPageDesc(48, 1001, THERMAL_CSPACE_W, 8), "exceeds the limit"},
                                               {shortLines, "does not match"}}) {
    ASSERT_EQ(reader.Begin(ChunkyPageDesc(48, 10, THERMAL_CSPACE_W, 8), settings, limits, &error),
              ThermalPageStart::kReady);
    error.clear();
    EXPECT_EQ(reader.Begin(r.page, settings, limits, &error), ThermalPageStart::kRefused);
    EXPECT_NE(error.find(r.reason), std::string::npos) << error;
    EXPECT_FALSE(reader.active());  // the page before is gone as well
  }

  std::string out;
  ThermalSink sink = ThermalStringSink(&out);
  EXPECT_EQ(reader.Finish(1, &sink, &error), -1);  // no page
  const ThermalPageDesc page = ChunkyPageDesc(48, 10, THERMAL_CSPACE_W, 8);
  ASSERT_EQ(reader.Begin(page, settings, limits, &error), ThermalPageStart::kReady);
  error.clear();
  EXPECT_EQ(reader.Finish(3, &sink, &error), -1);
  EXPECT_NE(error.find("copies"), std::string::npos) << error;
  EXPECT_EQ(reader.Finish(0, &sink, &error), 0);
  EXPECT_TRUE(out.empty());
  ASSERT_EQ(reader.Begin(ChunkyPageDesc(48, 0, THERMAL_CSPACE_W, 8), settings, limits, &error),
            ThermalPageStart::kReady);
  EXPECT_EQ(reader.Finish(1, &sink, &error), 0);
  EXPECT_TRUE(out.empty());
}

// Media-wide lines through a head crop: the head's columns of gray lines,
// of packed bits, and of 8-bit lines that carry packed bits; columns beyond
// the line are refused.
TEST(PageReader, HeadCropKeepsTheHeadsColumns) {
  const OEMDEV settings = Receipt();
  constexpr uint32_t kMedia = 70, kLeft = 5, kHead = 48, kLines = 30;
  const ThermalPageDesc head = ChunkyPageDesc(kHead, kLines, THERMAL_CSPACE_SW, 8);
  // The page as bits: set bit black; widened, 0 black.
  std::vector<unsigned char> bits((kMedia + 7) / 8 * kLines), widened(kHead * kLines);
  unsigned seed = 5;
  for (uint32_t y = 0; y < kLines; ++y)
    for (uint32_t x = 0; x < kMedia; ++x) {
      seed = seed * 1103515245u + 12345u;
      const bool black = (seed >> 28) % 3 == 0;
      if (black) bits[y * ((kMedia + 7) / 8) + x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
      if (x >= kLeft && x < kLeft + kHead) widened[y * kHead + x - kLeft] = black ? 0x00 : 0xFF;
    }
  const std::string expected = ConvertedPage(head, widened, settings);
  ThermalPageReader reader;
  std::string error;
  const auto print = [&](ThermalLineAdapter::Lines kind, bool maybePacked, const std::vector<unsigned char>& lines,
                         size_t lineBytes) {
    ThermalLineAdapter adapter;
    adapter.lines = kind;
    adapter.lineWidth = kMedia;
    adapter.left = kLeft;
    adapter.maybePacked = maybePacked;
    EXPECT_EQ(reader.Begin(head, settings, ThermalDefaultLimits(), &error, adapter), ThermalPageStart::kReady) << error;
    for (uint32_t y = 0; y < kLines; ++y) reader.PutLine(y, &lines[y * lineBytes]);
    return Finished(reader);
  };
  // Gray lines: the widened bits where the head is, black around it.
  std::vector<unsigned char> gray(kMedia * kLines, 0x00);
  for (uint32_t y = 0; y < kLines; ++y) std::copy_n(&widened[y * kHead], kHead, &gray[y * kMedia + kLeft]);
  EXPECT_EQ(print(ThermalLineAdapter::Lines::kCropGray, false, gray, kMedia), expected);
  EXPECT_EQ(print(ThermalLineAdapter::Lines::kCropBits, false, bits, (kMedia + 7) / 8), expected);

  // The bits in the first bytes of 8-bit lines, white beyond them.
  std::vector<unsigned char> carried(kMedia * kLines, 0xFF);
  for (uint32_t y = 0; y < kLines; ++y)
    std::copy_n(&bits[y * ((kMedia + 7) / 8)], (kMedia + 7) / 8, &carried[y * kMedia]);
  // The head's columns of 8-bit lines, read as gray.
  const auto asGray = [&](const std::vector<unsigned char>& lines) {
    std::vector<unsigned char> columns(kHead * kLines);
    for (uint32_t y = 0; y < kLines; ++y) std::copy_n(&lines[y * kMedia + kLeft], kHead, &columns[y * kHead]);
    return ConvertedPage(head, columns, settings);
  };
  EXPECT_EQ(print(ThermalLineAdapter::Lines::kCropGray, true, carried, kMedia), expected);
  EXPECT_TRUE(reader.packed());
  // The reader keeps its memory from page to page: the same lines on a page
  // that cannot be packed, right after one that was, are read as gray.
  EXPECT_NE(asGray(carried), expected);
  EXPECT_EQ(print(ThermalLineAdapter::Lines::kCropGray, false, carried, kMedia), asGray(carried));
  EXPECT_FALSE(reader.packed());
  // One line that is not white beyond its bits: the page is gray after all.
  carried[7 * kMedia + kMedia - 1] = 0xFE;
  EXPECT_EQ(print(ThermalLineAdapter::Lines::kCropGray, true, carried, kMedia), asGray(carried));
  EXPECT_FALSE(reader.packed());

  ThermalLineAdapter outside;
  outside.lines = ThermalLineAdapter::Lines::kCropGray;
  outside.lineWidth = kMedia;
  outside.left = kMedia - kHead + 1;
  EXPECT_EQ(reader.Begin(head, settings, ThermalDefaultLimits(), &error, outside), ThermalPageStart::kRefused);
  EXPECT_NE(error.find("outside"), std::string::npos) << error;
}

}  // namespace
