// The driver table, the driver callback and the choice of a driver for a
// printer's IEEE-1284 device ID. Everything a driver offers comes from the
// printing core: the models from its model table, the vendor attributes from
// its option table, and what each printer language can do from that
// language's family.
#include "drivers.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app_icons.h"
#include "app_options.h"
#include "command_family.h"
#include "job_callbacks.h"
#include "options.h"
#include "printer_status.h"
#include "testpage.h"

namespace {

static_assert(kThermalTrackingContinuous == static_cast<unsigned>(PAPPL_MEDIA_TRACKING_CONTINUOUS) &&
                  kThermalTrackingGap == static_cast<unsigned>(PAPPL_MEDIA_TRACKING_GAP) &&
                  kThermalTrackingMark == static_cast<unsigned>(PAPPL_MEDIA_TRACKING_MARK),
              "the core's tracking bits are PAPPL's");

// One driver per model, named as the model.
std::vector<pappl_pr_driver_t> DriverTable() {
  std::vector<pappl_pr_driver_t> drivers;
  for (int i = 0; i < kThermalModelCount; ++i) {
    const ThermalModel& model = kThermalModels[i];
    drivers.push_back({model.driverName, model.description, model.deviceId, nullptr});
  }
  return drivers;
}

// Every attribute of the application that a language of the model acts
// on, with the choices the model offers and its defaults: a label printer
// shows no cutter, a receipt printer no TSPL.
void AddVendorAttributes(const ThermalModel& model, pappl_pr_driver_data_t* data, ipp_t* attrs) {
  data->num_vendor = 0;
  for (const ThermalOption* entry : AppAttributeOptions()) {
    const ThermalOption& option = *entry;
    if (!AppOptionOffered(option, model) || data->num_vendor >= PAPPL_MAX_VENDOR) continue;
    data->vendor[data->num_vendor++] = option.ippName;
    const std::string supported = std::string(option.ippName) + "-supported";
    const std::string defaults = std::string(option.ippName) + "-default";
    const int value = ThermalOptionDefault(option, model.receipt);
    switch (option.kind) {
      case ThermalOptionKind::Keyword: {
        std::vector<const char*> offered;
        for (int choice = option.minValue; choice <= option.maxValue; ++choice)
          if (AppChoiceOffered(option, model, choice)) offered.push_back(ThermalOptionKeyword(option, choice));
        ippAddStrings(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, supported.c_str(), static_cast<int>(offered.size()),
                      nullptr, offered.data());
        ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, defaults.c_str(), nullptr,
                     ThermalOptionKeyword(option, value));
        break;
      }
      case ThermalOptionKind::Range:
        ippAddRange(attrs, IPP_TAG_PRINTER, supported.c_str(), option.minValue, option.maxValue);
        ippAddInteger(attrs, IPP_TAG_PRINTER, IPP_TAG_INTEGER, defaults.c_str(), value);
        break;
      case ThermalOptionKind::Boolean:
        ippAddBoolean(attrs, IPP_TAG_PRINTER, supported.c_str(), 1);
        ippAddBoolean(attrs, IPP_TAG_PRINTER, defaults.c_str(), value != 0);
        break;
    }
  }
}

// The margins a model reports, hundredths of millimetres: a receipt
// printer's head is centred on the roll; labels print to the edge. Label
// printers report 1 all round rather than 0: CUPS 2.4 names a size whose
// margins are all 0 "<size>.Borderless" in a driverless queue's PPD, and
// then the PPD's DefaultPageSize (the plain name of media-col-default)
// matches none of its sizes, so the queue prints on Letter. 1 is less than
// a dot, so the head's columns are the same (AppHeadCropFor rounds it to 0).
int LeftRightMargin(const ThermalModel& model) { return model.receipt ? model.leftRightMargin : 1; }
int BottomTopMargin(const ThermalModel& model) { return model.receipt ? 0 : 1; }

