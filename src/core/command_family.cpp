// The family registry and what the families share.
#include "command_family.h"

#include <cstdio>

#include "escpos_framing.h"

const unsigned char gbCMDPageZero[20] = {0};

// The steps of a family.
const ThermalFamily& ThermalFamilySteps(ThermalCommandFamily family) {
  switch (family) {
    case THERMAL_FAMILY_PAGE_MODE:
      return kThermalPageModeFamily;
    case THERMAL_FAMILY_TSPL:
      return kThermalTsplFamily;
    case THERMAL_FAMILY_STANDARD:
      return kThermalStandardFamily;
    case THERMAL_FAMILY_BITMAP_ONLY:
      break;
  }
  return kThermalBitmapOnlyFamily;
}

// The family iCommandMode names.
const ThermalFamily& ThermalFamilyOfSettings(const OEMDEV& settings) {
  return ThermalFamilySteps(ThermalFamilyOf(&settings));
}

// The family's request bytes.
std::string ThermalStatusRequest(ThermalCommandFamily family) {
  const ThermalFamily& steps = ThermalFamilySteps(family);
  return std::string(steps.statusRequest, steps.statusRequestLength);
}

// The status words first, whatever the language, then the family's own
// reply; a family without a parser understands no reply.
bool ThermalParseStatusReply(ThermalCommandFamily family, const std::string& reply, unsigned* status) {
  const ThermalFamily& steps = ThermalFamilySteps(family);
  if (!status || !steps.parseStatus || reply.empty()) return false;
  if (reply == "O" || reply == "L") return false;  // a status word on its way
  return ThermalStatusWords(reply, status) || steps.parseStatus(reply, status);
}

// The three words and what each says.
bool ThermalStatusWord(const std::string& line, unsigned* status) {
  if (line == "OK")
    *status = 0;
  else if (line == "OP")
    *status = kThermalStatusMediaEmpty;
  else if (line == "LP")
    *status = kThermalStatusMediaLow;
  else
    return false;
  return true;
}

// Lines end at CR or LF; the last word understood counts, as when the filter
// reports them one after another.
bool ThermalStatusWords(const std::string& reply, unsigned* status) {
  bool understood = false;
  size_t start = 0;
  while (start < reply.size()) {
    size_t end = reply.find_first_of("\r\n", start);
    if (end == std::string::npos) end = reply.size();
    if (ThermalStatusWord(reply.substr(start, end - start), status)) understood = true;
    start = end + 1;
  }
  return understood;
}

// Writes ESC J commands until dots rows are fed.
void ThermalWriteFeed(ThermalSink* sink, long long dots) {
  ThermalForEachFeedCommand(dots, [sink](int rows) {
    const unsigned char feed[3] = {gbCMDPosFeedDot[0], gbCMDPosFeedDot[1], static_cast<unsigned char>(rows)};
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
  if ((width + 7) / 8 <= ZO_MAX_FIELD16) return 1;
  snprintf(reason, reasonSize, "Page width of %llu dots is too wide for the GS v 0 command.",
           static_cast<unsigned long long>(width));
  return 0;
}
