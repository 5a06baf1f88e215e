// Fuzz target: a CUPS raster stream through the filter's job loop.
//
// Input: four settings bytes, then the raster stream as the print system
// would hand it to the filter. The pages are read from memory by the
// filter's raster page source and go through the core's job loop as the
// filter's pages do: checked against the limits, colour pages that only
// their gray matters for through the gray band, lines that never arrive
// paper white, converted with the settings; the printer bytes go to a
// string. A page whose header holds a number N in cupsInteger[15] (a field
// the driver never reads) has the job cancelled after its N-th line, as a
// SIGTERM would: the reader stops there, the page is printed and the job
// ends.
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cupsppd.h"
#include "job_checks.h"
#include "job_loop.h"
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

// A settings record from the head of the input: command family, paper and
// its gap sizes, dither (threshold, diffusion or content-aware), raster command, blank
// rows, turn, mirror, framing and offsets.
OEMDEV SettingsFrom(const uint8_t* head) {
  OEMDEV settings = {};
  settings.iCommandMode = head[0] & 3;  // 3: bare bitmaps
  // Continuous, gap, mark and the printer's own; the high bit shares an offset bit.
  settings.iPaperType = ((head[0] >> 2) & 1) | (((head[2] >> 4) & 1) << 1);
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
  // Gap sizes, 0 and values above 51 among them (2 mm); sharing bits too.
  settings.iGapLength = head[2] & 63;
  settings.iGapOffset = head[3] & 63;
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

// The filter's raster pages, read from memory, with three additions for
// fuzzing: pages too large to fuzz end the input, a page's cupsInteger[15]
// cancels the job after that many of its lines, and the checking report
// hears of every page before the job takes it.
class FuzzPages : public RasterPageSource {
 public:
  FuzzPages(cups_raster_t* raster, CheckingReport* report) : RasterPageSource(raster), report_(report) {}
  bool NextPage(ThermalPageDesc* page) override {
    if (!RasterPageSource::NextPage(page) || !SmallEnough(*page)) return false;
    untilCancel_ = header().cupsInteger[15];
    report_->PageComing();
    return true;
  }
  // The cancel is set once its line has been read.
  bool ReadLine(unsigned char* line, size_t bytes) override {
    if (!RasterPageSource::ReadLine(line, bytes)) return false;
    if (untilCancel_ > 0 && --untilCancel_ == 0) cancel = 1;
    return true;
  }

  volatile sig_atomic_t cancel = 0;

 private:
  CheckingReport* report_;
  uint32_t untilCancel_ = 0;  // lines still to read before the cancel; 0: none comes
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kSettingsBytes) return 0;
  const OEMDEV settings = SettingsFrom(data);
  Input input = {data + kSettingsBytes, size - kSettingsBytes};

  std::string out;
  cups_raster_t* raster = cupsRasterOpenIO(ReadInput, &input, CUPS_RASTER_READ);
  CheckingReport report([&out] { return out.size(); });
  FuzzPages pages(raster, &report);
  ThermalJob job(settings, ThermalStringSink(&out), ThermalDefaultLimits(), &pages.cancel, &report);
  job.Run(&pages);
  if (raster) cupsRasterClose(raster);

  CheckPreviewDecodes(out);
  return 0;
}
