// The job callbacks: PAPPL's raster pages through the printing core into the
// printer device. Every job has its own state (settings, page buffer, sink),
// so printers print side by side; nothing here is shared between jobs.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "job_settings.h"
#include "network_device.h"
#include "option_check.h"
#include "options.h"
#include "page_path.h"
#include "thermal_app.h"

namespace {

// A job in progress: the driver's job with the device as its sink.
struct AppJobState {
  AppJobState(const ThermalModel* jobModel, const OEMDEV& settings, ThermalSink sink, bool raster)
      : model(jobModel), job(settings, sink), rasterInput(raster) {}
  const ThermalModel* model;
  AppJob job;
  bool rasterInput;  // PWG or Apple raster: the core prints the copies
};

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

}  // namespace

bool AppStartJobCallback(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device) {
  const ThermalModel* model = AppPrinterModel(papplJobGetPrinter(job));
  if (!model || !options || !device) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "The printer's driver is not one of this application's.");
    return false;
  }
  // An unsupported value of the application's attributes gets the
  // printer's default in the settings; the job says so.
  AppReportUnsupportedJobValues(job);
  const OEMDEV settings = AppJobSettings(*model, JobValues(job, options));
  const char* format = papplJobGetFormat(job);
  const bool raster = format && (!strcmp(format, "image/pwg-raster") || !strcmp(format, "image/urf"));
  AppJobState* state = new AppJobState(model, settings, ThermalSink{WriteToDevice, device, 0}, raster);
  papplJobSetData(job, state);
  AppNetworkDeviceSetJob(device, job);
  papplLogJob(job, PAPPL_LOGLEVEL_DEBUG,
              "Settings: command mode %d, paper type %d, halftoning %d, content-aware %d, cutter %d, density %d, "
              "speed %d",
              settings.iCommandMode, settings.iPaperType, settings.dwImageSelected, settings.iContentAware,
              settings.iCutter,
              settings.iPrintDensityLabel, settings.iPrintSpeedLabel);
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
  std::string error;
  if (!state->job.EndPage(copies, &error)) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Page %u: %s", page, error.c_str());
    papplJobSetMessage(job, "Page %u: %s", page, error.c_str());
    return false;
  }
  if (state->job.writeFailed()) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Page %u: unable to send the page to the printer.", page);
    return false;
  }
  return true;
}

bool AppEndJobCallback(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device) {
  (void)options;
  AppJobState* state = JobState(job);
  if (!state) return false;
  state->job.End();
  const bool flushed = AppNetworkDeviceFlush(device);
  const bool sent = flushed && !state->job.writeFailed();
  papplJobSetData(job, nullptr);
  delete state;
  return sent;
}

// Raw printer data in the driver's own format goes to the printer as it is.
bool AppPrintFileCallback(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device) {
  (void)options;
  AppNetworkDeviceSetJob(device, job);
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
  return AppNetworkDeviceFlush(device) && ok;
}
