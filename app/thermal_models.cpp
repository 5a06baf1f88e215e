// The printer models and their vendor attributes (see thermal_models.h).
#include "thermal_models.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Receipt rolls: the lengths of the PPD, and custom lengths up to 1 m on a
// roll from 20 mm wide (roll_min/roll_max give PAPPL the custom range).
const char* const kMedia58[] = {"om_58x100mm_58x100mm",
                                "om_58x150mm_58x150mm",
                                "om_58x200mm_58x200mm",
                                "om_58x297mm_58x297mm",
                                "roll_max_58x1000mm",
                                "roll_min_20x10mm",
                                nullptr};
const char* const kMedia80[] = {"om_80x100mm_80x100mm",
                                "om_80x150mm_80x150mm",
                                "om_80x200mm_80x200mm",
                                "om_80x297mm_80x297mm",
                                "roll_max_80x1000mm",
                                "roll_min_20x10mm",
                                nullptr};
// Die-cut labels, printed to the edge, and custom sizes up to 104 mm wide.
const char* const kMediaLabel[] = {"na_index-4x6_4x6in",  "oe_4x4-label_4x4in", "om_100x150mm_100x150mm",
                                   "om_60x40mm_60x40mm",  "om_50x30mm_50x30mm", "om_40x30mm_40x30mm",
                                   "roll_max_104x1000mm", "roll_min_10x10mm",   nullptr};

// The position of each keyword is its PPD choice number, because VendorValueFromText stores the
// index it matched. For example, "document" in kCutter is choice 2. Reordering an entry changes
// what the filter receives. Every table ends with nullptr, which KeywordCount and the lookup loops
// stop at.
const char* const kCommandModes[] = {"escpos-page", "tspl", "escpos-standard", nullptr};
const char* const kHalftoning[] = {"threshold", "error-diffusion", nullptr};
const char* const kBlankRows[] = {"trim", "keep", nullptr};
const char* const kRasterCommands[] = {"gs-v-0", "esc-star", nullptr};
const char* const kCutter[] = {"none", "page", "document", nullptr};
const char* const kBeeper[] = {"off", "page-start", "page-end", "document-start", nullptr};
const char* const kCashDrawer[] = {"none", "drawer-1", "drawer-2", "both", nullptr};
const char* const kBlankRowsInside[] = {"print", "feed", nullptr};
const char* const kLogoSizes[] = {"normal", "double-width", "double-height", "double-both", nullptr};

// Counts the entries before the terminating nullptr. A null table counts as 0, so VendorKeyword
// returns "" for any value when a Keyword option has no table.
int KeywordCount(const char* const* keywords) {
  int count = 0;
  while (keywords && keywords[count]) ++count;
  return count;
}

// The value of a device ID key, upper-cased; keys match without regard to
// case or surrounding blanks.
std::string DeviceIdValue(const char* deviceId, const char* key) {
  // The whole ID is upper-cased, values included, so callers must pass the key in upper case. For
  // example, "mdl:POS 58mm" yields "POS 58MM" for the key "MDL". An absent ID behaves as an empty
  // one and yields "".
  std::string id = deviceId ? deviceId : "";
  for (char& c : id) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  size_t start = 0;
  while (start < id.size()) {
    // Each pair runs to the next ';' or to the end of the text. A colon found past that point
    // belongs to a later pair, so this pair is skipped.
    size_t end = id.find(';', start);
    if (end == std::string::npos) end = id.size();
    size_t colon = id.find(':', start);
    if (colon != std::string::npos && colon < end) {
      std::string name = id.substr(start, colon - start);
      while (!name.empty() && isspace(static_cast<unsigned char>(name.front()))) name.erase(0, 1);
      while (!name.empty() && isspace(static_cast<unsigned char>(name.back()))) name.pop_back();
      // The first pair whose trimmed name matches wins. The value is returned untrimmed, with any
      // blanks kept.
      if (name == key) return id.substr(colon + 1, end - colon - 1);
    }
    // After the last pair, start moves past the end of the text and the loop stops. An empty
    // segment such as ";;" is skipped.
    start = end + 1;
  }
  return "";
}

}  // namespace

// 14.1 pt and 11.2 pt margins centre the 384 and 576 dots of the heads on
// the 58 mm and 80 mm rolls, as in the PPD files.
const ThermalModel kThermalModels[] = {
    {"escpos58", "Generic ESC/POS 58mm Receipt Printer", "MFG:Generic;MDL:ESC/POS 58mm Receipt;CMD:ESC/POS;", 1001, 203,
     384, true, 497, kMedia58, "om_58x297mm_58x297mm"},
    {"escpos80", "Generic ESC/POS 80mm Receipt Printer", "MFG:Generic;MDL:ESC/POS 80mm Receipt;CMD:ESC/POS;", 1002, 203,
     576, true, 395, kMedia80, "om_80x297mm_80x297mm"},
    {"tspl4in", "Generic TSPL 4inch Label Printer", "MFG:Generic;MDL:TSPL 4inch Label;CMD:TSPL;", 1003, 203, 832, false,
     0, kMediaLabel, "na_index-4x6_4x6in"},
    {"tspl300", "Generic TSPL 4inch Label Printer 300 dpi", "MFG:Generic;MDL:TSPL 4inch Label 300dpi;CMD:TSPL;", 1004,
     300, 1248, false, 0, kMediaLabel, "na_index-4x6_4x6in"},
};
// The count is derived from the array, so adding a model to kThermalModels updates it without
// further edits.
const int kThermalModelCount = sizeof(kThermalModels) / sizeof(kThermalModels[0]);

