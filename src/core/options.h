// The driver's options, in one table: what each is called in the PPD files
// and in IPP, the settings field it fills, its choices, its defaults, the
// printer languages that act on it and how to show it to a user. The
// filter's PPD reading, the printer application's attributes, their
// validation and defaults all read this table, so a new option is one row
// plus the code that acts on its field.
#pragma once

#include <cstddef>
#include <cstdint>

#include "driver_settings.h"

// How an option's value is written in IPP.
enum class ThermalOptionKind {
  Keyword,  // keywords[i] stands for choice i
  Range,    // an integer from minValue to maxValue
  Boolean,  // false 0, true 1
};

// The bit of a command family in ThermalOption::families.
constexpr unsigned ThermalFamilyBit(ThermalCommandFamily family) { return 1u << family; }
constexpr unsigned kThermalEveryFamily =
    ThermalFamilyBit(THERMAL_FAMILY_PAGE_MODE) | ThermalFamilyBit(THERMAL_FAMILY_TSPL) |
    ThermalFamilyBit(THERMAL_FAMILY_STANDARD) | ThermalFamilyBit(THERMAL_FAMILY_BITMAP_ONLY);

// One option of the driver.
struct ThermalOption {
  const char* ppdKeyword;  // PPD option (OP_...); its choices' keywords start with the choice number
  const char* ippName;     // the application's attribute (NAME, NAME-default, NAME-supported); null where a
                           // standard attribute stands for it (media-tracking, print-speed, print-darkness)
  int32_t OEMDEV::*field;  // the settings field it fills; null for a front end's own setting
  ThermalOptionKind kind;
  const char* const* keywords;       // Keyword: the IPP keyword of each choice from minValue, ending with nullptr
  int minValue, maxValue;            // the choices' numbers
  int receiptDefault, labelDefault;  // the PPD's default choice on receipt and on label printers
  unsigned families;                 // ThermalFamilyBit of each family that acts on it
  // The filter takes any number the PPD gives, in or out of the range: the
  // value cannot multiply the printer data (an unknown command mode prints
  // bare bitmaps, any diffusion choice selects the same method).
  bool ppdAnyNumber;
  // The field's value for a choice; null when it is the choice itself.
  int32_t (*fieldValue)(int choice);
  const char* label;  // for people, as the PPD names it
  const char* unit;   // of a Range value ("" for none)
  // How many of the last choices only the application offers: the PPD's
  // choices end that many before maxValue (halftoning's "auto", which the
  // PPD offers as an option of its own, OP_ContentAware).
  int applicationOnlyChoices;
  // PPDs made before the option lack it: the filter then leaves the field
  // at the record's 0, which must print as those PPDs always printed.
  bool ppdMayLack;
};

// Builds a ThermalOption field by field, so that a row of a table says what
// each of its values is:
//
//   ThermalOptionRow("OP_Cutter", "cutter", &OEMDEV::iCutter)
//       .Keywords(kCutter).Defaults(/*receipt*/ 1, /*label*/ 0).Families(kStandard).Label("Cutter")
//
// A row gives its choices (Keywords, Boolean or Range), its default, the
// families that act on it and its label; the rest is optional. A row that
// lacks one of those, or whose default is not one of its choices, does not
// compile in a constexpr table.
class ThermalOptionRow {
  // The row with one field changed. (Ahead of its callers: clang does not
  // find a member template defined further down the class when a constant
  // expression calls it.)
  template <typename T>
  constexpr ThermalOptionRow With(T ThermalOption::*member, T value) const {
    ThermalOptionRow next = *this;
    next.row_.*member = value;
    return next;
  }

 public:
  // The PPD keyword, the IPP attribute and the settings field (each may be
  // null, as in ThermalOption).
  constexpr ThermalOptionRow(const char* ppdKeyword, const char* ippName, int32_t OEMDEV::*field) : row_() {
    row_.ppdKeyword = ppdKeyword;
    row_.ippName = ippName;
    row_.field = field;
    row_.unit = "";
  }

