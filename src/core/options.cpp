// The option table (see options.h).
#include "options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "zoapi.h"

namespace {

const char* const kCommandModes[] = {"escpos-page", "tspl", "escpos-standard", nullptr};
// "auto" is content-aware halftoning (OP_ContentAware in the PPD).
const char* const kHalftoning[] = {"threshold", "error-diffusion", "auto", nullptr};
const char* const kBlankRows[] = {"trim", "keep", nullptr};
const char* const kRasterCommands[] = {"gs-v-0", "esc-star", nullptr};
const char* const kCutter[] = {"none", "page", "document", nullptr};
const char* const kBeeper[] = {"off", "page-start", "page-end", "document-start", nullptr};
const char* const kCashDrawer[] = {"none", "drawer-1", "drawer-2", "both", nullptr};
const char* const kBlankRowsInside[] = {"print", "feed", nullptr};
const char* const kLogoSizes[] = {"normal", "double-width", "double-height", "double-both", nullptr};
const char* const kPaperTypes[] = {"continuous", "labels", nullptr};

// Any error-diffusion choice selects the library's diffusion, 0 its threshold.
// "auto" selects diffusion here too, for the continuous tone: content-aware
// halftoning is a field of its own (iContentAware), which the application
// sets with it, so that a PPD's own diffusion choice 2 keeps meaning
// diffusion.
int32_t HalftoningSelector(int choice) { return choice != 0 ? ZO_HALFTONE_DIFFUSION : ZO_HALFTONE_THRESHOLD; }

constexpr unsigned kEvery = kThermalEveryFamily;
constexpr unsigned kStandard = ThermalFamilyBit(THERMAL_FAMILY_STANDARD);
constexpr unsigned kTspl = ThermalFamilyBit(THERMAL_FAMILY_TSPL);
constexpr unsigned kLabels = kTspl | ThermalFamilyBit(THERMAL_FAMILY_PAGE_MODE);

using K = ThermalOptionKind;

// Feeds count in units of 24 dot rows: 3 mm at 203 dpi.
const char kFeedUnit[] = "units of 24 dot rows (3 mm at 203 dpi)";

}  // namespace

// In the PPD's order. Paper type, label speed and darkness have no attribute
// of their own in the application: media-tracking, print-speed and
// print-darkness stand for them, and halftoning "auto" for content-aware
// halftoning.
const ThermalOption kThermalOptions[] = {
    {"OP_CommandMode", "command-mode", &OEMDEV::iCommandMode, K::Keyword, kCommandModes, 0, 2, 2, 1, kEvery, true,
     nullptr, "Printer Language", "", 0},
    {"OP_ColorDither", "halftoning", &OEMDEV::dwImageSelected, K::Keyword, kHalftoning, 0, 2, 0, 0, kEvery, true,
     HalftoningSelector, "Halftoning", "", 1},
    {"OP_ContentAware", nullptr, &OEMDEV::iContentAware, K::Boolean, nullptr, 0, 1, 0, 0, kEvery, false, nullptr,
     "Content-Aware Halftoning", "", 0},
    {"OP_Orientation180", "rotate-180", &OEMDEV::iOrientation180, K::Boolean, nullptr, 0, 1, 0, 0, kEvery, false,
     nullptr, "Rotate 180 Degrees", "", 0},
    {"OP_MirrorPrint", "mirror", &OEMDEV::iMirrorPrint, K::Boolean, nullptr, 0, 1, 0, 0, kEvery, false, nullptr,
     "Mirror Image", "", 0},
    {"OP_OffsetX", "offset-x", &OEMDEV::iOffsetX, K::Range, nullptr, -10, 10, 0, 0, kEvery, false, nullptr,
     "Horizontal Offset (+ moves right)", "mm", 0},
    {"OP_OffsetY", "offset-y", &OEMDEV::iOffsetY, K::Range, nullptr, -10, 10, 0, 0, kEvery, false, nullptr,
     "Vertical Offset (+ moves down)", "mm", 0},
    {"OP_PrintBlankPage", "blank-rows-top", &OEMDEV::iPrintBlankPage, K::Keyword, kBlankRows, 0, 1, 0, 0, kEvery, false,
     nullptr, "Blank Rows at Page Top", "", 0},
    {"OP_PrintBlankEnd", "blank-rows-bottom", &OEMDEV::iPrintBlankEnd, K::Keyword, kBlankRows, 0, 1, 0, 0, kEvery,
     false, nullptr, "Blank Rows at Page Bottom", "", 0},
    {"OP_PaperType", nullptr, &OEMDEV::iPaperType, K::Keyword, kPaperTypes, 0, 1, 0, 1, kLabels, false, nullptr,
     "Paper Type", "", 0},
    {"OP_PrintSpeedLabel", nullptr, &OEMDEV::iPrintSpeedLabel, K::Range, nullptr, 0, 6, 0, 0, kTspl, false, nullptr,
     "Print Speed (0: printer default)", "in/s", 0},
    {"OP_PrintDensityLabel", nullptr, &OEMDEV::iPrintDensityLabel, K::Range, nullptr, 0, 15, 0, 0, kTspl, false,
     nullptr, "Print Darkness (0: printer default)", "level", 0},
    {"OP_PrintSpeedReceipt", "raster-command", &OEMDEV::iPrintSpeedReceipt, K::Keyword, kRasterCommands, 0, 1, 0, 0,
     kStandard, false, nullptr, "Raster Command", "", 0},
    {"OP_Cutter", "cutter", &OEMDEV::iCutter, K::Keyword, kCutter, 0, 2, 1, 0, kStandard, false, nullptr, "Cutter", "", 0},
    {"OP_FeedLengthPageEnd", "feed-page-end", &OEMDEV::iFeedLengthPageEnd, K::Range, nullptr, 0, 20, 5, 0, kStandard,
     false, nullptr, "Feed at Page End", kFeedUnit, 0},
    {"OP_FeedLengthDocEnd", "feed-document-end", &OEMDEV::iFeedLengthDocEnd, K::Range, nullptr, 0, 20, 0, 0, kStandard,
     false, nullptr, "Feed at Document End", kFeedUnit, 0},
    {"OP_FeedBlankRows", "blank-rows-inside", &OEMDEV::iFeedBlankRows, K::Keyword, kBlankRowsInside, 0, 1, 0, 0,
     kStandard, false, nullptr, "Blank Rows inside a Page", "", 0},
    {"OP_Beeper", "beeper", &OEMDEV::iBeeper, K::Keyword, kBeeper, 0, 3, 0, 0, kStandard, false, nullptr, "Beeper", "", 0},
    {"OP_CashDrawer", "cash-drawer", &OEMDEV::iCashDrawer, K::Keyword, kCashDrawer, 0, 3, 0, 0, kStandard, false,
     nullptr, "Cash Drawer at Document Start", "", 0},
    {"OP_BeforeDocLogo", "logo-before", &OEMDEV::iBeforeDocLogo, K::Range, nullptr, 0, 10, 0, 0, kStandard, false,
     nullptr, "Logo at Document Start (0: none)", "stored logo number", 0},
    {"OP_BeforeDocLogoMode", "logo-before-size", &OEMDEV::iBeforeDocLogoMode, K::Keyword, kLogoSizes, 0, 3, 0, 0,
     kStandard, false, nullptr, "Logo Size at Document Start", "", 0},
    {"OP_AfterDocLogo", "logo-after", &OEMDEV::iAfterDocLogo, K::Range, nullptr, 0, 10, 0, 0, kStandard, false, nullptr,
     "Logo at Document End (0: none)", "stored logo number", 0},
    {"OP_AfterDocLogoMode", "logo-after-size", &OEMDEV::iAfterDocLogoMode, K::Keyword, kLogoSizes, 0, 3, 0, 0,
     kStandard, false, nullptr, "Logo Size at Document End", "", 0},
};
const int kThermalOptionCount = sizeof(kThermalOptions) / sizeof(kThermalOptions[0]);

