/*
 * The driver settings record and the command family it chooses.
 */
#include "driver_settings.h"

#include "sink.h"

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

// Dumps every field as a name=value line to the debug text channel.
void DebugMessageSettings(OEMDEV settings) {
  MyWriteDebug(
      "modelNum=%d\nAdvanceDistance=%d\niCommandMode=%d\niOrientation180=%d\niMirrorPrint=%d\n"
      "iOffsetX=%d\niOffsetY=%d\ndwImageSelected=%d\niPaperType=%d\niPrintSpeedLabel=%d\n"
      "iPrintDensityLabel=%d\niFeedOffset=%d\niPrintSpeedReceipt=%d\niCutter=%d\niBeeper=%d\n"
      "iCashDrawer=%d\niPrintBlankPage=%d\niPrintBlankEnd=%d\niFeedLengthPageEnd=%d\n"
      "iFeedLengthDocEnd=%d\niBeforeDocLogo=%d\niBeforeDocLogoMode=%d\niAfterDocLogo=%d\n"
      "iAfterDocLogoMode=%d\niPrintImageType=%d\niPrintCommand=%d\niAddLight=%d\niAddColor_R=%d\n"
      "iAddColor_G=%d\niAddColor_B=%d\niAddContrast=%d\nbNegative=%d\nfDoLaplacian=%f\n"
      "iFeedBlankRows=%d\n",
      settings.modelNum, settings.AdvanceDistance, settings.iCommandMode, settings.iOrientation180,
      settings.iMirrorPrint, settings.iOffsetX, settings.iOffsetY, settings.dwImageSelected, settings.iPaperType,
      settings.iPrintSpeedLabel, settings.iPrintDensityLabel, settings.iFeedOffset, settings.iPrintSpeedReceipt,
      settings.iCutter, settings.iBeeper, settings.iCashDrawer, settings.iPrintBlankPage, settings.iPrintBlankEnd,
      settings.iFeedLengthPageEnd, settings.iFeedLengthDocEnd, settings.iBeforeDocLogo, settings.iBeforeDocLogoMode,
      settings.iAfterDocLogo, settings.iAfterDocLogoMode, settings.iPrintImageType, settings.iPrintCommand,
      settings.iAddLight, settings.iAddColor_R, settings.iAddColor_G, settings.iAddColor_B, settings.iAddContrast,
      settings.bNegative, static_cast<double>(settings.fDoLaplacian), settings.iFeedBlankRows);
}
