// The printer languages (command families) and what they share. Each family
// lives in its own file, which holds everything that language does: its page
// set-up and commands, its limits, what a printer of that language can do,
// its status request and the parser of the reply:
//   family_tspl.cpp      TSPL labels, and bare TSPL bitmaps
//   family_pagemode.cpp  ESC/POS page mode
//   family_standard.cpp  ESC/POS standard mode with its document framing, and
//                        the ESC/POS real-time status both ESC/POS families use
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "driver_settings.h"
#include "sink.h"
#include "zoapi.h"

// Paper the language can track (bits of ThermalCapabilities::tracking); the
// same bits as IPP's media-tracking in PAPPL.
enum : unsigned { kThermalTrackingContinuous = 0x01, kThermalTrackingGap = 0x02, kThermalTrackingMark = 0x04 };

// Paper and cover state a printer reports (bits of a parsed status reply).
enum : unsigned {
  kThermalStatusMediaEmpty = 1u << 0,
  kThermalStatusMediaLow = 1u << 1,
  kThermalStatusDoorOpen = 1u << 2,
  kThermalStatusMediaJam = 1u << 3,
};

// What a printer of a language can do, as the printer application offers it.
struct ThermalCapabilities {
  unsigned tracking;  // kThermalTracking* bits of the paper it prints on
  bool cutter;        // it cuts (IPP finishings trim)
  // Darkness levels its own darkness command takes (0 keeps the printer's
  // own darkness, then level 1 up); 0 when it has none.
  int darknessLevels;
  // Print speeds its speed command takes, hundredths of millimetres per
  // second; both 0 when it has none.
  int speedMin, speedMax;
  // The bytes that make a printer of the language identify itself by a
  // sound; null when it has none.
  const unsigned char* identify;
  size_t identifyLength;
};

// What one command family sends, step by step, and what it can do. Every
// step writes only to the sink it is given.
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
  ThermalCapabilities capabilities;
  // The status request ("" when the language has none) and the parser of
  // the language's own reply (status words are read before it, by
  // ThermalParseStatusReply): true with *status set when the reply is
  // complete and understood; false for a partial or unknown reply.
  const char* statusRequest;
  size_t statusRequestLength;
  bool (*parseStatus)(const std::string& reply, unsigned* status);
};

// The steps of a family.
const ThermalFamily& ThermalFamilySteps(ThermalCommandFamily family);

// The family of a settings record.
const ThermalFamily& ThermalFamilyOfSettings(const OEMDEV& settings);

// The families, each defined in its own file.
extern const ThermalFamily kThermalTsplFamily;
extern const ThermalFamily kThermalBitmapOnlyFamily;
extern const ThermalFamily kThermalPageModeFamily;
extern const ThermalFamily kThermalStandardFamily;

// The status request of a language ("" for none).
std::string ThermalStatusRequest(ThermalCommandFamily family);

// Decodes a printer's reply to ThermalStatusRequest: status words (see
// ThermalStatusWords), else the language's own reply (see ThermalFamily).
bool ThermalParseStatusReply(ThermalCommandFamily family, const std::string& reply, unsigned* status);

// --- Shared by the families --------------------------------------------------

// The status words a printer may send on its back channel, whatever its
// language: "OK", "OP" (paper out) and "LP" (paper low). True with the
// status for one of them; false for any other line.
bool ThermalStatusWord(const std::string& line, unsigned* status);

// Parses reply lines of status words (see ThermalStatusWord); the last word
// understood counts. False when no line is one.
bool ThermalStatusWords(const std::string& reply, unsigned* status);

// Longest feed one ESC J command can carry.
constexpr long long kThermalMaxFeedPerCommand = 255;

// Calls emit(rows) for each ESC J command of a feed of dots rows, at most 255
// rows each. Counts are 64-bit, so that a huge setting cannot overflow.
template <typename Emit>
void ThermalForEachFeedCommand(long long dots, Emit emit) {
  while (dots > 0) {
    const long long chunk = dots > kThermalMaxFeedPerCommand ? kThermalMaxFeedPerCommand : dots;
    emit(static_cast<int>(chunk));
    dots -= chunk;
  }
}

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

// --- TSPL (family_tspl.cpp) ---------------------------------------------------

// Adds a label's set-up commands (SIZE in whole millimetres of dotsPerMm
// dots, GAP or BLINE by the paper type, the cutter's SET, DIRECTION, REFERENCE, SPEED and
// DENSITY when set, CLS) to the handle's command list, and its PRINT
// command with the copies.
void ThermalTsplAddHeader(ZoHandle handle, long width, long height, int dotsPerMm, const OEMDEV& settings);
void ThermalTsplAddFooter(ZoHandle handle, int copies);

// The DENSITY level 0 .. 15 of a darkness 0 .. 100 (clamped); 0 keeps the
// printer's own darkness.
int ThermalTsplDensity(int darkness);
// The SPEED 0 .. 6 (inches per second) of a print speed in hundredths of
// millimetres per second; 0 keeps the printer's own speed.
int ThermalTsplSpeed(int printSpeed);

// --- ESC/POS page mode (family_pagemode.cpp) ------------------------------------

// Adds ESC @ and the page set-up (a print area on gap paper), and the print
// command with the copies (or the feed offset on continuous paper).
void ThermalPageModeAddHeader(ZoHandle handle, long width, long height, const OEMDEV& settings);
void ThermalPageModeAddFooter(ZoHandle handle, int copies, int dotsPerMm, const OEMDEV& settings);

// --- ESC/POS standard mode (family_standard.cpp) ---------------------------------

// The page's raster commands, once per copy, behind the 600 zero bytes;
// blank rows fed around each copy as the settings keep them. Returns 0, or
// -1 without writing anything when the commands could not all be held in
// memory.
int ThermalSendStandardPage(ZoHandle handle, int copies, const StZoInfo& info, const OEMDEV& settings,
                            ThermalSink* sink);

// ESC/POS standard mode with blank rows fed: appends to the handle's command
// list the raster commands of its output image as ZO_DoPrintBMP would with
// record (the record attached to the handle: GS v 0, ESC * or ESC K), except
// that white runs inside the page at least one band tall are sent as ESC J
// feeds of at most 255 rows each. Every dot prints where it would without the
// feeds, and the paper ends where it would: with ESC * and ESC K, whose short
// last band is padded, the last piece starts on the page's band grid, and a
// few white rows of the last run fed may still go out as raster. Commands or
// band endings that cannot be cut (TSPL, ESC * without ending, pages too wide
// for the command) give ZO_DoPrintBMP's commands unchanged.
void ThermalAddRasterFeedingBlankRows(ZoHandle handle, const StZoInfo* record);

// The ESC/POS real-time status of both ESC/POS families: the request
// (DLE EOT 2, DLE EOT 4) and the parser of its two reply bytes.
extern const unsigned char kThermalEscPosStatusRequest[6];
bool ThermalEscPosParseStatus(const std::string& reply, unsigned* status);
