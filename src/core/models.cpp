// The printer models (see models.h).
#include "models.h"

#include <cctype>
#include <cstring>
#include <string>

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

// Matches the command set first, then the model name for the variant.
const char* ThermalDriverForDeviceId(const char* deviceId) {
  std::string command = DeviceIdValue(deviceId, "COMMAND SET");
  if (command.empty()) command = DeviceIdValue(deviceId, "CMD");
  std::string model = DeviceIdValue(deviceId, "MODEL");
  if (model.empty()) model = DeviceIdValue(deviceId, "MDL");
  if (command.find("TSPL") != std::string::npos) return model.find("300") != std::string::npos ? "tspl300" : "tspl4in";
  if (command.find("ESC/POS") != std::string::npos || command.find("ESCPOS") != std::string::npos)
    return model.find("58") != std::string::npos ? "escpos58" : "escpos80";
  return nullptr;
}
