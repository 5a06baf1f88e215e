// The printer models (see models.h).
#include "models.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Receipt rolls: the lengths of the PPD, and custom lengths up to 1 m on a
// roll from 20 mm wide (roll_min/roll_max give the custom range).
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

// The value of a device ID key, upper-cased; keys match without regard to
// case or surrounding blanks.
std::string DeviceIdValue(const char* deviceId, const char* key) {
  std::string id = deviceId ? deviceId : "";
  for (char& c : id) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  size_t start = 0;
  while (start < id.size()) {
    size_t end = id.find(';', start);
    if (end == std::string::npos) end = id.size();
    size_t colon = id.find(':', start);
    if (colon != std::string::npos && colon < end) {
      std::string name = id.substr(start, colon - start);
      while (!name.empty() && isspace(static_cast<unsigned char>(name.front()))) name.erase(0, 1);
      while (!name.empty() && isspace(static_cast<unsigned char>(name.back()))) name.pop_back();
      if (name == key) return id.substr(colon + 1, end - colon - 1);
    }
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
const int kThermalModelCount = sizeof(kThermalModels) / sizeof(kThermalModels[0]);

// Looks the model up by driver name.
const ThermalModel* ThermalFindModel(const char* driverName) {
  if (!driverName) return nullptr;
  for (const ThermalModel& model : kThermalModels)
    if (!strcmp(model.driverName, driverName)) return &model;
  return nullptr;
}

// Receipt printers speak standard mode, label printers TSPL.
ThermalCommandFamily ThermalModelLanguage(const ThermalModel& model) {
  return model.receipt ? THERMAL_FAMILY_STANDARD : THERMAL_FAMILY_TSPL;
}

namespace {

// The words of a device ID value (a command set, a model name) as they are
// compared: split at commas and blanks, upper-cased, every character but
// letters and digits dropped, so that "ESC/POS", "ESC-POS" and "ESCPOS"
// are one word, and "ESC/P" (the dot-matrix language) stays another.
std::vector<std::string> Words(const std::string& value, const char* separators) {
  std::vector<std::string> words(1);
  for (char c : value) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (strchr(separators, c)) {
      if (!words.back().empty()) words.emplace_back();
    } else if (byte < 0x80 && isalnum(byte)) {
      words.back() += static_cast<char>(toupper(byte));
    }
  }
  if (words.back().empty()) words.pop_back();
  return words;
}

// A label printer's command set: TSPL in any of its versions (TSPL, TSPL2,
// TSPL-EZ), or the maker's own name for it.
bool IsLabelCommandSet(const std::string& word) { return word.compare(0, 4, "TSPL") == 0 || word == "TSC"; }

// A receipt printer's: ESC/POS however it is spelt, or the bare ESC that
// some clones report.
bool IsReceiptCommandSet(const std::string& word) { return word.find("ESCPOS") != std::string::npos || word == "ESC"; }

// Whether a model name says this resolution: a word that ends in the
// number and "DPI" ("300dpi", "LP300DPI"), or the number's word followed by
// the word "DPI" ("300 DPI", "300-DPI").
bool SaysDpi(const std::vector<std::string>& words, const std::string& number) {
  const std::string joined = number + "DPI";
  // Whether word ends in tail after a character that is not a digit.
  const auto endsIn = [](const std::string& word, const std::string& tail) {
    if (word.size() < tail.size() || word.compare(word.size() - tail.size(), tail.size(), tail) != 0) return false;
    return word.size() == tail.size() || !isdigit(static_cast<unsigned char>(word[word.size() - tail.size() - 1]));
  };
  for (size_t i = 0; i < words.size(); ++i) {
    if (endsIn(words[i], joined)) return true;
    if (i + 1 < words.size() && words[i + 1] == "DPI" && endsIn(words[i], number)) return true;
  }
  return false;
}

// The roll width a receipt printer's model name says: a number that starts
// with 58 or 80 ("58mm", POS58, XP-58, POS-5890, TM-80); 0 when it says
// neither.
int RollWidth(const std::string& model) {
  for (size_t i = 0; i < model.size();) {
    if (!isdigit(static_cast<unsigned char>(model[i]))) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < model.size() && isdigit(static_cast<unsigned char>(model[end]))) ++end;
    if (model.compare(i, 2, "58") == 0 && end - i >= 2) return 58;
    if (model.compare(i, 2, "80") == 0 && end - i >= 2) return 80;
    i = end;
  }
  return 0;
}

}  // namespace

// Matches the command set first, then the model name for the variant.
const char* ThermalDriverForDeviceId(const char* deviceId) {
  std::string command = DeviceIdValue(deviceId, "COMMAND SET");
  if (command.empty()) command = DeviceIdValue(deviceId, "CMD");
  std::string model = DeviceIdValue(deviceId, "MODEL");
  if (model.empty()) model = DeviceIdValue(deviceId, "MDL");
  const std::vector<std::string> commands = Words(command, ",");
  // A printer that speaks both is a label printer with an ESC/POS mode.
  for (const std::string& word : commands)
    if (IsLabelCommandSet(word)) return SaysDpi(Words(model, " \t,-_/"), "300") ? "tspl300" : "tspl4in";
  for (const std::string& word : commands)
    if (IsReceiptCommandSet(word)) return RollWidth(model) == 58 ? "escpos58" : "escpos80";
  return nullptr;
}
