// The printer application's pieces that talk to PAPPL: the driver table and
// callback (drivers.cpp), the job callbacks (job.cpp) and the test page
// (testpage.cpp). What a printer language does and can do is the printing
// core's (src/core/family_*.cpp); the models and options are its tables.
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

// Job callbacks (job.cpp).
bool AppStartJobCallback(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);
bool AppStartPageCallback(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned page);
bool AppWriteLineCallback(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned y,
                          const unsigned char* line);
bool AppEndPageCallback(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned page);
bool AppEndJobCallback(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);
bool AppPrintFileCallback(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);

// Test page (testpage.cpp): writes the model's test page into the spool
// folder and returns its path in buffer.
const char* AppTestPageCallback(pappl_printer_t* printer, char* buffer, size_t bufsize);
