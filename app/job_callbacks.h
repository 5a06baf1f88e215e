// The job callbacks a driver gives PAPPL (job_callbacks.cpp): a raster job's
// start, pages, lines and end through the driver's job (app_job.h) into the
// printer device, and raw printer data sent as it is.
#pragma once

#include "pappl-compat.h"

// Starts a job: its settings from the job's and the printer's values, the
// document framing to the device.
bool AppStartJobCallback(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);
// Starts a page from its raster header; false (with the job's message)
// when the page cannot be printed.
bool AppStartPageCallback(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned page);
// Takes one line of the page.
bool AppWriteLineCallback(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned y,
                          const unsigned char* line);
// Ends a page: converts and sends it, then checks its barcodes when the job
// asks for it.
bool AppEndPageCallback(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned page);
// Ends a job: the document framing, then everything flushed to the device;
// false when the printer did not get everything.
bool AppEndJobCallback(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);
// Sends a job of raw printer data in the driver's own format as it is.
bool AppPrintFileCallback(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);