const ThermalModel* ThermalFindModel(const char* driverName) {
  if (!driverName) return nullptr;
  for (const ThermalModel& model : kThermalModels)
    if (!strcmp(model.driverName, driverName)) return &model;
  return nullptr;
}

// The long keys "COMMAND SET" and "MODEL" are preferred, with "CMD" and "MDL" as fallbacks. Trace:
// "MFG:X;CMD:ESC/POS;MDL:POS-58;" gives command "ESC/POS" and model "POS-58", hence escpos58. TSPL
// is tested first, so an ID naming both languages gets a label driver. The model test is a plain
// substring match.
const char* ThermalDriverForDeviceId(const char* deviceId) {
  std::string command = DeviceIdValue(deviceId, "COMMAND SET");
  if (command.empty()) command = DeviceIdValue(deviceId, "CMD");
  std::string model = DeviceIdValue(deviceId, "MODEL");
  if (model.empty()) model = DeviceIdValue(deviceId, "MDL");
  if (command.find("TSPL") != std::string::npos) return model.find("300") != std::string::npos ? "tspl300" : "tspl4in";
  if (command.find("ESC/POS") != std::string::npos || command.find("ESCPOS") != std::string::npos)
    return model.find("58") != std::string::npos ? "escpos58" : "escpos80";
  // Neither TSPL nor ESC/POS appears in the command set, which includes an ID with no command-set
  // key at all.
  return nullptr;
}

// Every OP_ option of the PPD that users change, with the PPD's ranges and
// defaults. Paper type, label speed and darkness are standard attributes
// instead (media-tracking, print-speed, print-darkness).
const VendorOption kVendorOptions[] = {
    {"command-mode", "OP_CommandMode", VendorKind::Keyword, kCommandModes, 0, 2, 2, 1},
    {"halftoning", "OP_ColorDither", VendorKind::Keyword, kHalftoning, 0, 1, 0, 0},
    {"rotate-180", "OP_Orientation180", VendorKind::Boolean, nullptr, 0, 1, 0, 0},
    {"mirror", "OP_MirrorPrint", VendorKind::Boolean, nullptr, 0, 1, 0, 0},
    {"offset-x", "OP_OffsetX", VendorKind::Range, nullptr, -10, 10, 0, 0},
    {"offset-y", "OP_OffsetY", VendorKind::Range, nullptr, -10, 10, 0, 0},
    {"blank-rows-top", "OP_PrintBlankPage", VendorKind::Keyword, kBlankRows, 0, 1, 0, 0},
    {"blank-rows-bottom", "OP_PrintBlankEnd", VendorKind::Keyword, kBlankRows, 0, 1, 0, 0},
    {"raster-command", "OP_PrintSpeedReceipt", VendorKind::Keyword, kRasterCommands, 0, 1, 0, 0},
    {"cutter", "OP_Cutter", VendorKind::Keyword, kCutter, 0, 2, 1, 0},
    {"feed-page-end", "OP_FeedLengthPageEnd", VendorKind::Range, nullptr, 0, 20, 5, 0},
    {"feed-document-end", "OP_FeedLengthDocEnd", VendorKind::Range, nullptr, 0, 20, 0, 0},
    {"blank-rows-inside", "OP_FeedBlankRows", VendorKind::Keyword, kBlankRowsInside, 0, 1, 0, 0},
    {"beeper", "OP_Beeper", VendorKind::Keyword, kBeeper, 0, 3, 0, 0},
    {"cash-drawer", "OP_CashDrawer", VendorKind::Keyword, kCashDrawer, 0, 3, 0, 0},
    {"logo-before", "OP_BeforeDocLogo", VendorKind::Range, nullptr, 0, 10, 0, 0},
    {"logo-before-size", "OP_BeforeDocLogoMode", VendorKind::Keyword, kLogoSizes, 0, 3, 0, 0},
    {"logo-after", "OP_AfterDocLogo", VendorKind::Range, nullptr, 0, 10, 0, 0},
    {"logo-after-size", "OP_AfterDocLogoMode", VendorKind::Keyword, kLogoSizes, 0, 3, 0, 0},
};
// Derived from the array like kThermalModelCount, so it stays equal to the number of table
// entries.
const int kVendorOptionCount = sizeof(kVendorOptions) / sizeof(kVendorOptions[0]);

const VendorOption* ThermalFindVendorOption(const char* name) {
  if (!name) return nullptr;
  for (const VendorOption& option : kVendorOptions)
    if (!strcmp(option.name, name)) return &option;
  return nullptr;
}

