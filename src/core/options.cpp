// The option table (see options.h).
#include "options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "zoapi.h"

namespace {

constexpr const char* kCommandModes[] = {"escpos-page", "tspl", "escpos-standard", nullptr};
// "auto" is content-aware halftoning (OP_ContentAware in the PPD).
constexpr const char* kHalftoning[] = {"threshold", "error-diffusion", "auto", nullptr};
constexpr const char* kBlankRows[] = {"trim", "keep", nullptr};
constexpr const char* kRasterCommands[] = {"gs-v-0", "esc-star", nullptr};
constexpr const char* kCutter[] = {"none", "page", "document", nullptr};
constexpr const char* kBeeper[] = {"off", "page-start", "page-end", "document-start", nullptr};
constexpr const char* kCashDrawer[] = {"none", "drawer-1", "drawer-2", "both", nullptr};
constexpr const char* kBlankRowsInside[] = {"print", "feed", nullptr};
constexpr const char* kLogoSizes[] = {"normal", "double-width", "double-height", "double-both", nullptr};
// The application has no attribute for the paper type (media-tracking and
// label-sensing stand for it); the keywords name the choices for people.
constexpr const char* kLabelCutter[] = {"printer", "label", "job", "off", "peel", "tear", nullptr};
constexpr const char* kPaperTypes[] = {"continuous", "gap", "mark", "printer", nullptr};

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

using Option = ThermalOptionRow;

// A TSPL gap size in half millimetres, 2 mm unless chosen, which PPDs made
// before it lack.
constexpr ThermalOptionRow GapRow(const char* ppdKeyword, int32_t OEMDEV::*field) {
  return ThermalOptionRow(ppdKeyword, nullptr, field)
      .Range(0, kThermalGapMaxHalves)
      .Unit("0.5 mm")
      .Default(kThermalGapDefaultHalves)
      .Families(kTspl)
      .FieldValue(ThermalGapField)
      .PpdMayLack();
}

// Feeds count in units of 24 dot rows: 3 mm at 203 dpi.
constexpr char kFeedUnit[] = "units of 24 dot rows (3 mm at 203 dpi)";

}  // namespace

