// The family registry and what the families share.
#include "command_family.h"

#include <cmath>
#include <cstdio>

#include "escpos_framing.h"
#include "page_commands.h"

const unsigned char gbCMDPageZero[20] = {0};

// The steps of a family.
const ThermalFamily& ThermalFamilySteps(ThermalCommandFamily family) {
  switch (family) {
    case THERMAL_FAMILY_PAGE_MODE:
      return kPageModeFamily;
    case THERMAL_FAMILY_TSPL:
      return kTsplFamily;
    case THERMAL_FAMILY_STANDARD:
      return kStandardFamily;
    case THERMAL_FAMILY_BITMAP_ONLY:
      break;
  }
  return kBitmapOnlyFamily;
}

// Dots per millimetre, rounded to the nearest whole number.
int ThermalDotsPerMillimetre(uint32_t dpi) {
  if (dpi == 0) return 8;
  const long dots = std::lround(dpi / 25.4);
  return dots < 1 ? 1 : static_cast<int>(dots);
}

// Writes ESC J commands until dots rows are fed.
void ThermalWriteFeed(ThermalSink* sink, long long dots) {
  ForEachFeedCommand(dots, [sink](int rows) {
    const unsigned char feed[3] = {0x1B, 0x4A, static_cast<unsigned char>(rows)};
    ThermalSinkWrite(sink, feed, sizeof(feed));
  });
}

// The settings' record with the family's encoder. The intake has already run
// when the record is attached, so its trim flags change nothing in this order;
// they are set so that the record reads as the page was made: the top kept,
// blank rows at the bottom trimmed.
StZoInfo ThermalPageRecord(const StZoInfo& info, int imageType) {
  StZoInfo page = info;
  page.iDoCutEmptyTop = 0;
  page.iDoCutEmptyBottom = 1;
  page.imageType = imageType;
  return page;
}

// Writes the 600 zero bytes that precede every page's data.
void ThermalWritePageZero(ThermalSink* sink) {
  for (int i = 0; i < 30; i++) ThermalSinkWrite(sink, gbCMDPageZero, sizeof(gbCMDPageZero));
}

// Whether the array and every non-empty block were allocated.
bool ThermalOwnedDatas::complete() const {
  if (datas_.count == 0) return true;
  if (!datas_.entries) return false;
  for (uint64_t i = 0; i < datas_.count; i++)
    if (!datas_.entries[i].data && datas_.entries[i].length > 0) return false;
  return true;
}

// Writes every entry of a flattened command list, skipping empty entries.
void ThermalWriteDatas(const ZoPrintDatas& datas, ThermalSink* sink) {
  if (!datas.entries) return;
  for (uint64_t i = 0; i < datas.count; i++)
    if (datas.entries[i].data) ThermalSinkWrite(sink, datas.entries[i].data, datas.entries[i].length);
}

// Sends nothing.
void ThermalNoStep(const OEMDEV&, ThermalSink*) {}

// Takes every page: TSPL BITMAP has no size fields that could overflow.
int ThermalAnyPageFits(uint64_t, uint64_t, const OEMDEV&, char*, size_t) { return 1; }

// GS v 0 carries the bytes of a row in 16 bits.
int ThermalRasterWidthFits(uint64_t width, char* reason, size_t reasonSize) {
  if ((width + 7) / 8 <= kMaxHeaderField) return 1;
  snprintf(reason, reasonSize, "Page width of %llu dots is too wide for the GS v 0 command.",
           static_cast<unsigned long long>(width));
  return 0;
}
