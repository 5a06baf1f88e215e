// The job callbacks: PAPPL's raster pages through the printing core into the
// printer device. Every job has its own state (settings, page buffer, sink),
// so printers print side by side; nothing here is shared between jobs.
#include "job_callbacks.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app_job.h"
#include "app_options.h"
#include "barcode_warning.h"
#include "drivers.h"
#include "device_watch.h"
#include "options.h"

namespace {

// A job in progress: the driver's job with the device as its sink.
struct AppJobState {
  AppJobState(const ThermalModel* jobModel, const OEMDEV& settings, ThermalSink sink, bool raster, bool barcodes)
      : model(jobModel), job(settings, sink), rasterInput(raster), checkBarcodes(barcodes) {}
  const ThermalModel* model;
  AppJob job;
  bool rasterInput;          // PWG or Apple raster: the core prints the copies
  bool checkBarcodes;        // barcode-check is on for the job
  std::string startMessage;  // the job's message from its start, kept beside a warning
  // The pages checked (a document page printed again as a later copy is
  // the same page), the first lost code's warning and the later pages
  // that lost one.
  std::set<unsigned> checkedPages;
  std::string firstWarning;
  std::vector<unsigned> laterWarningPages;
};

// The printers (by id) whose printer-state-reasons carry the barcode
// check's warning. PAPPL 1.3.1 has fixed reason bits only and no
// printer-state-message of a driver's own, so the warning is the 'other'
// reason, set and cleared only by the application: nothing else of it uses
// that bit, and this record keeps it from clearing a bit it did not set.
struct BarcodeWarningPrinters {
  std::mutex mutex;
  std::set<int> ids;
};
BarcodeWarningPrinters& WarnedPrinters() {
  static BarcodeWarningPrinters printers;
  return printers;
}

// Printer bytes go to the job's device.
int WriteToDevice(void* context, const void* data, size_t length) {
  if (length == 0) return 0;
  ssize_t written = papplDeviceWrite(static_cast<pappl_device_t*>(context), data, length);
  return written == static_cast<ssize_t>(length) ? 0 : -1;
}

// The values the settings are made of: the job's options as PAPPL resolved
// them, the printer's vendor defaults, and whether the job itself asked
// for finishings and content optimisation.
AppJobValues JobValues(pappl_job_t* job, const pappl_pr_options_t* options) {
  AppJobValues values;
  for (int i = 0; i < options->num_vendor; ++i) values.job[options->vendor[i].name] = options->vendor[i].value;
  values.printerDefaults = AppPrinterDefaultValues(papplJobGetPrinter(job));
  values.mediaTracking = options->media.tracking;
  values.darknessConfigured = options->darkness_configured;
  values.printDarkness = options->print_darkness;
  values.printSpeed = options->print_speed;
  values.finishingsGiven =
      papplJobGetAttribute(job, "finishings") != nullptr || papplJobGetAttribute(job, "finishings-col") != nullptr;
  values.trim = (options->finishings & PAPPL_FINISHINGS_TRIM) != 0;
  if (ipp_attribute_t* content = papplJobGetAttribute(job, "print-content-optimize"))
    values.contentOptimize = AppAttributeText(content);
  return values;
}

AppJobState* JobState(pappl_job_t* job) { return static_cast<AppJobState*>(papplJobGetData(job)); }

// A page's codes that will not scan: the job's message names the pages,
// the job ends with job-completed-with-warnings, the printer shows the
// 'other' reason, and the log and a printer-state-changed event (whose
// notify-text is the warning) name the page. The page still prints: the
// user decides. Called from the page-end callback, where PAPPL 1.3.1 holds
// none of the job's, printer's or system's locks that these take (its job
// event callbacks hold the job's lock, and setting the message there hangs
// the server).
void ReportLostBarcodes(pappl_job_t* job, AppJobState* state, unsigned page, const AppPageBarcodes& barcodes) {
  const std::string warning = AppLostBarcodesWarning(page, barcodes.lost, state->job.settings());
  if (state->firstWarning.empty())
    state->firstWarning = warning;
  else
    state->laterWarningPages.push_back(page);
  papplJobSetMessage(job, "%s",
                     AppBarcodeJobMessage(state->firstWarning, state->laterWarningPages, state->startMessage).c_str());
  papplJobSetReasons(job, PAPPL_JREASON_WARNINGS_DETECTED, PAPPL_JREASON_NONE);
  papplLogJob(job, PAPPL_LOGLEVEL_WARN, "%s", warning.c_str());

  pappl_printer_t* printer = papplJobGetPrinter(job);
  {
    BarcodeWarningPrinters& warned = WarnedPrinters();
    std::lock_guard<std::mutex> lock(warned.mutex);
    warned.ids.insert(papplPrinterGetID(printer));
  }
  papplPrinterSetReasons(printer, PAPPL_PREASON_OTHER, PAPPL_PREASON_NONE);
  papplLogPrinter(printer, PAPPL_LOGLEVEL_WARN, "Job %d: %s", papplJobGetID(job), warning.c_str());
  // PAPPL 1.3.1's papplPrinterSetReasons tells no subscriber; the event does.
  papplSystemAddEvent(papplPrinterGetSystem(printer), printer, job, PAPPL_EVENT_PRINTER_STATE_CHANGED, "Job %d: %s",
                      papplJobGetID(job), warning.c_str());
}

// A job that printed without a lost code clears the printer's warning of
// an earlier job (that job's message keeps it).
void ClearBarcodeWarning(pappl_job_t* job) {
  pappl_printer_t* printer = papplJobGetPrinter(job);
  {
    BarcodeWarningPrinters& warned = WarnedPrinters();
    std::lock_guard<std::mutex> lock(warned.mutex);
    if (warned.ids.erase(papplPrinterGetID(printer)) == 0) return;
  }
  papplPrinterSetReasons(printer, PAPPL_PREASON_NONE, PAPPL_PREASON_OTHER);
  papplSystemAddEvent(papplPrinterGetSystem(printer), printer, nullptr, PAPPL_EVENT_PRINTER_STATE_CHANGED,
                      "Job %d printed without a lost barcode.", papplJobGetID(job));
}

}  // namespace

