/*
 * The filter process: start-up, messages, cancellation and the job loop.
 */
#include "filter.h"

#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <locale.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <signal.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "output.h"
#include "page_memory.h"
#include "page.h"
#include "rasterformat.h"
#include "status.h"
#include "thermal_core.h"

// Catalog key of the one localised message; CFSTR takes a literal, so a macro.
#define THERMAL_UNABLE_PPD_KEY "Unable to open PPD file: %s"

volatile sig_atomic_t CancelJob = 0;

namespace {

const char kDebugBanner[] = "===== New Print Job =====\n";

// The byte of a blank line in an accepted colour space: 0 in K, where a set
// bit or a high value is ink, else all bits set.
unsigned char WhiteByte(int32_t space) { return space == THERMAL_CSPACE_K ? 0x00 : 0xFF; }

// Colour lines read at a time when only the page's gray is kept.
constexpr unsigned kBandLines = 64;

// Reads all pages from the raster stream, starting with the header already
// read, and writes their commands to sink; returns the exit status.
int ReadPages(cups_raster_t* raster, cups_page_header2_t* header, const OEMDEV& settings, const ThermalLimits& limits,
              ThermalSink* sink, bool pollBackChannel) {
  for (int page = 1;; ++page) {
    // Refused pages end the job before anything of them is allocated or written.
    const ThermalPageDesc desc = PageDescFromHeader(header);
    char problem[256];
    if (!ThermalValidatePageWithLimits(&desc, &settings, &limits, problem, sizeof(problem))) {
      fprintf(stderr, "ERROR: Page %d: %s\n", page, problem);
      return 1;
    }
    // A colour page that only its gray image matters for is kept as that
    // image: its lines pass through a small band in colour.
    const bool grayOnly = ThermalPageReadsGray(desc, settings);
    const ThermalPageDesc kept = grayOnly ? ThermalGrayPageDesc(desc) : desc;
    const size_t bytesPerLine = kept.bytesPerLine;
    const size_t size = static_cast<size_t>(static_cast<uint64_t>(kept.height) * bytesPerLine);
    // Not zero-filled: every line is either read or, when it never arrives,
    // filled with paper white below.
    unsigned char* buffer = static_cast<unsigned char*>(ThermalPageAlloc(size));
    if (!buffer) {
      fprintf(stderr, "ERROR: Page %d: unable to allocate %zu bytes for the page\n", page, size);
      return 1;
    }
    const unsigned bandLines = grayOnly ? std::min(kBandLines, desc.height) : 0;
    std::unique_ptr<unsigned char[]> band;
    if (bandLines > 0) {
      band.reset(new (std::nothrow) unsigned char[static_cast<size_t>(bandLines) * desc.bytesPerLine]);
      if (!band) {
        fprintf(stderr, "ERROR: Page %d: unable to allocate %zu bytes for the page\n", page,
                static_cast<size_t>(bandLines) * desc.bytesPerLine);
        ThermalPageFree(buffer, size);
        return 1;
      }
    }

    ThermalStartPage(settings, sink);
    if (sink->failed) {
      ThermalPageFree(buffer, size);
      return 1;
    }
    unsigned linesRead = 0;
    unsigned linesKept = 0;  // of a gray-only page: lines converted from the band
    // Converts the band's lines read so far into the gray page.
    const auto keepBand = [&] {
      ThermalGrayFromRgbLines(band.get(), desc.bytesPerLine, buffer + linesKept * bytesPerLine, desc.width,
                              linesRead - linesKept);
      linesKept = linesRead;
    };
    if (desc.height > 0 && !CancelJob) {
      while (linesRead < desc.height) {
        unsigned char* line = grayOnly ? band.get() + (linesRead - linesKept) * static_cast<size_t>(desc.bytesPerLine)
                                       : buffer + linesRead * bytesPerLine;
        if (cupsRasterReadPixels(raster, line, desc.bytesPerLine) == 0) break;
        ++linesRead;
        if (grayOnly && linesRead - linesKept == bandLines) keepBand();
        if (CancelJob) break;
      }
    }
    if (grayOnly && linesKept < linesRead) keepBand();
    // A page cut short by a failed read or a cancel is still printed with what
    // arrived; the lines that never came are paper white, not zero bytes that
    // would print as black in every colour space but K.
    if (linesRead < kept.height)
      memset(buffer + linesRead * bytesPerLine, WhiteByte(kept.colorSpace), (kept.height - linesRead) * bytesPerLine);
    // The conversion carries the copy count itself, so once per page.
    int converted = 0;
    if (desc.copies != 0 && desc.height != 0) {
      fprintf(stderr, "INFO: Printing page %d\n", page);
      std::string error;
      converted = ThermalConvertPage(kept, buffer, size, settings, sink, &error);
      if (converted == 0)
        fprintf(stderr, "PAGE: %d %u\n", page, desc.copies);
      else
        fprintf(stderr, "ERROR: %s\n", error.c_str());
    }
    ThermalEndPage(settings, sink);
    ThermalPageFree(buffer, size);
    if (converted != 0 || sink->failed) return 1;
    // Pass on what the printer reported meanwhile (paper, supply levels)
    // without waiting for it.
    if (pollBackChannel) GetStatus(0);

    // Checked before reading on, so a cancelled job does not wait for input.
    if (CancelJob) return 0;
    if (!cupsRasterReadHeader2(raster, header)) return 0;
  }
}

// The filter's limits: the default memory ceiling, and the copies of one page
// from THERMAL_MAX_COPIES (a whole number from 1) or the default 9999.
ThermalLimits FilterLimits() {
  ThermalLimits limits = ThermalDefaultLimits();
  const char* text = getenv("THERMAL_MAX_COPIES");
  if (!text || !*text) return limits;
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = strtoull(text, &end, 10);
  if (errno == 0 && *end == '\0' && text[0] != '-' && value >= 1 && value <= UINT32_MAX)
    limits.maxCopies = static_cast<uint32_t>(value);
  else
    fprintf(stderr, "DEBUG: THERMAL_MAX_COPIES=\"%s\" is not a copy count; at most %u copies are printed\n", text,
            limits.maxCopies);
  return limits;
}

// Reports a failed write of printer data once.
void ReportOutputFailure(const ThermalSink& sink) {
  fprintf(stderr, "ERROR: Unable to write printer data: %s\n",
          sink.failed > 0 ? strerror(sink.failed) : "the output did not accept it");
}

// The printf conversions of a format, one entry each, as the arguments see
// them: "*" widths and precisions, length modifier and conversion; "%%" takes
// none. Flags, digits and positions are left out. "n" (a write through an
// argument) is never expected, so it makes the list unmatchable.
std::vector<std::string> Conversions(const char* format) {
  std::vector<std::string> list;
  for (const char* p = format; *p; ++p) {
    if (*p != '%') continue;
    ++p;
    if (*p == '%') continue;
    std::string spec;
    while (*p && strchr("0123456789$-+ #'", *p)) ++p;
    if (*p == '*') spec += *p++;
    while (*p && strchr("0123456789$", *p)) ++p;
    if (*p == '.') {
      ++p;
      if (*p == '*') {
        spec += ".*";
        ++p;
      }
      while (*p && isdigit(static_cast<unsigned char>(*p))) ++p;
    }
    while (*p && strchr("hlLqjzt", *p)) spec += *p++;
    if (!*p || *p == 'n') return {"unmatchable"};
    spec += *p;
    list.push_back(spec);
  }
  return list;
}

// The catalog's translation of key (whose text is keyText), or the key itself
// when the translation takes other printf arguments than the key: formatting
// the job's arguments with a stray "%s" would read past them.
CFStringRef LocalizedFormat(CFStringRef key, const char* keyText) {
  CFStringRef format = CFBundleCopyLocalizedString(CFBundleGetMainBundle(), key, key, NULL);
  char text[2048];
  if (format && CFStringGetCString(format, text, sizeof(text), kCFStringEncodingUTF8) &&
      Conversions(text) == Conversions(keyText))
    return format;
  if (format) CFRelease(format);
  return CFStringCreateWithCString(kCFAllocatorDefault, keyText, kCFStringEncodingUTF8);
}

// Frees the job options and forgets them.
void FreeJobOptions(StJobInfo* job) {
  cupsFreeOptions(job->numOptions, job->options);
  job->numOptions = 0;
  job->options = nullptr;
}

}  // namespace

