// The application's printer attributes: every option of the core's option
// table that has an attribute of its own, and beside them the settings that
// are the application's alone. Those steer what the application does around
// the printing core (the filter and its PPD never see them), so they are
// rows of the same shape, with no PPD keyword and no settings field, kept
// out of the core's table: its drivers, validation, --help, `options` and
// web form read this list instead.
#pragma once

#include <vector>

#include "job_settings.h"
#include "models.h"
#include "options.h"

// barcode-check: after each page is converted, its printed dots are read for
// the barcodes and QR codes of its source page, and a code that no longer
// scans gives the job a warning. Off on receipt printers, on on label
// printers.
extern const ThermalOption kAppBarcodeCheck;

// Every option the application offers as an attribute, the core's table
// order first.
const std::vector<const ThermalOption*>& AppAttributeOptions();

// The option of an attribute name (NAME, not NAME-default); null for none.
const ThermalOption* AppFindOption(const char* ippName);

// Whether a job on the model runs the barcode check: the job's own
// barcode-check, else the printer's default, else the model's.
bool AppBarcodeCheckOn(const ThermalModel& model, const AppJobValues& values);