// On false, *value is left unchanged, so a caller can keep its default. Keyword matching is exact
// and case-sensitive. Boolean accepts only lower-case "true" and "false".
bool VendorValueFromText(const VendorOption& option, const char* text, int* value) {
  if (!text || !value) return false;
  switch (option.kind) {
    case VendorKind::Keyword:
      for (int i = 0; option.keywords[i]; ++i)
        if (!strcmp(option.keywords[i], text)) {
          *value = i;
          return true;
        }
      return false;
    case VendorKind::Boolean:
      if (!strcmp(text, "true"))
        *value = 1;
      else if (!strcmp(text, "false"))
        *value = 0;
      else
        return false;
      return true;
    case VendorKind::Range: {
      char* end = nullptr;
      errno = 0;
      // errno is cleared first so that an overflow (ERANGE) can be told apart. A check of end
      // against text rejects an empty string, and *end rejects trailing text. For offset-x, "-3"
      // gives -3, while "11" (above the maximum of 10) and "3mm" both fail.
      long number = strtol(text, &end, 10);
      if (errno != 0 || end == text || *end || number < option.minValue || number > option.maxValue) return false;
      *value = static_cast<int>(number);
      return true;
    }
  }
  return false;
}

// This reverses VendorValueFromText for keywords and booleans. A Range option has no keyword text,
// so it always gets "", as does any out-of-range choice.
const char* VendorKeyword(const VendorOption& option, int value) {
  switch (option.kind) {
    case VendorKind::Keyword:
      return value >= 0 && value < KeywordCount(option.keywords) ? option.keywords[value] : "";
    case VendorKind::Boolean:
      return value == 0 ? "false" : value == 1 ? "true" : "";
    case VendorKind::Range:
      return "";
  }
  return "";
}

// The default is picked by the model's receipt flag. For example, command-mode defaults to 2
// ("escpos-standard") on the receipt models and 1 ("tspl") on the label models.
int VendorDefault(const VendorOption& option, const ThermalModel& model) {
  return model.receipt ? option.receiptDefault : option.labelDefault;
}

// What the filter's settings code does with each OP_ option's number.
bool ApplyPpdChoice(OEMDEV* settings, const char* ppdOption, int value) {
  // Pairs a PPD option name with a pointer to the int32_t member of OEMDEV it sets. This lets one
  // loop store every plain option.
  struct Field {
    const char* option;
    int32_t OEMDEV::*field;
  };
  // The table also covers options that kVendorOptions does not list (paper type, label speed and
  // label density). This lets the values of standard attributes reach the record through the same
  // call.
  static const Field kFields[] = {
      {"OP_CommandMode", &OEMDEV::iCommandMode},
      {"OP_Orientation180", &OEMDEV::iOrientation180},
      {"OP_MirrorPrint", &OEMDEV::iMirrorPrint},
      {"OP_OffsetX", &OEMDEV::iOffsetX},
      {"OP_OffsetY", &OEMDEV::iOffsetY},
      {"OP_PaperType", &OEMDEV::iPaperType},
      {"OP_PrintSpeedLabel", &OEMDEV::iPrintSpeedLabel},
      {"OP_PrintDensityLabel", &OEMDEV::iPrintDensityLabel},
      {"OP_PrintSpeedReceipt", &OEMDEV::iPrintSpeedReceipt},
      {"OP_Cutter", &OEMDEV::iCutter},
      {"OP_Beeper", &OEMDEV::iBeeper},
      {"OP_CashDrawer", &OEMDEV::iCashDrawer},
      {"OP_PrintBlankPage", &OEMDEV::iPrintBlankPage},
      {"OP_PrintBlankEnd", &OEMDEV::iPrintBlankEnd},
      {"OP_FeedLengthPageEnd", &OEMDEV::iFeedLengthPageEnd},
      {"OP_FeedLengthDocEnd", &OEMDEV::iFeedLengthDocEnd},
      {"OP_BeforeDocLogo", &OEMDEV::iBeforeDocLogo},
      {"OP_BeforeDocLogoMode", &OEMDEV::iBeforeDocLogoMode},
      {"OP_AfterDocLogo", &OEMDEV::iAfterDocLogo},
      {"OP_AfterDocLogoMode", &OEMDEV::iAfterDocLogoMode},
      {"OP_FeedBlankRows", &OEMDEV::iFeedBlankRows},
  };
  if (!settings || !ppdOption) return false;
  // Any error-diffusion choice selects method 13, threshold is 3.
  if (!strcmp(ppdOption, "OP_ColorDither")) {
    // OP_ColorDither does not map to a field of its own. Any nonzero choice sets dwImageSelected
    // to 13 and 0 sets it to 3, so a choice of 1 stores 13.
    settings->dwImageSelected = value != 0 ? 13 : 3;
    return true;
  }
  // Matching is an exact string comparison. An option found neither here nor in the dithering case
  // returns false and leaves the record untouched.
  for (const Field& field : kFields)
    if (!strcmp(field.option, ppdOption)) {
      // The value is stored as given, with no range check, so callers pass numbers already
      // validated by VendorValueFromText or taken from VendorDefault.
      settings->*field.field = value;
      return true;
    }
  return false;
}