// In the PPD's order. Paper type, label speed and darkness have no attribute
// of their own in the application: media-tracking (and label-sensing for
// the printer's own setting), print-speed and print-darkness stand for
// them, and halftoning "auto" for content-aware halftoning. The gap sizes
// are attributes of the application's own in hundredths of millimetres
// (app/options/attribute_rows.cpp).
constexpr ThermalOption kThermalOptions[] = {
    Option("OP_CommandMode", "command-mode", &OEMDEV::iCommandMode)
        .Keywords(kCommandModes)
        .Defaults(/*receipt*/ 2, /*label*/ 1)
        .Families(kEvery)
        .AnyPpdNumber()
        .Label("Printer Language"),
    Option("OP_ColorDither", "halftoning", &OEMDEV::dwImageSelected)
        .Keywords(kHalftoning)
        .ApplicationOnlyChoices(1)
        .Default(0)
        .Families(kEvery)
        .AnyPpdNumber()
        .FieldValue(HalftoningSelector)
        .Label("Halftoning"),
    Option("OP_ContentAware", /*attribute: halftoning auto*/ nullptr, &OEMDEV::iContentAware)
        .Boolean()
        .Default(0)
        .Families(kEvery)
        .Label("Content-Aware Halftoning"),
    Option("OP_Orientation180", "rotate-180", &OEMDEV::iOrientation180)
        .Boolean()
        .Default(0)
        .Families(kEvery)
        .Label("Rotate 180 Degrees"),
    Option("OP_MirrorPrint", "mirror", &OEMDEV::iMirrorPrint)
        .Boolean()
        .Default(0)
        .Families(kEvery)
        .Label("Mirror Image"),
    Option("OP_OffsetX", "offset-x", &OEMDEV::iOffsetX)
        .Range(-10, 10)
        .Unit("mm")
        .Default(0)
        .Families(kEvery)
        .Label("Horizontal Offset (+ moves right)"),
    Option("OP_OffsetY", "offset-y", &OEMDEV::iOffsetY)
        .Range(-10, 10)
        .Unit("mm")
        .Default(0)
        .Families(kEvery)
        .Label("Vertical Offset (+ moves down)"),
    Option("OP_PrintBlankPage", "blank-rows-top", &OEMDEV::iPrintBlankPage)
        .Keywords(kBlankRows)
        .Default(0)
        .Families(kEvery)
        .Label("Blank Rows at Page Top"),
    Option("OP_PrintBlankEnd", "blank-rows-bottom", &OEMDEV::iPrintBlankEnd)
        .Keywords(kBlankRows)
        .Default(0)
        .Families(kEvery)
        .Label("Blank Rows at Page Bottom"),
    Option("OP_PaperType", /*attribute: media-tracking*/ nullptr, &OEMDEV::iPaperType)
        .Keywords(kPaperTypes)
        .Defaults(/*receipt*/ 0, /*label*/ 1)
        .Families(kLabels)
        .Label("Paper Type"),
    Option("OP_PrintSpeedLabel", /*attribute: print-speed*/ nullptr, &OEMDEV::iPrintSpeedLabel)
        .Range(0, 6)
        .Unit("in/s")
        .Default(0)
        .Families(kTspl)
        .Label("Print Speed (0: printer default)"),
    Option("OP_PrintDensityLabel", /*attribute: print-darkness*/ nullptr, &OEMDEV::iPrintDensityLabel)
        .Range(0, 15)
        .Unit("level")
        .Default(0)
        .Families(kTspl)
        .Label("Print Darkness (0: printer default)"),
    // The application's label-gap-length and label-gap-offset count
    // hundredths of millimetres instead.
    GapRow("OP_GapLength", &OEMDEV::iGapLength).Label("Gap or Mark Length"),
    GapRow("OP_GapOffset", &OEMDEV::iGapOffset).Label("Gap or Mark Offset"),
    Option("OP_LabelCutter", "label-cutter", &OEMDEV::iLabelCutter)
        .Keywords(kLabelCutter)
        .Default(0)
        .Families(kTspl)
        .Label("Cutter, Peeler or Tear Bar"),
    Option("OP_PrintSpeedReceipt", "raster-command", &OEMDEV::iPrintSpeedReceipt)
        .Keywords(kRasterCommands)
        .Default(0)
        .Families(kStandard)
        .Label("Raster Command"),
    Option("OP_Cutter", "cutter", &OEMDEV::iCutter)
        .Keywords(kCutter)
        .Defaults(/*receipt*/ 1, /*label*/ 0)
        .Families(kStandard)
        .Label("Cutter"),
    Option("OP_FeedLengthPageEnd", "feed-page-end", &OEMDEV::iFeedLengthPageEnd)
        .Range(0, 20)
        .Unit(kFeedUnit)
        .Defaults(/*receipt*/ 5, /*label*/ 0)
        .Families(kStandard)
        .Label("Feed at Page End"),
    Option("OP_FeedLengthDocEnd", "feed-document-end", &OEMDEV::iFeedLengthDocEnd)
        .Range(0, 20)
        .Unit(kFeedUnit)
        .Default(0)
        .Families(kStandard)
        .Label("Feed at Document End"),
    Option("OP_FeedBlankRows", "blank-rows-inside", &OEMDEV::iFeedBlankRows)
        .Keywords(kBlankRowsInside)
        .Default(0)
        .Families(kStandard)
        .Label("Blank Rows inside a Page"),
    Option("OP_Beeper", "beeper", &OEMDEV::iBeeper).Keywords(kBeeper).Default(0).Families(kStandard).Label("Beeper"),
    Option("OP_CashDrawer", "cash-drawer", &OEMDEV::iCashDrawer)
        .Keywords(kCashDrawer)
        .Default(0)
        .Families(kStandard)
        .Label("Cash Drawer at Document Start"),
    Option("OP_BeforeDocLogo", "logo-before", &OEMDEV::iBeforeDocLogo)
        .Range(0, 10)
        .Unit("stored logo number")
        .Default(0)
        .Families(kStandard)
        .Label("Logo at Document Start (0: none)"),
    Option("OP_BeforeDocLogoMode", "logo-before-size", &OEMDEV::iBeforeDocLogoMode)
        .Keywords(kLogoSizes)
        .Default(0)
        .Families(kStandard)
        .Label("Logo Size at Document Start"),
    Option("OP_AfterDocLogo", "logo-after", &OEMDEV::iAfterDocLogo)
        .Range(0, 10)
        .Unit("stored logo number")
        .Default(0)
        .Families(kStandard)
        .Label("Logo at Document End (0: none)"),
    Option("OP_AfterDocLogoMode", "logo-after-size", &OEMDEV::iAfterDocLogoMode)
        .Keywords(kLogoSizes)
        .Default(0)
        .Families(kStandard)
        .Label("Logo Size at Document End"),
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

// Half millimetres plus 1, so that a cleared record's 0 stays "not chosen".
int32_t ThermalGapField(int halves) {
  if (halves < 0) halves = 0;
  if (halves > kThermalGapMaxHalves) halves = kThermalGapMaxHalves;
  return halves + 1;
}

// Undoes ThermalGapField; 0 and values it never gives are the 2 mm default.
int ThermalGapHalves(int32_t field) {
  return field >= 1 && field <= kThermalGapMaxHalves + 1 ? field - 1 : kThermalGapDefaultHalves;
}

// The receipt models' numbers select nothing in the printing core; they are
// carried in the record as the PPD's *cupsModelNumber says.
int32_t ThermalModelNumberSetting(int modelNumber) {
  return modelNumber == 1001 || modelNumber == 1002 ? modelNumber : 0;
}
