// The application's own attributes (app_options.h) checked where
// PAPPL 1.3.1 lets them through unchecked:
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
#pragma once

#include <map>
#include <string>
#include <vector>

#include "models.h"
#include "options.h"
#include "pappl-compat.h"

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
