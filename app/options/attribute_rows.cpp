// The application's printer attributes (see app_options.h).
#include "app_options.h"

#include <cstring>

const ThermalOption kAppBarcodeCheck = {
    nullptr,  // no PPD option: the filter does not check what it printed
    "barcode-check",
    nullptr,  // no settings field: the printed bytes do not depend on it
    ThermalOptionKind::Boolean,
    nullptr,
    0,
    1,
    0,  // receipts: off (a receipt's codes are rarely critical, and the check costs time)
    1,  // labels: on (a label that will not scan is stuck on a parcel)
    kThermalEveryFamily,
    false,
    nullptr,
    "Barcode Check",
    "",
    0,
};

// The table's rows with an attribute, then the application's own.
const std::vector<const ThermalOption*>& AppAttributeOptions() {
  static const std::vector<const ThermalOption*> options = [] {
    std::vector<const ThermalOption*> list;
    for (int i = 0; i < kThermalOptionCount; ++i)
      if (kThermalOptions[i].ippName) list.push_back(&kThermalOptions[i]);
    list.push_back(&kAppBarcodeCheck);
    return list;
  }();
  return options;
}

// Looks the name up among the attributes.
const ThermalOption* AppFindOption(const char* ippName) {
  if (!ippName) return nullptr;
  for (const ThermalOption* option : AppAttributeOptions())
    if (!strcmp(option->ippName, ippName)) return option;
  return nullptr;
}

// Chosen as the table's options are.
bool AppBarcodeCheckOn(const ThermalModel& model, const AppJobValues& values) {
  return AppChosenValue(kAppBarcodeCheck, model, values) != 0;
}