// Looks an option up by its IPP attribute name.
const ThermalOption* ThermalFindOption(const char* ippName) {
  if (!ippName) return nullptr;
  for (const ThermalOption& option : kThermalOptions)
    if (option.ippName && !strcmp(option.ippName, ippName)) return &option;
  return nullptr;
}

// Looks an option up by its PPD keyword.
const ThermalOption* ThermalFindPpdOption(const char* ppdKeyword) {
  if (!ppdKeyword) return nullptr;
  for (const ThermalOption& option : kThermalOptions)
    if (!strcmp(option.ppdKeyword, ppdKeyword)) return &option;
  return nullptr;
}

// Whether the number is within the option's choices.
bool ThermalOptionInRange(const ThermalOption& option, int choice) {
  return choice >= option.minValue && choice <= option.maxValue;
}

// Keywords by position, booleans by name, ranges as whole decimal numbers.
bool ThermalOptionFromText(const ThermalOption& option, const char* text, int* choice) {
  if (!text || !choice) return false;
  switch (option.kind) {
    case ThermalOptionKind::Keyword:
      for (int i = 0; option.keywords[i]; ++i)
        if (!strcmp(option.keywords[i], text)) {
          *choice = option.minValue + i;
          return true;
        }
      return false;
    case ThermalOptionKind::Boolean:
      if (!strcmp(text, "true"))
        *choice = 1;
      else if (!strcmp(text, "false"))
        *choice = 0;
      else
        return false;
      return true;
    case ThermalOptionKind::Range: {
      char* end = nullptr;
      errno = 0;
      const long number = strtol(text, &end, 10);
      if (errno != 0 || end == text || *end || number < option.minValue || number > option.maxValue) return false;
      *choice = static_cast<int>(number);
      return true;
    }
  }
  return false;
}

// The keyword of a choice; booleans are "true" and "false".
const char* ThermalOptionKeyword(const ThermalOption& option, int choice) {
  switch (option.kind) {
    case ThermalOptionKind::Keyword:
      return ThermalOptionInRange(option, choice) ? option.keywords[choice - option.minValue] : "";
    case ThermalOptionKind::Boolean:
      return choice == 0 ? "false" : choice == 1 ? "true" : "";
    case ThermalOptionKind::Range:
      return "";
  }
  return "";
}

// The PPD's default on that kind of printer.
int ThermalOptionDefault(const ThermalOption& option, bool receipt) {
  return receipt ? option.receiptDefault : option.labelDefault;
}

// Stores the choice, through the option's conversion where it has one; an
// option with no settings field (one a front end keeps for itself) stores
// nothing.
void ThermalSetOption(OEMDEV* settings, const ThermalOption& option, int choice) {
  if (!settings || !option.field) return;
  settings->*option.field = option.fieldValue ? option.fieldValue(choice) : choice;
}

// The receipt models' numbers select nothing in the printing core; they are
// carried in the record as the PPD's *cupsModelNumber says.
int32_t ThermalModelNumberSetting(int modelNumber) {
  return modelNumber == 1001 || modelNumber == 1002 ? modelNumber : 0;
}