  // Keyword choices 0, 1, ..., one for each keyword of the list, which ends
  // with nullptr.
  template <std::size_t N>
  constexpr ThermalOptionRow Keywords(const char* const (&keywords)[N]) const {
    if (keywords[N - 1] != nullptr) throw "the keyword list does not end with nullptr";
    ThermalOptionRow next = Choices(ThermalOptionKind::Keyword, 0, static_cast<int>(N) - 2);
    next.row_.keywords = keywords;
    return next;
  }
  constexpr ThermalOptionRow Boolean() const { return Choices(ThermalOptionKind::Boolean, 0, 1); }
  constexpr ThermalOptionRow Range(int minValue, int maxValue) const {
    return Choices(ThermalOptionKind::Range, minValue, maxValue);
  }
  // The unit of a Range value.
  constexpr ThermalOptionRow Unit(const char* unit) const { return With(&ThermalOption::unit, unit); }
  // The default choice on every printer, or on receipt and on label printers.
  constexpr ThermalOptionRow Default(int choice) const { return Defaults(choice, choice); }
  constexpr ThermalOptionRow Defaults(int receipt, int label) const {
    ThermalOptionRow next = *this;
    next.row_.receiptDefault = receipt;
    next.row_.labelDefault = label;
    next.given_ |= kDefaultGiven;
    return next;
  }
  constexpr ThermalOptionRow Families(unsigned families) const { return With(&ThermalOption::families, families); }
  constexpr ThermalOptionRow Label(const char* label) const { return With(&ThermalOption::label, label); }
  // The filter takes any number the PPD gives (ThermalOption::ppdAnyNumber).
  constexpr ThermalOptionRow AnyPpdNumber() const { return With(&ThermalOption::ppdAnyNumber, true); }
  // The settings field gets fieldValue(choice) instead of the choice.
  constexpr ThermalOptionRow FieldValue(int32_t (*fieldValue)(int choice)) const {
    return With(&ThermalOption::fieldValue, fieldValue);
  }
  // PPDs made before the option may lack it (ThermalOption::ppdMayLack).
  constexpr ThermalOptionRow PpdMayLack() const { return With(&ThermalOption::ppdMayLack, true); }
  // The last count choices are the application's alone; the PPD's end
  // before them.
  constexpr ThermalOptionRow ApplicationOnlyChoices(int count) const {
    return With(&ThermalOption::applicationOnlyChoices, count);
  }

  // The row, once it is complete (a throw here stops a constexpr table from
  // compiling).
  constexpr operator ThermalOption() const {
    if (!(given_ & kChoicesGiven)) throw "the row gives no choices: Keywords, Boolean or Range";
    if (!(given_ & kDefaultGiven)) throw "the row gives no default";
    if (!row_.families) throw "the row names no family";
    if (!row_.label) throw "the row has no label";
    if (row_.minValue > row_.maxValue) throw "the row has no choices";
    if (!InRange(row_.receiptDefault) || !InRange(row_.labelDefault)) throw "the default is not one of the choices";
    if (row_.applicationOnlyChoices < 0 || row_.applicationOnlyChoices > row_.maxValue - row_.minValue)
      throw "the PPD would offer no choice";
    return row_;
  }

 private:
  static constexpr unsigned kChoicesGiven = 1, kDefaultGiven = 2;

  constexpr ThermalOptionRow Choices(ThermalOptionKind kind, int minValue, int maxValue) const {
    ThermalOptionRow next = *this;
    next.row_.kind = kind;
    next.row_.minValue = minValue;
    next.row_.maxValue = maxValue;
    next.given_ |= kChoicesGiven;
    return next;
  }
  constexpr bool InRange(int choice) const { return choice >= row_.minValue && choice <= row_.maxValue; }

  ThermalOption row_;
  unsigned given_ = 0;
};

extern const ThermalOption kThermalOptions[];
extern const int kThermalOptionCount;

// The option of an IPP attribute name, or of a PPD keyword; null for none.
const ThermalOption* ThermalFindOption(const char* ippName);
const ThermalOption* ThermalFindPpdOption(const char* ppdKeyword);

// Whether a choice number is one of the option's choices.
bool ThermalOptionInRange(const ThermalOption& option, int choice);

// The choice number of a value as IPP gives it in text (a keyword, a decimal
// integer, "true"/"false"); false when the value is none of the choices.
bool ThermalOptionFromText(const ThermalOption& option, const char* text, int* choice);

// The IPP text of a keyword or boolean choice ("" for a range option or a
// choice out of range).
const char* ThermalOptionKeyword(const ThermalOption& option, int choice);

// The default choice on a receipt or a label printer.
int ThermalOptionDefault(const ThermalOption& option, bool receipt);

// Stores a choice in the option's settings field.
void ThermalSetOption(OEMDEV* settings, const ThermalOption& option, int choice);

// TSPL gap or black mark length and offset (iGapLength, iGapOffset) in half
// millimetres: 0 to 25 mm, 2 mm unless chosen.
constexpr int kThermalGapMaxHalves = 50;
constexpr int kThermalGapDefaultHalves = 4;

// The record's value for a gap in half millimetres (held to 0 .. 25 mm),
// and the half millimetres of a record's value (2 mm for 0 and values out
// of range).
int32_t ThermalGapField(int halves);
int ThermalGapHalves(int32_t field);

// The settings' modelNum for a model number: the two receipt models keep
// theirs, every other model is 0.
int32_t ThermalModelNumberSetting(int modelNumber);
