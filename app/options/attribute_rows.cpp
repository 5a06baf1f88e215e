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

namespace {

constexpr unsigned kTspl = ThermalFamilyBit(THERMAL_FAMILY_TSPL);
constexpr const char* kLabelSensing[] = {"job", "printer", nullptr};

// Hundredths of a millimetre to the record's gap value, to the nearest half
// millimetre.
int32_t GapFromHundredths(int hundredths) { return ThermalGapField((hundredths + 25) / 50); }

// A gap size attribute in hundredths of a millimetre, 0 to 25 mm, 2 mm
// unless chosen, on label printers.
constexpr ThermalOptionRow GapRow(const char* ippName, int32_t OEMDEV::*field) {
  return ThermalOptionRow(/*PPD: none of this unit*/ nullptr, ippName, field)
      .Range(0, 100 * kThermalGapMaxHalves / 2)
      .Unit("1/100 mm")
      .Default(50 * kThermalGapDefaultHalves)
      .Families(kTspl)
      .FieldValue(GapFromHundredths);
}

}  // namespace

// The PPD's OP_GapLength and OP_GapOffset count half millimetres instead.
constexpr ThermalOption kAppLabelGapLength =
    GapRow("label-gap-length", &OEMDEV::iGapLength).Label("Gap or Mark Length");
constexpr ThermalOption kAppLabelGapOffset =
    GapRow("label-gap-offset", &OEMDEV::iGapOffset).Label("Gap or Mark Offset");

constexpr ThermalOption kAppLabelSensing =
    ThermalOptionRow(/*PPD: OP_PaperType 3*/ nullptr, "label-sensing",
                     /*field: iPaperType, with media-tracking (AppJobSettings)*/ nullptr)
        .Keywords(kLabelSensing)
        .Default(kAppLabelSensingJob)
        .Families(kTspl)
        .Label("Label Sensing");

// The table's rows with an attribute, then the application's own.
const std::vector<const ThermalOption*>& AppAttributeOptions() {
  static const std::vector<const ThermalOption*> options = [] {
    std::vector<const ThermalOption*> list;
    for (int i = 0; i < kThermalOptionCount; ++i)
      if (kThermalOptions[i].ippName) list.push_back(&kThermalOptions[i]);
    list.push_back(&kAppBarcodeCheck);
    list.push_back(&kAppLabelGapLength);
    list.push_back(&kAppLabelGapOffset);
    list.push_back(&kAppLabelSensing);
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
