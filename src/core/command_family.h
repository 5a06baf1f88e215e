// The steps of a command family, and what the families share. Each family
// lives in its own file: family_tspl.cpp (TSPL labels and bare TSPL
// bitmaps), family_pagemode.cpp (ESC/POS page mode) and family_standard.cpp
// (ESC/POS standard mode with its document framing).
#pragma once

#include <cstddef>
#include <cstdint>

#include "driver_settings.h"
#include "sink.h"
#include "zoapi.h"

// What one command family sends, step by step. Every step writes only to the
// sink it is given.
struct ThermalFamily {
  const char* name;
  // Before the first page, and after the last.
  void (*startJob)(const OEMDEV& settings, ThermalSink* sink);
  void (*endJob)(const OEMDEV& settings, ThermalSink* sink);
  // Around every page, whether or not it prints.
  void (*startPage)(const OEMDEV& settings, ThermalSink* sink);
  void (*endPage)(const OEMDEV& settings, ThermalSink* sink);
  // The commands of a processed page (the image in handle, width x height
  // dots, dotsPerMm of them per millimetre) with its copies.
  // Returns 0, or -1 when the page's commands could not all be held in
  // memory; then nothing of the page was written.
  int (*writePage)(ZoHandle handle, const StZoInfo& info, long width, long height, int dotsPerMm, int copies,
                   const OEMDEV& settings, ThermalSink* sink);
  // Whether the family's raster command carries a processed page of width x
  // height dots; else 0 with the reason.
  int (*fitsCommand)(uint64_t width, uint64_t height, const OEMDEV& settings, char* reason, size_t reasonSize);
};

// The steps of a family.
const ThermalFamily& ThermalFamilySteps(ThermalCommandFamily family);

extern const ThermalFamily kTsplFamily;
extern const ThermalFamily kBitmapOnlyFamily;
extern const ThermalFamily kPageModeFamily;
extern const ThermalFamily kStandardFamily;

// --- Shared by the families --------------------------------------------------

// Largest number a 16-bit ESC/POS header field can carry.
constexpr uint64_t kMaxHeaderField = 65535;

// Longest feed one ESC J command can carry.
constexpr long long kMaxFeedPerCommand = 255;

// Calls emit(rows) for each ESC J command of a feed of dots rows, at most 255
// rows each. Counts are 64-bit, so that a huge setting cannot overflow.
template <typename Emit>
void ForEachFeedCommand(long long dots, Emit emit) {
  while (dots > 0) {
    const long long chunk = dots > kMaxFeedPerCommand ? kMaxFeedPerCommand : dots;
    emit(static_cast<int>(chunk));
    dots -= chunk;
  }
}

// Dots per millimetre at a resolution, as label printers count them: 8 at 203
// dpi, 12 at 300, 24 at 600 (the nearest whole number); 8 when unknown.
int ThermalDotsPerMillimetre(uint32_t dpi);

// Writes a feed of dots rows as ESC J commands.
void ThermalWriteFeed(ThermalSink* sink, long long dots);

// The record the raster commands of a page are made with: the settings'
// record with the family's encoder.
StZoInfo ThermalPageRecord(const StZoInfo& info, int imageType);

// Writes the 600 zero bytes that precede every page's data.
void ThermalWritePageZero(ThermalSink* sink);

// Owns a flattened command list and frees it on every path.
class ThermalOwnedDatas {
 public:
  ThermalOwnedDatas() = default;
  explicit ThermalOwnedDatas(ZoPrintDatas datas) : datas_(datas) {}
  ~ThermalOwnedDatas() { ZO_FreePrintDatas(&datas_); }
  ThermalOwnedDatas(const ThermalOwnedDatas&) = delete;
  ThermalOwnedDatas& operator=(const ThermalOwnedDatas&) = delete;

  const ZoPrintDatas& get() const { return datas_; }
  // Whether every command arrived: the library leaves a block it could not
  // allocate null (or the whole array), and a missing block is a missing band.
  bool complete() const;

 private:
  ZoPrintDatas datas_{nullptr, 0};
};

// Writes every entry of a flattened command list, skipping empty entries.
void ThermalWriteDatas(const ZoPrintDatas& datas, ThermalSink* sink);

// A step that sends nothing, and a command check that takes every page.
void ThermalNoStep(const OEMDEV& settings, ThermalSink* sink);
int ThermalAnyPageFits(uint64_t width, uint64_t height, const OEMDEV& settings, char* reason, size_t reasonSize);

// Whether a GS v 0 raster command carries rows of width dots.
int ThermalRasterWidthFits(uint64_t width, char* reason, size_t reasonSize);
