// The barcode check of a printed page and the warning a job gets when it
// finds that a printed code will not scan: what the check of a page's
// pictures found, then the words, one line per page for the log and one
// job-state-message for the job, short enough for PAPPL's job message
// (1023 bytes) and cut only between whole characters.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "BarcodeCheck.h"
#include "driver_settings.h"
#include "thermal_core.h"

// What the barcode check of a printed page found.
struct AppPageBarcodes {
  size_t found = 0;                            // codes on the source page
  std::vector<thermalbarcodes::Barcode> lost;  // those the printed dots no longer carry
  std::string failure;                         // why the check could not run; "" when it ran
};

// Checks the printed dots of a converted page (the core's pictures of it)
// against its source page. A page the core printed nothing of has nothing
// to check; an exception of the check (no memory) is its failure, never the
// job's end.
void AppCheckPageBarcodes(ThermalPageImages& images, AppPageBarcodes* result);

// One page's warning: 'Page 2: barcode CODE-128 "1234" at 10,20 300x80 will
// not scan in the printed dots (try halftoning=threshold or auto).' The
// hint suits the job: diffusion over the whole page breaks up thin bars, so
// the threshold or content-aware halftoning helps; otherwise the code lies
// partly outside the printed dots or is too small for the head. A few codes
// are named, the rest counted.
std::string AppLostBarcodesWarning(unsigned page, const std::vector<thermalbarcodes::Barcode>& lost,
                                   const OEMDEV& settings);

// The job's message: the first page's warning in full, then the numbers of
// the other pages that lost a code ("Also pages 5, 7 and 9."), then what
// the job's message said before (earlier, "" for nothing), all within
// PAPPL's 1023 bytes.
std::string AppBarcodeJobMessage(const std::string& firstWarning, const std::vector<unsigned>& laterPages,
                                 const std::string& earlier = "");
