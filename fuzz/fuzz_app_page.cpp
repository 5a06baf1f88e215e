// Fuzz target: the printer application's page path, as its job callbacks
// run it: a job's settings from its attribute values, then pages of lines as
// PAPPL hands them over, cropped to the print head, converted and framed
// into a string.
//
// Input: a job record, the job's and the printer's vendor values as text,
// then page records, each followed by the bytes its lines are made of:
//
//   job record (8 bytes)
//     0  model (low 2 bits), finishings given (bit 2), trim (bit 3), media
//        tracking (bits 4, 5), print-content-optimize (bits 6, 7: none,
//        photo, text, graphic)
//     1  printer-darkness-configured   2  print-darkness (signed)
//     3  print-speed (2 bytes)         5  text length (2 bytes)   7  unused
//   text: "name=value" lines; a line starting with '*' is a printer default
//   page record (24 bytes)
//     0  width (2)   2  height (2)   4  x dpi (2)   6  y dpi (2)
//     8  left margin, hundredths of mm (4, signed)   12 head dots (2)
//     14 copies (4)  18 lines written (2)   20 line bytes that follow (2)
//     22 flags: 1-bit lines (bit 0), maybe packed (bit 1), colour space
//        (bits 2-4: SW, W, K, RGB, RGBA, sRGB, 7: byte 23), head columns
//        taken as they are from margin and head dots (bit 5), packed lines
//        white past their bits (bit 6), a line past the page (bit 7)
//     23 colour space when bits 2-4 are 7
//
// Each line is cut from the page's bytes in turn, over and over (white when
// there are none); lines past "lines written" never arrive.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app_job.h"
#include "app_options.h"
#include "preview_check.h"
#include "thermal_core.h"

namespace {

// As in fuzz_raster: pages above 256 Ki pixels, cropped or once scaled to
// equal resolutions, or whose copies pass 1000 or 32 MiB in all, end the
// job here; they take no path smaller pages do not. So do pages whose lines
// as delivered pass 4 MiB: only the head's columns are kept, and filling
// media-wide lines no one prints would take the time. Copy counts beyond
// the filter's limit still go through, since the page path must refuse them.
constexpr uint64_t kMaxFuzzPagePixels = 256u << 10;
constexpr uint64_t kMaxFuzzLineBytes = 4u << 20;
constexpr uint64_t kMaxFuzzCopies = 1000;
constexpr uint64_t kMaxFuzzCopyBytes = 32u << 20;
constexpr unsigned kMaxFuzzPages = 4;

constexpr size_t kJobBytes = 8;
constexpr size_t kPageBytes = 24;

// The input not read yet.
struct Reader {
  const uint8_t* data;
  size_t left;