// Checks the arguments, sets the language, parses the job options and opens
// and marks the PPD; fills settings when given. Returns the PPD or null.
ppd_file_t* InitializeWithSetting(int argc, char* argv[], StJobInfo* job, OEMDEV* settings) {
  if (argc != 6 && argc != 7) {
    fprintf(stderr, "Usage: %s job user title copies options [filename]\n", argc > 0 ? argv[0] : "rastertothermal");
    return nullptr;
  }
  if (!job) return nullptr;
  SetLocale();

  job->jobId = atoi(argv[1]);
  job->user = argv[2];
  job->title = argv[3];
  job->options = nullptr;
  job->numOptions = cupsParseOptions(argv[5], 0, &job->options);

  THERMAL_PPD_CALLS_BEGIN
  ppd_file_t* ppd = ppdOpenFile(getenv("PPD"));
  if (!ppd) {
    int error = errno;
    LogMessage("ERROR", LocalizedFormat(CFSTR(THERMAL_UNABLE_PPD_KEY), THERMAL_UNABLE_PPD_KEY), strerror(error));
    FreeJobOptions(job);
    return nullptr;
  }
  ppdMarkDefaults(ppd);
  cupsMarkOptions(ppd, job->numOptions, job->options);
  THERMAL_PPD_CALLS_END

  if (settings) initializeSettings(ppd, settings);
  return ppd;
}

