/*
 * The driver settings record and the command family it chooses.
 */
#include "driver_settings.h"

// Names the family of iCommandMode; values outside 0..2 print bare bitmaps.
ThermalCommandFamily ThermalFamilyOf(const OEMDEV* settings) {
  if (!settings) return THERMAL_FAMILY_BITMAP_ONLY;
  switch (settings->iCommandMode) {
    case 0:
      return THERMAL_FAMILY_PAGE_MODE;
    case 1:
      return THERMAL_FAMILY_TSPL;
    case 2:
      return THERMAL_FAMILY_STANDARD;
    default:
      return THERMAL_FAMILY_BITMAP_ONLY;
  }
}
