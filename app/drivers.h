// The drivers: one per model of the printing core's model table, the driver
// callback that fills a printer's driver data and attributes (drivers.cpp),
// the choice of a driver for a device ID, and the model a printer was made
// with. What a printer language does and can do is the printing core's
// (src/core/family_*.cpp); the models and options are its tables.
#pragma once

#include "models.h"
#include "pappl-compat.h"

// Raw printer data a driver accepts as it is (printed by the print-file
// callback).
#define APP_FORMAT_ESCPOS "application/vnd.escpos"
#define APP_FORMAT_TSPL "application/vnd.tspl"

// The drivers, one per model of the core's model table; their count in *count.
pappl_pr_driver_t* AppDrivers(int* count);

// The driver callback of papplMainloop: fills a printer's driver data and
// attributes for one of the models.
bool AppDriverCallback(pappl_system_t* system, const char* driverName, const char* deviceUri, const char* deviceId,
                       pappl_pr_driver_data_t* data, ipp_t** attrs, void* cbdata);
// The auto-add callback: the driver for an IEEE-1284 device ID, or null.
const char* AppAutoAdd(const char* deviceInfo, const char* deviceUri, const char* deviceId, void* data);

// The model a printer was created with.
const ThermalModel* AppPrinterModel(pappl_printer_t* printer);