  bool Take(size_t count, const uint8_t** bytes) {
    if (count > left) return false;
    *bytes = data;
    data += count;
    left -= count;
    return true;
  }
};

unsigned U16(const uint8_t* p) { return p[0] | (p[1] << 8); }
uint32_t U32(const uint8_t* p) { return U16(p) | (static_cast<uint32_t>(U16(p + 2)) << 16); }

// The job's values from its record and text.
AppJobValues JobValuesFrom(const uint8_t* record, const char* text, size_t textLength) {
  static const char* const kContent[] = {"", "photo", "text", "graphic"};
  AppJobValues values;
  values.finishingsGiven = (record[0] >> 2) & 1;
  values.trim = (record[0] >> 3) & 1;
  values.mediaTracking = (record[0] >> 4) & 3;
  values.contentOptimize = kContent[record[0] >> 6];
  values.darknessConfigured = record[1];
  values.printDarkness = static_cast<int8_t>(record[2]);
  values.printSpeed = static_cast<int>(U16(record + 3));
  const std::string lines(text, textLength);
  size_t start = 0;
  while (start < lines.size()) {
    size_t end = lines.find('\n', start);
    if (end == std::string::npos) end = lines.size();
    std::string line = lines.substr(start, end - start);
    start = end + 1;
    auto& target = !line.empty() && line[0] == '*' ? values.printerDefaults : values.job;
    if (!line.empty() && line[0] == '*') line.erase(0, 1);
    const size_t equals = line.find('=');
    if (equals != std::string::npos) target[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return values;
}

// The page's colour space from its flags.
int32_t ColorSpaceFrom(const uint8_t* record) {
  static const int32_t kSpaces[] = {THERMAL_CSPACE_SW,  THERMAL_CSPACE_W,    THERMAL_CSPACE_K,
                                    THERMAL_CSPACE_RGB, THERMAL_CSPACE_RGBA, THERMAL_CSPACE_SRGB};
  const unsigned choice = (record[22] >> 2) & 7;
  return choice < 6 ? kSpaces[choice] : static_cast<int32_t>(record[23]);
}

// Whether a page is small enough to convert while fuzzing.
bool SmallEnough(const AppPageLayout& layout, AppHeadCrop crop, uint32_t copies) {
  const uint64_t lineBytes = layout.bitsPerPixel == 1 ? (layout.width + 7) / 8 : layout.width;
  if (lineBytes * layout.height > kMaxFuzzLineBytes) return false;
  const double pixels = static_cast<double>(crop.width) * layout.height;
  double scaled = pixels;
  if (layout.dpiX != 0) {
    const double scale = static_cast<double>(layout.dpiY) / layout.dpiX;
    scaled = pixels * scale * scale;
  }
  if (pixels > kMaxFuzzPagePixels || scaled > kMaxFuzzPagePixels) return false;
  if (copies > THERMAL_DEFAULT_MAX_COPIES) return true;
  return copies <= kMaxFuzzCopies && copies * pixels <= kMaxFuzzCopyBytes;
}

// One page through the job as PAPPL's callbacks drive it; false when the
// job ends here.
bool PrintPage(AppJob* job, const uint8_t* record, Reader* input, const std::string& out) {
  AppPageLayout layout;
  layout.width = U16(record);
  layout.height = U16(record + 2);
  layout.dpiX = U16(record + 4);
  layout.dpiY = U16(record + 6);
  layout.bitsPerPixel = record[22] & 1 ? 1 : 8;
  layout.maybePacked = (record[22] >> 1) & 1;
  layout.colorSpace = ColorSpaceFrom(record);
  const int leftMargin = static_cast<int32_t>(U32(record + 8));
  const unsigned headDots = U16(record + 12);
  const uint32_t copies = U32(record + 14);
  const unsigned linesWritten = U16(record + 18);
  const uint8_t* bytes = nullptr;
  const size_t byteCount = U16(record + 20);
  if (!input->Take(byteCount, &bytes)) return false;

  AppHeadCrop crop = AppHeadCropFor(layout.width, leftMargin, static_cast<int>(layout.dpiX), headDots);
  if ((record[22] >> 5) & 1) crop = AppHeadCrop{static_cast<unsigned>(leftMargin), headDots};
  if (!SmallEnough(layout, crop, copies)) return false;

  std::string error;
  const size_t before = out.size();
  if (!job->StartPage(layout, crop, &error)) {
    // A refused page says why and sends nothing.
    if (error.empty() || out.size() != before) abort();
    return false;
  }

  // PAPPL's line buffer: the header's bytes per line.
  const size_t lineBytes = layout.bitsPerPixel == 1 ? (layout.width + 7) / 8 : layout.width;
  const size_t packedBytes = (layout.width + 7) / 8;
  const bool whiteTails = (record[22] >> 6) & 1;
  std::vector<unsigned char> line(lineBytes > 0 ? lineBytes : 1, 0xFF);
  size_t next = 0;
  const unsigned lines = linesWritten < layout.height ? linesWritten : layout.height;
  for (unsigned y = 0; y < lines; ++y) {
    for (size_t x = 0; x < lineBytes && byteCount > 0; ++x) {
      line[x] = whiteTails && layout.bitsPerPixel == 8 && x >= packedBytes ? 0xFF : bytes[next];
      next = next + 1 < byteCount ? next + 1 : 0;
    }
    job->WriteLine(y, line.data());
  }
  if ((record[22] >> 7) & 1) job->WriteLine(layout.height, line.data());

  const bool printed = job->EndPage(copies, &error);
  // The copies of a page are bounded as in the filter, whichever front end
  // prints it; a failed page says why.
  if (printed && copies > THERMAL_DEFAULT_MAX_COPIES) abort();
  if (!printed && error.empty()) abort();
  return printed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader input{data, size};
  const uint8_t* record = nullptr;
  const uint8_t* text = nullptr;
  if (!input.Take(kJobBytes, &record) || !input.Take(U16(record + 5), &text)) return 0;
  const ThermalModel& model = kThermalModels[(record[0] & 3) % kThermalModelCount];
  const OEMDEV settings =
      AppJobSettings(model, JobValuesFrom(record, reinterpret_cast<const char*>(text), U16(record + 5)));

  std::string out;
  AppJob job(settings, ThermalStringSink(&out));
  job.Start();
  const uint8_t* page = nullptr;
  for (unsigned pages = 0; pages < kMaxFuzzPages && input.Take(kPageBytes, &page); ++pages)
    if (!PrintPage(&job, page, &input, out)) break;
  job.End();

  CheckPreviewDecodes(out);
  return 0;
}