bool AppStartJobCallback(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device) {
  const ThermalModel* model = AppPrinterModel(papplJobGetPrinter(job));
  if (!model || !options || !device) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "The printer's driver is not one of this application's.");
    return false;
  }
  // An unsupported value of the application's attributes gets the
  // printer's default in the settings; the job says so (and still does
  // beside a barcode warning).
  const bool unsupported = AppReportUnsupportedJobValues(job);
  const AppJobValues values = JobValues(job, options);
  const OEMDEV settings = AppJobSettings(*model, values);
  const char* format = papplJobGetFormat(job);
  const bool raster = format && (!strcmp(format, "image/pwg-raster") || !strcmp(format, "image/urf"));
  AppJobState* state = new AppJobState(model, settings, ThermalSink{WriteToDevice, device, 0}, raster,
                                       AppBarcodeCheckOn(*model, values));
  if (unsupported && papplJobGetMessage(job)) state->startMessage = papplJobGetMessage(job);
  papplJobSetData(job, state);
  AppDeviceSetJob(device, job);
  papplLogJob(job, PAPPL_LOGLEVEL_DEBUG,
              "Settings: command mode %d, paper type %d, halftoning %d, content-aware %d, cutter %d, density %d, "
              "speed %d, barcode check %d",
              settings.iCommandMode, settings.iPaperType, settings.dwImageSelected, settings.iContentAware,
              settings.iCutter, settings.iPrintDensityLabel, settings.iPrintSpeedLabel, state->checkBarcodes ? 1 : 0);
  state->job.Start();
  return true;
}

bool AppStartPageCallback(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned page) {
  (void)device;
  AppJobState* state = JobState(job);
  if (!state || !options) return false;
  const AppRasterHeader& header = options->header;
  AppPageLayout layout;
  layout.width = header.cupsWidth;
  layout.height = header.cupsHeight;
  layout.bitsPerPixel = header.cupsBitsPerPixel;
  layout.colorSpace = static_cast<int32_t>(header.cupsColorSpace);
  layout.dpiX = header.HWResolution[0];
  layout.dpiY = header.HWResolution[1];
  layout.largestMedia = AppLargestMedia(*state->model);
  // A raster job's page under PAPPL's own header came from a client whose
  // lines PAPPL could not use as they are: 1-bit black, passed on packed.
  if (state->rasterInput && header.cupsBitsPerPixel == 8) {
    if (pappl_pr_options_t* own =
            papplJobCreatePrintOptions(job, static_cast<unsigned>(papplJobGetImpressions(job)), false)) {
      layout.maybePacked = memcmp(&own->header, &header, sizeof(header)) == 0;
      papplJobDeletePrintOptions(own);
    }
  }
  // The media's margins say where the head is; the header's ImageBox does
  // not (PAPPL leaves it at the whole page).
  const AppHeadCrop crop =
      AppHeadCropFor(layout.width, options->media.left_margin, static_cast<int>(layout.dpiX), state->model->headDots);
  std::string error;
  if (!state->job.StartPage(layout, crop, &error)) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Page %u: %s", page, error.c_str());
    papplJobSetMessage(job, "Page %u: %s", page, error.c_str());
    return false;
  }
  papplLogJob(job, PAPPL_LOGLEVEL_DEBUG, "Page %u started: %u x %u pixels of %u bits, %u head columns from column %u.",
              page, layout.width, layout.height, layout.bitsPerPixel, crop.width, crop.left);
  return true;
}

