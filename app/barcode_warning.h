// The words of the warning a job gets when the barcode check finds that a
// printed code will not scan: one line per page for the log, one
// job-state-message for the job, short enough for PAPPL's job message
// (1023 bytes) and cut only between whole characters.
#pragma once

#include <string>
#include <vector>

#include "BarcodeCheck.h"
#include "driver_settings.h"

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