// Start-up without filling a settings record.
ppd_file_t* Initialize(int argc, char* argv[], StJobInfo* job) {
  return InitializeWithSetting(argc, argv, job, nullptr);
}

// Makes standard error unbuffered and selects the message language from
// APPLE_LANGUAGE, else LANG.
void SetLocale(void) {
  setbuf(stderr, nullptr);
  const char* language = getenv("APPLE_LANGUAGE");
  if (!language) language = getenv("LANG");
  if (!language) return;

  CFStringRef languageString = CFStringCreateWithCString(kCFAllocatorDefault, language, kCFStringEncodingUTF8);
  if (!languageString) return;
  const void* values[1] = {languageString};
  CFArrayRef languages = CFArrayCreate(kCFAllocatorDefault, values, 1, &kCFTypeArrayCallBacks);
  CFPreferencesSetValue(CFSTR("AppleLanguages"), languages, kCFPreferencesCurrentApplication, kCFPreferencesAnyUser,
                        kCFPreferencesAnyHost);
  setlocale(LC_ALL, "");
  CFRelease(languageString);
  if (languages) CFRelease(languages);
}

// Writes "prefix: text" to standard error, text formatted from format (which
// this call releases) and the arguments.
void LogMessage(const char* prefix, CFStringRef format, ...) {
  if (!format) return;
  va_list arguments;
  va_start(arguments, format);
  CFStringRef text = CFStringCreateWithFormatAndArguments(kCFAllocatorDefault, NULL, format, arguments);
  va_end(arguments);

  char buffer[2048];
  if (text && CFStringGetCString(text, buffer, sizeof(buffer), kCFStringEncodingUTF8))
    fprintf(stderr, "%s: %s\n", prefix, buffer);
  if (text) CFRelease(text);
  CFRelease(format);
}

// Debug messages are discarded; only the format is released.
void LogMessageDebug(const char* prefix, CFStringRef format, ...) {
  (void)prefix;
  if (format) CFRelease(format);
}

// SIGTERM: ask the job loop to stop at its next check.
void SignalHandler(int signal) {
  (void)signal;
  CancelJob = 1;
}

// Flips the 180-degree turn for a job that asks for reverse portrait (4).
void ApplyOrientationRequested(int numOptions, cups_option_t* options, OEMDEV* settings) {
  if (!settings) return;
  const char* orientation = cupsGetOption("orientation-requested", numOptions, options);
  if (orientation && atoi(orientation) == 4) settings->iOrientation180 = settings->iOrientation180 == 1 ? 0 : 1;
}

// Appends the job banner to the debug log (THERMAL_DEBUG_LOG names another
// file, for tests); the arguments are not used.
void LogToFile(const char* format, ...) {
  (void)format;
  const char* path = getenv("THERMAL_DEBUG_LOG");
  AppendDebugLogBanner(path && *path ? path : THERMAL_DEBUG_LOG_PATH);
}

