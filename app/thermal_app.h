// The printer application's pieces that talk to PAPPL: the driver table and
// callback (drivers.cpp), what each command family adds to a driver
// (driver-standard.cpp, driver-pagemode.cpp, driver-tspl.cpp), the job
// callbacks (job.cpp) and the test page (testpage.cpp).
#pragma once

#include "pappl-compat.h"
#include "thermal_models.h"

// Raw printer data a driver accepts as it is (printed by the print-file
// callback).
#define THERMAL_FORMAT_ESCPOS "application/vnd.escpos"
#define THERMAL_FORMAT_TSPL "application/vnd.tspl"

extern pappl_pr_driver_t kThermalDrivers[];
extern const int kThermalDriverCount;

// The driver callback of papplMainloop: fills a printer's driver data and
// attributes for one of the models.
bool ThermalDriverCallback(pappl_system_t* system, const char* driverName, const char* deviceUri, const char* deviceId,
                           pappl_pr_driver_data_t* data, ipp_t** attrs, void* cbdata);
// The auto-add callback: the driver for an IEEE-1284 device ID, or null.
const char* ThermalAutoAdd(const char* deviceInfo, const char* deviceUri, const char* deviceId, void* data);

// The model a printer was created with.
const ThermalModel* ThermalPrinterModel(pappl_printer_t* printer);

// What each command family adds to the driver data of a model that can
// speak it.
void ThermalStandardModeDriver(const ThermalModel& model, pappl_pr_driver_data_t* data);
void ThermalPageModeDriver(const ThermalModel& model, pappl_pr_driver_data_t* data);
void ThermalTsplDriver(const ThermalModel& model, pappl_pr_driver_data_t* data);

// Job callbacks (job.cpp).
bool ThermalStartJobCallback(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);
bool ThermalStartPageCallback(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned page);
bool ThermalWriteLineCallback(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned y,
                              const unsigned char* line);
bool ThermalEndPageCallback(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned page);
bool ThermalEndJobCallback(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);
bool ThermalPrintFileCallback(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);

// Test page (testpage.cpp): writes the model's test page into the spool
// folder and returns its path in buffer.
const char* ThermalTestPageCallback(pappl_printer_t* printer, char* buffer, size_t bufsize);