// A media-col for a PWG size name on the model: its margins and the
// model's paper.
pappl_media_col_t MediaCol(const ThermalModel& model, const char* sizeName) {
  pappl_media_col_t media;
  memset(&media, 0, sizeof(media));
  pwg_media_t* pwg = pwgMediaForPWG(sizeName);
  snprintf(media.size_name, sizeof(media.size_name), "%s", sizeName);
  if (pwg) {
    media.size_width = pwg->width;
    media.size_length = pwg->length;
  }
  media.left_margin = media.right_margin = LeftRightMargin(model);
  media.top_margin = media.bottom_margin = BottomTopMargin(model);
  snprintf(media.source, sizeof(media.source), "main-roll");
  media.tracking = model.receipt ? PAPPL_MEDIA_TRACKING_CONTINUOUS : PAPPL_MEDIA_TRACKING_GAP;
  snprintf(media.type, sizeof(media.type), "%s", model.receipt ? "continuous" : "labels");
  return media;
}

// The printer's answer to a status request. tcp:// and socket:// printers
// over a connection of our own with short time limits (PAPPL's own waits up
// to 30 seconds to connect); usb:// printers through PAPPL's device. Other
// schemes are not asked: resolving them can take long.
std::string StatusExchange(const std::string& deviceUri, const std::string& request, ThermalCommandFamily language) {
  using std::chrono::milliseconds;
  if (AppIsRawTcpUri(deviceUri))
    return AppSocketStatusExchange(deviceUri, request, language, milliseconds(1000), milliseconds(500));
  if (deviceUri.rfind("usb://", 0) != 0) return "";
  pappl_device_t* device = papplDeviceOpen(deviceUri.c_str(), "status", nullptr, nullptr);
  if (!device) return "";
  std::string reply;
  if (papplDeviceWrite(device, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
    papplDeviceFlush(device);
    unsigned status = 0;
    for (int tries = 0; tries < 5 && !ThermalParseStatusReply(language, reply, &status); ++tries) {
      char buffer[64];
      const ssize_t n = papplDeviceRead(device, buffer, sizeof(buffer));
      if (n > 0) reply.append(buffer, static_cast<size_t>(n));
    }
  }
  papplDeviceClose(device);
  return reply;
}

// The paper as printer-supply, from a status the printer reported: empty,
// low (at PAPPL's low mark for a consumed supply), else present. The
// sensors tell no more than that, and a printer that never answered has no
// supply to report.
void SetPaperSupply(pappl_printer_t* printer, unsigned status) {
  const ThermalModel* model = AppPrinterModel(printer);
  pappl_supply_t paper;
  memset(&paper, 0, sizeof(paper));
  paper.color = PAPPL_SUPPLY_COLOR_NO_COLOR;
  snprintf(paper.description, sizeof(paper.description), "%s", model && !model->receipt ? "Labels" : "Paper Roll");
  paper.is_consumed = true;
  paper.level = (status & kThermalStatusMediaEmpty) ? 0 : (status & kThermalStatusMediaLow) ? 10 : 100;
  paper.type = PAPPL_SUPPLY_TYPE_OTHER;
  papplPrinterSetSupplies(printer, 1, &paper);
}

// PAPPL asks for the status when a client reads the printer's attributes
// and the printer is idle. The monitor answers at once with what the
// printer said last and asks it again in the background when due.
bool StatusCallback(pappl_printer_t* printer) {
  pappl_pr_driver_data_t data;
  if (!papplPrinterGetDriverData(printer, &data) || !data.extension) return false;
  auto* monitor = static_cast<AppStatusMonitor*>(data.extension);
  const char* uri = papplPrinterGetDeviceURI(printer);
  unsigned status = 0;
  if (!monitor->Poll(uri ? uri : "", &status)) return true;
  static const struct {
    unsigned bit;
    pappl_preason_t reason;
  } kReasons[] = {
      {kThermalStatusMediaEmpty, PAPPL_PREASON_MEDIA_EMPTY},
      {kThermalStatusMediaLow, PAPPL_PREASON_MEDIA_LOW},
      {kThermalStatusDoorOpen, PAPPL_PREASON_DOOR_OPEN},
      {kThermalStatusMediaJam, PAPPL_PREASON_MEDIA_JAM},
  };
  unsigned add = 0, remove = 0;
  for (const auto& r : kReasons) (status & r.bit ? add : remove) |= r.reason;
  papplPrinterSetReasons(printer, static_cast<pappl_preason_t>(add), static_cast<pappl_preason_t>(remove));
  SetPaperSupply(printer, status);
  return true;
}

// Frees the printer's status monitor.
void DeleteCallback(pappl_printer_t* printer, pappl_pr_driver_data_t* data) {
  (void)printer;
  delete static_cast<AppStatusMonitor*>(data->extension);
  data->extension = nullptr;
}

// Identify-Printer: the identify bytes of the printer's language (a beep),
// sent when the printer is not busy with a job (PAPPL hands out the device
// to one user at a time).
void IdentifyCallback(pappl_printer_t* printer, pappl_identify_actions_t actions, const char* message) {
  (void)message;
  const ThermalModel* model = AppPrinterModel(printer);
  if (!model || !(actions & PAPPL_IDENTIFY_ACTIONS_SOUND)) return;
  const ThermalCapabilities& can = ThermalFamilySteps(ThermalModelLanguage(*model)).capabilities;
  if (!can.identify) return;
  pappl_device_t* device = papplPrinterOpenDevice(printer);
  if (!device) {
    papplLogPrinter(printer, PAPPL_LOGLEVEL_INFO, "Printer busy, not beeping.");
    return;
  }
  papplDeviceWrite(device, can.identify, can.identifyLength);
  papplDeviceFlush(device);
  papplPrinterCloseDevice(printer);
}

// What the model's own language can do: the paper it tracks, whether it
// cuts, its darkness, speed and identification.
void AddCapabilities(const ThermalModel& model, pappl_pr_driver_data_t* data) {
  const ThermalCapabilities& own = ThermalFamilySteps(ThermalModelLanguage(model)).capabilities;
  data->tracking_supported = static_cast<pappl_media_tracking_t>(own.tracking);
  // finishings trim cuts (where the cutter attribute says); PAPPL 1 has no
  // finishings default, so receipts cut by the cutter attribute's default.
  const pappl_finishings_t finishings = own.cutter ? PAPPL_FINISHINGS_TRIM : PAPPL_FINISHINGS_NONE;
  AppSetFinishings(data, finishings, finishings);
  if (own.identify) {
    data->identify_cb = IdentifyCallback;
    data->identify_supported = PAPPL_IDENTIFY_ACTIONS_SOUND;
    data->identify_default = PAPPL_IDENTIFY_ACTIONS_SOUND;
  }
  if (own.darknessLevels > 0) {
    data->darkness_supported = own.darknessLevels;
    data->darkness_configured = 0;  // the printer's own darkness
    data->darkness_default = 0;
  }
  if (own.speedMax > 0) {
    data->speed_supported[0] = own.speedMin;
    data->speed_supported[1] = own.speedMax;
    data->speed_default = 0;  // the printer's own speed
  }
}

}  // namespace