// Appends the banner to path. The log sits in a world-writable folder, so a
// link planted there must not redirect the write: symbolic links are not
// followed, and anything but a regular file with one name is left alone.
int AppendDebugLogBanner(const char* path) {
  int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0600);
  if (fd < 0) return 0;
  struct stat info;
  int written = 0;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1) {
    ssize_t length = static_cast<ssize_t>(strlen(kDebugBanner));
    written = write(fd, kDebugBanner, static_cast<size_t>(length)) == length;
  }
  close(fd);
  return written;
}

// The validator's checks that need no settings: format, sizes and memory.
int CheckPageHeader(const cups_page_header2_t* header, char* message, size_t messageSize) {
  if (!header) return ThermalValidatePage(nullptr, nullptr, message, messageSize);
  const ThermalPageDesc page = PageDescFromHeader(header);
  return ThermalValidatePage(&page, nullptr, message, messageSize);
}

// Every image step allocates a new page image and frees the last one. By
// default glibc hands such blocks back to the kernel at once, and faulting
// them in again costs more than the step itself (several times the whole
// threshold binarisation of a colour receipt); keep them for reuse instead.
void KeepPageMemory(void) {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
#endif
  // Blocks of 256 KiB and more (page buffers and images) are mapped on
  // their own instead, populated at once and, from 2 MiB, in huge pages.
  ThermalUseHugePagesForImages();
}

// The job: start-up, document start, every raster page, clean-up.
int RunJob(int argc, char* argv[]) {
  KeepPageMemory();
  ThermalRunImageStepsOnCallingThread();
  StJobInfo job = {};
  OEMDEV settings = {};
  ppd_file_t* ppd = InitializeWithSetting(argc, argv, &job, &settings);
  if (!ppd) return 1;

  LogToFile(kDebugBanner);

  ApplyOrientationRequested(job.numOptions, job.options, &settings);

  signal(SIGTERM, SignalHandler);

  // The print system hands the back channel over on descriptor 3. Run by
  // hand, that descriptor may be free, and the raster file opened below may
  // then take it: its bytes are not printer replies, so only a descriptor
  // open at start-up is polled.
  const bool backChannelOpen = fcntl(CUPS_BC_FD, F_GETFD) >= 0;

  int input = 0;
  if (argc == 7) {
    input = open(argv[6], O_RDONLY | O_CLOEXEC);
    if (input < 0) {
      fprintf(stderr, "ERROR: Unable to open raster file \"%s\": %s\n", argv[6], strerror(errno));
      THERMAL_PPD_CALLS_BEGIN
      ppdClose(ppd);
      THERMAL_PPD_CALLS_END
      FreeJobOptions(&job);
      return 1;
    }
  }

  const ThermalLimits limits = FilterLimits();
  ThermalSink sink = ThermalStdoutSink();
  ThermalStartJob(settings, &sink);

  int status = 1;
  // On the heap: 64 KiB is no stack object.
  std::unique_ptr<ThermalRasterInput> rasterInput(new ThermalRasterInput());
  rasterInput->fd = input;
  cups_raster_t* raster = sink.failed ? nullptr : OpenBufferedRaster(rasterInput.get());
  if (sink.failed) {
    // Nothing reaches the printer: reading the pages would only waste them.
  } else if (!raster) {
    fprintf(stderr, "ERROR: Unable to read the raster stream\n");
  } else {
    // libcups also refuses headers it finds inconsistent, so an unreadable
    // first header may be a corrupt page as well as an empty stream.
    cups_page_header2_t header;
    if (!cupsRasterReadHeader2(raster, &header))
      fprintf(stderr, "ERROR: The raster stream holds no readable page\n");
    else if (!CancelJob)
      status = ReadPages(raster, &header, settings, limits, &sink, backChannelOpen);
  }

  if (raster) cupsRasterClose(raster);
  // The document end goes out after a failed page too, as long as the
  // printer still takes data: it cuts and resets what was printed.
  if (!sink.failed) ThermalEndJob(settings, &sink);
  if (sink.failed) {
    ReportOutputFailure(sink);
    status = 1;
  }
  THERMAL_PPD_CALLS_BEGIN
  ppdClose(ppd);
  THERMAL_PPD_CALLS_END
  FreeJobOptions(&job);
  return status;
}
