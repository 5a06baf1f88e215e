// The PDF filter (pdf_filter.cpp): a PDF document rendered with poppler,
// its dots inked by the rules CUPS's renderers ink them by, each page placed
// on the media as a CUPS queue places it and printed through the driver's
// own page path.
#pragma once

#include "pappl-compat.h"

// Limits of a PDF document, beyond which its job fails with a message
// saying so.
constexpr int kAppMaxDocumentPages = 2000;  // pages of a PDF
constexpr double kAppMaxPageSide = 14400;   // points (200 in) each side of a PDF page

// application/pdf: every page of the page ranges, each copy of the
// document in turn; a bad document or an exception ends the job with one
// message.
bool AppPdfFilter(pappl_job_t* job, pappl_device_t* device, void* data);

// Keeps poppler's own messages about a damaged file, which are many, off
// standard error: the job reports one message of its own instead.
void AppQuietPdfMessages();
