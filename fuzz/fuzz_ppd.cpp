// Fuzz target: printer option values from a PPD file and job options, read
// into the settings record, then a job of one small page printed with those
// settings through the job loop.
//
// Input: lines. The first is the job's option string ("OP_Cutter=2
// orientation-requested=4"), the second the *cupsModelNumber, each further
// line the default choice keyword of the next row of the option table
// (kThermalOptions, in its order). Options without a line are left out of the
// PPD.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cupsppd.h"
#include "filter.h"
#include "job_checks.h"
#include "job_loop.h"
#include "options.h"
#include "settings.h"
#include "thermal_core.h"

namespace {

const char kPpdHead[] =
    "*PPD-Adobe: \"4.3\"\n"
    "*FormatVersion: \"4.3\"\n"
    "*FileVersion: \"1.0\"\n"
    "*LanguageVersion: English\n"
    "*LanguageEncoding: ISOLatin1\n"
    "*PCFileName: \"FUZZ.PPD\"\n"
    "*Manufacturer: \"Rastertothermal\"\n"
    "*Product: \"(Fuzz)\"\n"
    "*ModelName: \"Fuzz\"\n"
    "*NickName: \"Fuzz\"\n"
    "*cupsFilter: \"application/vnd.cups-raster 0 rastertothermal\"\n";

// The page printed with the settings: 64 x 48 dots of 8-bit gray, a black
// frame, a gray ramp and a white run one band tall between them.
constexpr unsigned kWidth = 64;
constexpr unsigned kHeight = 48;

std::vector<unsigned char> SamplePage() {
  std::vector<unsigned char> page(kWidth * kHeight, 0xFF);
  for (unsigned y = 0; y < kHeight; y++)
    for (unsigned x = 0; x < kWidth; x++) {
      unsigned char& pixel = page[y * kWidth + x];
      if (y < 12)
        pixel = (x < 4 || x >= kWidth - 4 || y < 4) ? 0 : 0xFF;
      else if (y >= 36)
        pixel = static_cast<unsigned char>(x * 255 / kWidth);
    }
  return page;
}

constexpr int32_t kMaxFuzzFeedUnits = 1000;

// A PPD choice keyword from fuzz text: no blanks, controls or the characters
// that end a keyword, at most 40 characters.
std::string Keyword(const std::string& text) {
  std::string keyword;
  for (char c : text)
    if (c > ' ' && c < 0x7F && c != '/' && c != ':' && c != '"' && keyword.size() < 40) keyword += c;
  return keyword.empty() ? "0" : keyword;
}

// The PPD text of the input lines after the first.
std::string PpdText(const std::vector<std::string>& lines) {
  std::string ppd = kPpdHead;
  if (lines.size() > 1) ppd += "*cupsModelNumber: " + Keyword(lines[1]) + "\n";
  for (size_t i = 2; i < lines.size() && i - 2 < static_cast<size_t>(kThermalOptionCount); i++) {
    const std::string name = kThermalOptions[i - 2].ppdKeyword;
    const std::string choice = Keyword(lines[i]);
    ppd += "*OpenUI *" + name + ": PickOne\n*Default" + name + ": " + choice + "\n";
    ppd += "*" + name + " 0/Zero: \"\"\n*" + name + " " + choice + "/Fuzz: \"\"\n*CloseUI: *" + name + "\n";
  }
  return ppd;
}

// Opens PPD text through a scratch file, which libcups reads like the filter's PPD.
ppd_file_t* OpenPpd(const std::string& text) {
  static FILE* scratch = tmpfile();
  if (!scratch) abort();
  const int fd = fileno(scratch);
  if (ftruncate(fd, 0) != 0 || pwrite(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()) ||
      lseek(fd, 0, SEEK_SET) != 0)
    abort();
  THERMAL_PPD_CALLS_BEGIN
  return ppdOpenFd(dup(fd));  // closes the copy
  THERMAL_PPD_CALLS_END
}

// The job's one page: the sample page, 8-bit gray at 203 dpi, twice.
class SamplePageSource : public ThermalPageSource {
 public:
  explicit SamplePageSource(CheckingReport* report) : report_(report) {}
  bool NextPage(ThermalPageDesc* page) override {
    if (given_) return false;
    given_ = true;
    *page = ThermalPageDesc{};
    page->width = kWidth;
    page->height = kHeight;
    page->bitsPerPixel = page->bitsPerColor = 8;
    page->bytesPerLine = kWidth;
    page->colorSpace = THERMAL_CSPACE_SW;
    page->colorOrder = THERMAL_ORDER_CHUNKED;
    page->resolutionX = page->resolutionY = 203;
    page->copies = 2;
    report_->PageComing();
    return true;
  }
  bool ReadLine(unsigned char* line, size_t bytes) override {
    static const std::vector<unsigned char> kPage = SamplePage();
    if (line_ >= kHeight || bytes != kWidth) return false;
    memcpy(line, kPage.data() + line_++ * kWidth, kWidth);
    return true;
  }

 private:
  CheckingReport* report_;
  bool given_ = false;
  unsigned line_ = 0;
};

// Counts the printer bytes without keeping them: a huge feed setting is
// gigabytes of ESC J.
int CountBytes(void* context, const void*, size_t length) {
  *static_cast<size_t*>(context) += length;
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < size; i++) {
    if (data[i] == '\n')
      lines.emplace_back();
    else
      lines.back() += static_cast<char>(data[i]);
  }

  ppd_file_t* ppd = OpenPpd(PpdText(lines));
  if (!ppd) return 0;
  cups_option_t* options = nullptr;
  const int numOptions = cupsParseOptions(lines[0].c_str(), 0, &options);
  THERMAL_PPD_CALLS_BEGIN
  ppdMarkDefaults(ppd);
  cupsMarkOptions(ppd, numOptions, options);
  THERMAL_PPD_CALLS_END
  OEMDEV settings;
  initializeSettings(ppd, &settings);
  ApplyOrientationRequested(numOptions, options, &settings);
  cupsFreeOptions(numOptions, options);
  THERMAL_PPD_CALLS_BEGIN
  ppdClose(ppd);
  THERMAL_PPD_CALLS_END

  // Feeds go out as ESC J commands of 255 rows, so a choice of a thousand
  // million units is a hundred million writes. Past a thousand units (three
  // metres of paper) a feed takes no path that a shorter one does not.
  if (settings.iFeedLengthPageEnd > kMaxFuzzFeedUnits || settings.iFeedLengthDocEnd > kMaxFuzzFeedUnits) return 0;

  size_t written = 0;
  CheckingReport report([&written] { return written; });
  SamplePageSource page(&report);
  ThermalJob job(settings, ThermalSink{CountBytes, &written, 0}, ThermalDefaultLimits(), nullptr, &report);
  job.Run(&page);
  return 0;
}
