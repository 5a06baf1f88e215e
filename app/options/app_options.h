// The application's options: the printer attributes it offers, a job's
// settings record from their values, and the checks of those values. One
// source for each idea: attribute_rows.cpp and job_settings.cpp take plain
// values (the tests and benchmarks use them without a server);
// value_checks.cpp reads them from PAPPL's printers and jobs and is built
// into the program only.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "driver_settings.h"
#include "models.h"
#include "options.h"
#include "pappl-compat.h"

// ---------------------------------------------------------------- job settings (job_settings.cpp)

// A job's settings record from what PAPPL hands the driver, in plain values
// so that the mapping can be checked without a server: the job's and the
// printer's vendor attribute values, media tracking, darkness, speed,
// finishings and content optimisation.

// The choices of the halftoning attribute.
constexpr int kAppHalftoningThreshold = 0;
constexpr int kAppHalftoningDiffusion = 1;
constexpr int kAppHalftoningAuto = 2;  // content-aware: the threshold for two-tone content, diffusion for the rest

struct AppJobValues {
  // Vendor attribute values as text, by attribute name: the job's own, and
  // the printer's defaults (NAME-default) for those the job lacks.
  std::map<std::string, std::string> job;
  std::map<std::string, std::string> printerDefaults;
  unsigned mediaTracking = 0;    // kThermalTracking* bits as PAPPL reports them; 0 when unknown: the model's paper type
  int darknessConfigured = 0;    // printer-darkness-configured, 0 .. 100
  int printDarkness = 0;         // print-darkness, -100 .. 100, added to it
  int printSpeed = 0;            // print-speed, hundredths of mm per second; 0 printer default
  bool finishingsGiven = false;  // the job asked for finishings
  bool trim = false;             // ... and they include trim (finishings none alone changes nothing)
  std::string contentOptimize;   // print-content-optimize of the job, "" when not given
};

// The printer languages (ThermalFamilyBit of each) a model is offered in:
// receipt printers speak ESC/POS (standard and page mode), label printers
// TSPL and ESC/POS page mode. The model's own language is
// ThermalModelLanguage's.
unsigned AppModelFamilies(const ThermalModel& model);

// Whether a model offers an option (a language of the model acts on it),
// and whether it offers one of its choices (a command mode is offered only
// in the model's languages).
bool AppOptionOffered(const ThermalOption& option, const ThermalModel& model);
bool AppChoiceOffered(const ThermalOption& option, const ThermalModel& model, int choice);

// The choice of an option for a job on a model: the job's offered value,
// else the printer's offered default, else the model's. An option the model
// does not offer keeps the model's default, whatever a job or a stored
// default says. *fromJob (when given) tells whether the job's value won.
int AppChosenValue(const ThermalOption& option, const ThermalModel& model, const AppJobValues& values,
                   bool* fromJob = nullptr);

// The settings record for a job on a model (every attribute with a settings
// field fills it): the model's PPD defaults, then
// the printer's defaults, then the job's values. Options and choices the
// model does not offer keep the model's default.
//  - halftoning: the job's own value wins; else print-content-optimize photo
//    or graphic choose error diffusion, text the threshold, auto and
//    text-and-graphic content-aware halftoning ("auto"); else the printer's
//    default.
//  - media-tracking gap is paper type 1 (TSPL GAP, page-mode labels), mark
//    2 (TSPL BLINE), continuous 0; label-sensing printer makes TSPL's type
//    3 (the printer's own setting: no GAP or BLINE), whatever the tracking.
//  - darkness: printer-darkness-configured plus print-darkness, 0 .. 100,
//    becomes TSPL's DENSITY (ThermalTsplDensity).
//  - print-speed becomes TSPL's SPEED (ThermalTsplSpeed).
//  - finishings trim cuts where the cutter attribute says (after every page
//    when it says none); without trim the cutter attribute alone decides.
//    CUPS sends finishings none with every job of a driverless queue, so
//    none must not mean "do not cut".
OEMDEV AppJobSettings(const ThermalModel& model, const AppJobValues& values);

// ---------------------------------------------------------------- attribute rows (attribute_rows.cpp)

// The application's printer attributes: every option of the core's option
// table that has an attribute of its own, and beside them the settings that
// are the application's alone. Those steer what the application does around
// the printing core (the filter and its PPD never see them), so they are
// rows of the same shape, with no PPD keyword and no settings field, kept
// out of the core's table: its drivers, validation, --help, `options` and
// web form read this list instead.

