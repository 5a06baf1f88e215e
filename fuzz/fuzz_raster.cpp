// Fuzz target: a CUPS raster stream through the filter's page loop.
//
// Input: four settings bytes, then the raster stream as the print system
// would hand it to the filter. The pages are read from memory with libcups'
// reader and go through the core's page reader as the filter's pages do:
// checked against the filter's limits, colour pages that only their gray
// matters for through the gray band, lines that never arrive paper white,
// converted with the settings; the printer bytes go to a string. A page
// whose header holds a number N in cupsInteger[15] (a field the driver
// never reads) has the job cancelled after its N-th line, as a SIGTERM
// would: the reader stops there, the page is printed and the job ends.
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cupsppd.h"
#include "page_reader.h"
#include "preview_check.h"
#include "rasterformat.h"
#include "thermal_core.h"

namespace {

// Fuzzing stays fast only on small jobs: the validator lets a page buffer
// grow to 256 MiB, which would make a few compressed bytes of input cost
// seconds, and standard mode sends a page's data once per copy, up to four
// thousand million of them. Pages above 1 MiB of buffer or 1 Mi pixels once
// scaled, with more than 1000 copies, or with more than 32 MiB of buffer in
// all their copies end the job here as a refused page would; they take no
// path that smaller pages do not (a page one row high still reaches every
// width limit, 1000 copies more than one page-mode copy command carries).
constexpr uint64_t kMaxFuzzPageBytes = 1u << 20;
constexpr uint64_t kMaxFuzzPagePixels = 1u << 20;
constexpr uint64_t kMaxFuzzCopies = 1000;
constexpr uint64_t kMaxFuzzCopyBytes = 32u << 20;

constexpr size_t kSettingsBytes = 4;

// The raster bytes not read yet.
struct Input {
  const uint8_t* data;
  size_t left;
};

// libcups' read callback over the input bytes.
ssize_t ReadInput(void* context, unsigned char* buffer, size_t length) {
  Input* input = static_cast<Input*>(context);
  const size_t count = length < input->left ? length : input->left;
  memcpy(buffer, input->data, count);
  input->data += count;
  input->left -= count;
  return static_cast<ssize_t>(count);
}

// A settings record from the head of the input: command family, paper,
// dither (threshold, diffusion or content-aware), raster command, blank
// rows, turn, mirror, framing and offsets.
OEMDEV SettingsFrom(const uint8_t* head) {
  OEMDEV settings = {};
  settings.iCommandMode = head[0] & 3;  // 3: bare bitmaps
  settings.iPaperType = (head[0] >> 2) & 1;
  settings.dwImageSelected = (head[0] >> 3) & 1 ? 13 : 3;
  settings.iPrintSpeedReceipt = (head[0] >> 4) & 1;
  settings.iPrintBlankPage = (head[0] >> 5) & 1;
  settings.iPrintBlankEnd = (head[0] >> 6) & 1;
  settings.iFeedBlankRows = (head[0] >> 7) & 1;
  settings.iMirrorPrint = head[1] & 1;
  settings.iOrientation180 = (head[1] >> 1) & 1;
  settings.iCutter = (head[1] >> 2) & 3;
  settings.iBeeper = (head[1] >> 4) & 3;
  settings.iFeedLengthPageEnd = (head[1] >> 6) & 3;
  settings.iOffsetX = static_cast<int8_t>(head[2]) % 11;
  settings.iOffsetY = static_cast<int8_t>(head[3]) % 11;
  settings.iPrintSpeedLabel = head[2] >> 5;
  settings.iPrintDensityLabel = head[3] >> 4;
  // Shares its bit with the offset: any byte still reaches every mode.
  settings.iContentAware = (head[3] >> 3) & 1;
  return settings;
}

// Whether a page is small enough to convert while fuzzing: its buffer, its
// image once scaled to equal resolutions, and its copies. A page without a
// resolution is left to the validator, which refuses it.
bool SmallEnough(const ThermalPageDesc& page) {
  if (page.resolutionX == 0) return true;
  const uint64_t bytes = static_cast<uint64_t>(page.height) * page.bytesPerLine;
  const double scale = static_cast<double>(page.resolutionY) / page.resolutionX;
  const double pixels = static_cast<double>(page.width) * page.height * scale * scale;
  return bytes <= kMaxFuzzPageBytes && pixels <= static_cast<double>(kMaxFuzzPagePixels) &&
         page.copies <= kMaxFuzzCopies && page.copies * bytes <= kMaxFuzzCopyBytes;
}

// The raster stream's lines, with the cancel that comes after a number of
// them.
struct Lines {
  cups_raster_t* raster;
  uint32_t untilCancel;  // lines still to read before the cancel; 0: none comes
  volatile sig_atomic_t cancel;
};

// The page reader's source: the next line of the stream; the cancel is set
// once its line has been read.
bool ReadLine(void* context, unsigned char* line, size_t bytes) {
  Lines* lines = static_cast<Lines*>(context);
  if (!cupsRasterReadPixels(lines->raster, line, static_cast<unsigned>(bytes))) return false;
  if (lines->untilCancel > 0 && --lines->untilCancel == 0) lines->cancel = 1;
  return true;
}

// The filter's page loop: header, the page reader (validation, memory,
// lines, cancel, conversion), framing. A refused or failed page ends the job
// having written none of its data and said why.
void ReadPages(cups_raster_t* raster, const OEMDEV& settings, ThermalSink* sink, const std::string& out) {
  ThermalPageReader reader;
  Lines lines = {raster, 0, 0};
  cups_page_header2_t header;
  while (!lines.cancel && cupsRasterReadHeader2(raster, &header)) {
    const ThermalPageDesc desc = PageDescFromHeader(&header);
    if (!SmallEnough(desc)) return;
    std::string error;
    const size_t before = out.size();
    if (reader.Begin(desc, settings, ThermalDefaultLimits(), &error) != ThermalPageStart::kReady) {
      if (error.empty() || out.size() != before) abort();
      return;
    }
    lines.untilCancel = header.cupsInteger[15];
    ThermalStartPage(settings, sink);
    reader.ReadLines(ReadLine, &lines, &lines.cancel);
    int converted = 0;
    if (desc.copies != 0 && desc.height != 0) {
      const size_t start = out.size();
      converted = reader.Finish(desc.copies, sink, &error);
      if (converted != 0 && (error.empty() || out.size() != start)) abort();
    }
    ThermalEndPage(settings, sink);
    reader.End();
    if (converted != 0) return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kSettingsBytes) return 0;
  const OEMDEV settings = SettingsFrom(data);
  Input input = {data + kSettingsBytes, size - kSettingsBytes};

  std::string out;
  ThermalSink sink = ThermalStringSink(&out);
  ThermalStartJob(settings, &sink);
  cups_raster_t* raster = cupsRasterOpenIO(ReadInput, &input, CUPS_RASTER_READ);
  if (raster) {
    ReadPages(raster, settings, &sink, out);
    cupsRasterClose(raster);
  }
  ThermalEndJob(settings, &sink);

  CheckPreviewDecodes(out);
  return 0;
}
