// One raster page on its way from a front end into the printing core. Every
// front end reads its pages through it: the CUPS filter pulls a page's lines
// from libcups (ReadLines), the printer application has PAPPL push them one
// by one as wide as the media (PutLine through a head crop), and the raster
// fuzz target runs the filter's way. Whichever way the lines come, the page
// is checked before anything is allocated from it, held in page memory,
// lines that never arrive are paper white, a cancel stops the reading at the
// next line, and the page with its copies goes through ThermalConvertPage.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "thermal_core.h"

// How the lines a front end hands over become the page's lines.
struct ThermalLineAdapter {
  enum class Lines {
    kPage,      // the page's own lines, bytesPerLine bytes each
    kCropGray,  // 8-bit lines of lineWidth pixels; the page keeps its width of them from `left`
    kCropBits,  // the same of 1 bit a pixel, set bit black, widened to 8-bit gray (0 black)
  };
  Lines lines = Lines::kPage;
  uint32_t lineWidth = 0;  // pixels of a cropped line
  uint32_t left = 0;       // first of them kept: the print head's first column
  // kCropGray lines that may really be 1-bit black lines packed into their
  // first bytes and white (0xFF) beyond their bits: PAPPL hands a black_1
  // client's lines over unchanged under its own 8-bit header. When every
  // line that arrives is white beyond its bits, the page is read as bits.
  bool maybePacked = false;
};

// Reads the next line, `bytes` bytes, into line; false when the input has
// no more (it ended or failed).
typedef bool (*ThermalLineSource)(void* context, unsigned char* line, size_t bytes);

// What came of ThermalPageReader::Begin.
enum class ThermalPageStart {
  kReady,     // the page is allocated and takes lines
  kRefused,   // the page cannot be printed; nothing was allocated
  kNoMemory,  // the page's memory could not be had
};

class ThermalPageReader {
 public:
  ThermalPageReader() = default;
  ~ThermalPageReader();
  ThermalPageReader(const ThermalPageReader&) = delete;
  ThermalPageReader& operator=(const ThermalPageReader&) = delete;

  // Drops any page still held, checks the new one and its adapter against
  // the limits for these settings, then allocates it. Refused or without
  // memory, *error says why in one line and no page is held.
  ThermalPageStart Begin(const ThermalPageDesc& page, const OEMDEV& settings, const ThermalLimits& limits,
                         std::string* error, const ThermalLineAdapter& adapter = ThermalLineAdapter());

  // Reads lines in order from source, from the first not read yet, until
  // the page has them all, source has no more, or *cancel (when given) is
  // set: checked before the first line and after every line.
  void ReadLines(ThermalLineSource source, void* context, const volatile sig_atomic_t* cancel);

  // Takes line y through the adapter; lines beyond the page are ignored.
  void PutLine(uint32_t y, const unsigned char* line);

  // Converts the page with its copies into sink; lines that never arrived
  // are paper white. Copies other than the page's are checked against the
  // limits first. Returns 0 (also for a page of no copies or no lines,
  // which writes nothing), or -1 with a one-line reason and nothing of the
  // page's data written. With images, also the page's pictures (see
  // ThermalConvertPage).
  int Finish(uint32_t copies, ThermalSink* sink, std::string* error, ThermalPageImages* images = nullptr);

  // Forgets the page. Its memory is kept for the next page, which reuses
  // it when it fits (the destructor frees it).
  void End();

  bool active() const { return active_; }
  // The page as Begin took it.
  const ThermalPageDesc& page() const { return page_; }
  // After its lines: whether a maybe-packed page is read as packed bits.
  bool packed() const { return adapter_.maybePacked && packedTailsWhite_; }

 private:
  ThermalPageStart Refuse(const std::string& reason, std::string* error);
  ThermalPageStart Allocate(std::string* error);
  size_t LineBytes() const;
  unsigned char* PageLine(uint32_t y) const { return pixels_ + static_cast<size_t>(y) * kept_.bytesPerLine; }
  unsigned char* NextLineSlot();
  void LineArrived();
  void KeepBand();
  void FillMissingLines();

  bool active_ = false;
  ThermalPageDesc page_{};  // as handed over
  ThermalPageDesc kept_{};  // as held: the gray image of a page that only its gray matters for
  OEMDEV settings_{};
  ThermalLimits limits_{};
  ThermalLineAdapter adapter_;
  // Page memory of size_ bytes, not zero-filled: every line is either taken
  // or filled with paper white before the conversion. The blocks hold their
  // capacity, and outlive a page (see End).
  unsigned char* pixels_ = nullptr;
  size_t pixelsCapacity_ = 0;
  size_t size_ = 0;
  unsigned char* packed_ = nullptr;  // maybePacked: the head's columns read as bits
  size_t packedCapacity_ = 0;
  bool packedTailsWhite_ = true;
  std::vector<bool> arrived_;  // per line
  uint32_t next_ = 0;          // first line ReadLines has not read
  // A page kept gray passes through a band of colour lines (ReadLines) or
  // one line at a time (PutLine).
  bool grayOnly_ = false;
  std::unique_ptr<unsigned char[]> band_;
  uint32_t bandLines_ = 0;
  uint32_t bandFirst_ = 0;              // page line of the band's first line
  std::vector<unsigned char> scratch_;  // a cropped line read by ReadLines
};