// barcode-check: after each page is converted, its printed dots are read for
// the barcodes and QR codes of its source page, and a code that no longer
// scans gives the job a warning. Off on receipt printers, on on label
// printers.
extern const ThermalOption kAppBarcodeCheck;

// label-gap-length and label-gap-offset: the TSPL gap or black mark and the
// offset after it (GAP or BLINE), in hundredths of a millimetre, 0 to 2500,
// printed to the nearest half millimetre; 200 (2 mm) unless chosen. They
// fill the settings record's iGapLength and iGapOffset; the PPD's
// OP_GapLength and OP_GapOffset count half millimetres instead.
extern const ThermalOption kAppLabelGapLength;
extern const ThermalOption kAppLabelGapOffset;

// label-sensing: job (the job's media-tracking and gap sizes are sent) or
// printer (neither GAP nor BLINE: a printer calibrated on its panel keeps
// its setting; the PPD's OP_PaperType 3).
constexpr int kAppLabelSensingJob = 0;
constexpr int kAppLabelSensingPrinter = 1;
extern const ThermalOption kAppLabelSensing;

// Every option the application offers as an attribute, the core's table
// order first.
const std::vector<const ThermalOption*>& AppAttributeOptions();

// The option of an attribute name (NAME, not NAME-default); null for none.
const ThermalOption* AppFindOption(const char* ippName);

// Whether a job on the model runs the barcode check: the job's own
// barcode-check, else the printer's default, else the model's.
bool AppBarcodeCheckOn(const ThermalModel& model, const AppJobValues& values);

// ---------------------------------------------------------------- value checks (value_checks.cpp)

// The application's own attributes checked where PAPPL 1.3.1 lets them
// through unchecked:
//
// - Validate-Job, Print-Job and Create-Job: PAPPL checks no vendor
//   attribute of a job and offers no hook before it answers (the
//   operation callback sees only operations PAPPL does not know; its job
//   events come with the job's lock held, so nothing can be written to
//   the job there), and the job keeps no operation attribute, so
//   ipp-attribute-fidelity cannot be seen. A job with an unsupported value
//   prints with the printer's default in its place, as IPP asks without
//   fidelity, and says so in its job-state-message and the log when it
//   starts.
// - Set-Printer-Attributes, the web form and the state file store any
//   NAME-default value (papplPrinterSetDriverDefaults copies it as it is).
//   Before the state is saved and after it is loaded, an unsupported
//   default is put back to the last supported one, with a log message, so
//   it is never saved; it is advertised until the next save, at most the
//   main loop's one-second tick.
//
// The command line checks the same values before it sends anything
// (cli.h), so `submit` and `modify` refuse them with the reason.

// An attribute's value as text, as ippAttributeString writes it ("" when
// absent).
std::string AppAttributeText(ipp_attribute_t* attr);

// The text of one choice of an option: its keyword, or the number of a
// range option.
std::string AppOptionChoiceText(const ThermalOption& option, int choice);

// The printer's stored NAME-default value of every attribute of the
// application, as text, by option name.
std::map<std::string, std::string> AppPrinterDefaultValues(pappl_printer_t* printer);

// The values an option takes, for people: "none, page or document",
// "0 to 20 (units of ...)", "true or false"; with a model, those it offers.
std::string AppOptionValuesText(const ThermalOption& option, const ThermalModel* model = nullptr);

// The values an option takes, as a user types them: "none|page|document",
// "0..20", "false|true".
std::string AppOptionTypedValues(const ThermalOption& option);

// Whether value is supported for the attribute name: an option of the
// table (NAME) or its default (NAME-default). Names of no option of the
// table are not the application's to check and pass. With a model, the
// option and the value must also be ones the model offers (a label
// printer has no cutter; a receipt printer no TSPL). On false, *error says
// why: "cutter=bogus is not supported (none, page or document)".
bool AppCheckOptionValue(const std::string& name, const std::string& value, std::string* error,
                         const ThermalModel* model = nullptr);

// The reasons the job's own values of the application's attributes are
// not supported; empty when all are.
std::vector<std::string> AppUnsupportedJobValues(pappl_job_t* job);

// Puts the reasons in the job's message and log, saying that the
// printer's defaults stand in for them; false when there are none. Not
// from an event callback: PAPPL 1.3.1 holds the job's lock there.
bool AppReportUnsupportedJobValues(pappl_job_t* job);

// Puts every printer's unsupported NAME-default values back to the last
// supported ones (the model's defaults when there were none) and records
// the supported ones. Call it where nothing holds a printer's lock.
void AppKeepSupportedDefaults(pappl_system_t* system);
