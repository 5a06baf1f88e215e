// The application's printer attributes (see app_options.h).
#include "app_options.h"

#include <cstring>

constexpr ThermalOption kAppBarcodeCheck =
    ThermalOptionRow(/*PPD: none, the filter does not check what it printed*/ nullptr, "barcode-check",
                     /*field: none, the printed bytes do not depend on it*/ nullptr)
        .Boolean()
        // Off on receipts (a receipt's codes are rarely critical, and the
        // check costs time), on on labels (a label that will not scan is stuck
        // on a parcel).
        .Defaults(/*receipt*/ 0, /*label*/ 1)
        .Families(kThermalEveryFamily)
        .Label("Barcode Check");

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
