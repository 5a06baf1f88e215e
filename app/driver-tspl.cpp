// TSPL in the printer application: labels on gap or continuous paper
// (media-tracking becomes GAP), print-darkness and printer-darkness-configured
// become DENSITY, print-speed becomes SPEED.
#include "thermal_app.h"

void ThermalTsplDriver(const ThermalModel& model, pappl_pr_driver_data_t* data) {
  data->tracking_supported |= PAPPL_MEDIA_TRACKING_CONTINUOUS | PAPPL_MEDIA_TRACKING_GAP;
  if (model.receipt) return;  // receipts have neither darkness nor speed settings
  // Sixteen levels: 0 keeps the printer's own darkness, then DENSITY 1 .. 15.
  data->darkness_supported = 16;
  data->darkness_configured = 0;
  data->darkness_default = 0;
  // 1 to 6 inches per second in hundredths of millimetres per second; the
  // default 0 keeps the printer's own speed.
  data->speed_supported[0] = 2540;
  data->speed_supported[1] = 6 * 2540;
  data->speed_default = 0;
}