bool AppWriteLineCallback(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned y,
                          const unsigned char* line) {
  (void)options;
  (void)device;
  AppJobState* state = JobState(job);
  if (!state) return false;
  state->job.WriteLine(y, line);
  return true;
}

bool AppEndPageCallback(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned page) {
  (void)device;
  AppJobState* state = JobState(job);
  if (!state || !state->job.pageActive()) return false;
  // PAPPL replays image pages once per copy; raster pages come once and the
  // printer commands carry the copies, as in the CUPS filter.
  const unsigned copies =
      state->rasterInput && options && options->copies > 1 ? static_cast<unsigned>(options->copies) : 1;
  // A page is checked once: its copies print the same dots.
  const bool check = state->checkBarcodes && state->checkedPages.insert(page).second;
  AppPageBarcodes barcodes;
  std::string error;
  if (!state->job.EndPage(copies, &error, check ? &barcodes : nullptr)) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Page %u: %s", page, error.c_str());
    papplJobSetMessage(job, "Page %u: %s", page, error.c_str());
    return false;
  }
  if (state->job.writeFailed()) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Page %u: unable to send the page to the printer.", page);
    return false;
  }
  if (!barcodes.failure.empty())
    papplLogJob(job, PAPPL_LOGLEVEL_WARN, "Page %u: the barcode check did not run: %s", page, barcodes.failure.c_str());
  else if (!barcodes.lost.empty())
    ReportLostBarcodes(job, state, page, barcodes);
  else if (check)
    papplLogJob(job, PAPPL_LOGLEVEL_DEBUG, "Page %u: %zu barcodes, all scan in the printed dots.", page,
                barcodes.found);
  return true;
}

bool AppEndJobCallback(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device) {
  (void)options;
  AppJobState* state = JobState(job);
  if (!state) return false;
  state->job.End();
  const bool flushed = AppDeviceFlush(device);
  const bool sent = flushed && !state->job.writeFailed();
  if (sent && state->firstWarning.empty()) ClearBarcodeWarning(job);
  // PAPPL 1.3.1 completes a job by setting its state directly (finish_job),
  // which never adds job-completed-with-warnings to warnings-detected as
  // papplJobSetState's path does; a job that will complete says so here.
  if (sent && !state->firstWarning.empty() && !papplJobIsCanceled(job))
    papplJobSetReasons(job, PAPPL_JREASON_JOB_COMPLETED_WITH_WARNINGS, PAPPL_JREASON_NONE);
  papplJobSetData(job, nullptr);
  delete state;
  return sent;
}

// Raw printer data in the driver's own format goes to the printer as it is.
bool AppPrintFileCallback(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device) {
  (void)options;
  AppDeviceSetJob(device, job);
  const char* filename = papplJobGetFilename(job);
  int fd = filename ? open(filename, O_RDONLY | O_CLOEXEC) : -1;
  if (fd < 0) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Unable to open the print file: %s", strerror(errno));
    return false;
  }
  bool ok = true;
  unsigned char buffer[65536];
  for (;;) {
    ssize_t bytes = read(fd, buffer, sizeof(buffer));
    if (bytes < 0 && errno == EINTR) continue;
    if (bytes < 0) {
      papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Unable to read the print file: %s", strerror(errno));
      ok = false;
    }
    if (bytes <= 0 || papplJobIsCanceled(job)) break;
    if (papplDeviceWrite(device, buffer, static_cast<size_t>(bytes)) != bytes) {
      papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Unable to send the print file to the printer.");
      ok = false;
      break;
    }
  }
  close(fd);
  return AppDeviceFlush(device) && ok;
}