pappl_pr_driver_t* AppDrivers(int* count) {
  static std::vector<pappl_pr_driver_t> drivers = DriverTable();
  *count = static_cast<int>(drivers.size());
  return drivers.data();
}

const char* AppAutoAdd(const char* deviceInfo, const char* deviceUri, const char* deviceId, void* data) {
  (void)deviceInfo;
  (void)deviceUri;
  (void)data;
  return ThermalDriverForDeviceId(deviceId);
}

const ThermalModel* AppPrinterModel(pappl_printer_t* printer) {
  return printer ? ThermalFindModel(papplPrinterGetDriverName(printer)) : nullptr;
}

bool AppDriverCallback(pappl_system_t* system, const char* driverName, const char* deviceUri, const char* deviceId,
                       pappl_pr_driver_data_t* data, ipp_t** attrs, void* cbdata) {
  (void)deviceUri;
  (void)deviceId;
  (void)cbdata;
  const ThermalModel* model = ThermalFindModel(driverName);
  if (!model || !data || !attrs) {
    papplLog(system, PAPPL_LOGLEVEL_ERROR, "No driver named '%s'.", driverName ? driverName : "(null)");
    return false;
  }

  // A format and a print-file callback always: PAPPL 1.3 compares every
  // job's format with the driver's, and a job it cannot convert would
  // otherwise take down the server.
  data->format = model->receipt ? APP_FORMAT_ESCPOS : APP_FORMAT_TSPL;
  data->printfile_cb = AppPrintFileCallback;
  data->rstartjob_cb = AppStartJobCallback;
  data->rstartpage_cb = AppStartPageCallback;
  data->rwriteline_cb = AppWriteLineCallback;
  data->rendpage_cb = AppEndPageCallback;
  data->rendjob_cb = AppEndJobCallback;
  data->testpage_cb = AppTestPageCallback;
  const ThermalCommandFamily language = ThermalModelLanguage(*model);
  data->extension = new AppStatusMonitor(language, [language](const std::string& uri, const std::string& request) {
    return StatusExchange(uri, request, language);
  });
  data->status_cb = StatusCallback;
  data->delete_cb = DeleteCallback;

  snprintf(data->make_and_model, sizeof(data->make_and_model), "%s", model->description);
  // Icons of our own, from memory: PAPPL serves them at
  // /PRINTER/icon-{sm,md,lg}.png (printer-icons) and in the web interface.
  const AppIconData* icons = model->receipt ? kAppReceiptIcons : kAppLabelIcons;
  for (int i = 0; i < 3; ++i) {
    data->icons[i].data = icons[i].data;
    data->icons[i].datalen = icons[i].size;
  }
  data->ppm = 10;
  data->kind = model->receipt ? (PAPPL_KIND_RECEIPT | PAPPL_KIND_ROLL) : (PAPPL_KIND_LABEL | PAPPL_KIND_ROLL);

  // Eight-bit gray, never one bit: the printing core chooses every dot.
  data->color_supported = PAPPL_COLOR_MODE_MONOCHROME;
  data->color_default = PAPPL_COLOR_MODE_MONOCHROME;
  data->raster_types = static_cast<AppRasterTypes>(PAPPL_PWG_RASTER_TYPE_SGRAY_8 | PAPPL_PWG_RASTER_TYPE_BLACK_1);
  data->force_raster_type = PAPPL_PWG_RASTER_TYPE_NONE;
  data->content_default = PAPPL_CONTENT_AUTO;
  data->quality_default = IPP_QUALITY_NORMAL;
  data->scaling_default = PAPPL_SCALING_AUTO;
  // Portrait: IPP's orientation-requested-default takes 3 to 6 only, and
  // PAPPL reports "none" (7) as it is.
  data->orient_default = IPP_ORIENT_PORTRAIT;
  data->sides_supported = PAPPL_SIDES_ONE_SIDED;
  data->sides_default = PAPPL_SIDES_ONE_SIDED;

  data->num_resolution = 1;
  data->x_resolution[0] = data->y_resolution[0] = model->dpi;
  data->x_default = data->y_default = model->dpi;

  // Labels also offer their sizes borderless (PAPPL lists both when both
  // margins are above 0).
  data->borderless = !model->receipt;
  data->left_right = LeftRightMargin(*model);
  data->bottom_top = BottomTopMargin(*model);
  data->num_media = 0;
  for (int i = 0; model->media[i] && data->num_media < PAPPL_MAX_MEDIA; ++i)
    data->media[data->num_media++] = model->media[i];
  data->media_default = MediaCol(*model, model->mediaDefault);
  data->num_source = 1;
  data->source[0] = "main-roll";
  data->media_ready[0] = data->media_default;
  data->num_type = 2;
  data->type[0] = "continuous";
  data->type[1] = "labels";

  AddCapabilities(*model, data);

  *attrs = ippNew();
  AddVendorAttributes(*model, data, *attrs);
  return true;
}
