// ESC/POS page mode in the printer application: on gap labels (media-tracking
// gap, paper type 1) a page is a print area printed with its copy count, on
// continuous paper the page once per copy.
#include "thermal_app.h"

void ThermalPageModeDriver(const ThermalModel& model, pappl_pr_driver_data_t* data) {
  (void)model;
  data->tracking_supported |= PAPPL_MEDIA_TRACKING_CONTINUOUS | PAPPL_MEDIA_TRACKING_GAP;
}
