// ESC/POS standard mode in the printer application: the receipt printers'
// cutter (finishings trim), the beep that identifies them, and their paper
// status from the ESC/POS real-time status.
#include "escpos_framing.h"
#include "thermal_app.h"

namespace {

// Identify-Printer: one beeper command, sent when the printer is not busy
// with a job (PAPPL hands out the device to one user at a time).
void IdentifyByBeep(pappl_printer_t* printer, pappl_identify_actions_t actions, const char* message) {
  (void)message;
  if (!(actions & PAPPL_IDENTIFY_ACTIONS_SOUND)) return;
  pappl_device_t* device = papplPrinterOpenDevice(printer);
  if (!device) {
    papplLogPrinter(printer, PAPPL_LOGLEVEL_INFO, "Printer busy, not beeping.");
    return;
  }
  papplDeviceWrite(device, gbCMDPosBeeper, sizeof(gbCMDPosBeeper));
  papplDeviceFlush(device);
  papplPrinterCloseDevice(printer);
}

}  // namespace

void ThermalStandardModeDriver(const ThermalModel& model, pappl_pr_driver_data_t* data) {
  // finishings trim cuts (where the cutter attribute says); PAPPL 1 has no
  // finishings default, so receipts cut by the cutter attribute's default.
  ThermalSetFinishings(data, PAPPL_FINISHINGS_TRIM, model.receipt ? PAPPL_FINISHINGS_TRIM : PAPPL_FINISHINGS_NONE);
  if (model.receipt) {
    data->identify_cb = IdentifyByBeep;
    data->identify_supported = PAPPL_IDENTIFY_ACTIONS_SOUND;
    data->identify_default = PAPPL_IDENTIFY_ACTIONS_SOUND;
  }
}
