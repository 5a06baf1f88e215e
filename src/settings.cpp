/*
 * Driver settings: OP_ options of the marked PPD into the OEMDEV record.
 */
#include "settings.h"

#include <stdlib.h>
#include <string.h>

namespace {

// The chosen choice of an option: the marked one, else the option's default.
ppd_choice_t* FindChosenChoice(const char* keyword, ppd_file_t* ppd) {
  if (!keyword || !ppd) return nullptr;
  THERMAL_PPD_CALLS_BEGIN
  ppd_choice_t* choice = ppdFindMarkedChoice(ppd, keyword);
  if (choice) return choice;
  ppd_option_t* option = ppdFindOption(ppd, keyword);
  if (!option) return nullptr;
  return ppdFindChoice(option, option->defchoice);
  THERMAL_PPD_CALLS_END
}

}  // namespace

// Returns the leading decimal number of the option's chosen keyword, 0 when
// there is no choice.
int getOptionChoiceIndex(const char* keyword, ppd_file_t* ppd) {
  ppd_choice_t* choice = FindChosenChoice(keyword, ppd);
  return choice ? atoi(choice->choice) : 0;
}

// Returns the keyword of the option's chosen choice, or null.
const char* getOptionChoice(const char* keyword, ppd_file_t* ppd) {
  ppd_choice_t* choice = FindChosenChoice(keyword, ppd);
  return choice ? choice->choice : nullptr;
}

// Clears the record and fills it from the OP_ options of the marked PPD.
void initializeSettings(ppd_file_t* ppd, OEMDEV* settings) {
  if (!settings) return;
  memset(settings, 0, sizeof(*settings));
  if (!ppd) return;

  if (ppd->model_number == 1001 || ppd->model_number == 1002) settings->modelNum = ppd->model_number;

  settings->iCommandMode = getOptionChoiceIndex("OP_CommandMode", ppd);
  settings->iOrientation180 = getOptionChoiceIndex("OP_Orientation180", ppd);
  settings->iMirrorPrint = getOptionChoiceIndex("OP_MirrorPrint", ppd);
  settings->iOffsetX = getOptionChoiceIndex("OP_OffsetX", ppd);
  settings->iOffsetY = getOptionChoiceIndex("OP_OffsetY", ppd);
  // The only mapped option: any error-diffusion choice selects method 13.
  settings->dwImageSelected = getOptionChoiceIndex("OP_ColorDither", ppd) != 0 ? 13 : 3;
  settings->iPaperType = getOptionChoiceIndex("OP_PaperType", ppd);
  settings->iPrintSpeedLabel = getOptionChoiceIndex("OP_PrintSpeedLabel", ppd);
  settings->iPrintDensityLabel = getOptionChoiceIndex("OP_PrintDensityLabel", ppd);
  settings->iPrintSpeedReceipt = getOptionChoiceIndex("OP_PrintSpeedReceipt", ppd);
  settings->iCutter = getOptionChoiceIndex("OP_Cutter", ppd);
  settings->iBeeper = getOptionChoiceIndex("OP_Beeper", ppd);
  settings->iCashDrawer = getOptionChoiceIndex("OP_CashDrawer", ppd);
  settings->iPrintBlankPage = getOptionChoiceIndex("OP_PrintBlankPage", ppd);
  settings->iPrintBlankEnd = getOptionChoiceIndex("OP_PrintBlankEnd", ppd);
  settings->iFeedLengthPageEnd = getOptionChoiceIndex("OP_FeedLengthPageEnd", ppd);
  settings->iFeedLengthDocEnd = getOptionChoiceIndex("OP_FeedLengthDocEnd", ppd);
  settings->iBeforeDocLogo = getOptionChoiceIndex("OP_BeforeDocLogo", ppd);
  settings->iBeforeDocLogoMode = getOptionChoiceIndex("OP_BeforeDocLogoMode", ppd);
  settings->iAfterDocLogo = getOptionChoiceIndex("OP_AfterDocLogo", ppd);
  settings->iAfterDocLogoMode = getOptionChoiceIndex("OP_AfterDocLogoMode", ppd);
  settings->iFeedBlankRows = getOptionChoiceIndex("OP_FeedBlankRows", ppd);

  // The image type and the image adjustments have no PPD option: they keep
  // the 0 of the clearing above.
}
