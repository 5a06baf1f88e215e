// A corpus page through the print system as a user's job goes: drawn as
// PDF, rasterised by CUPS's own filters (cupsfilter with the model's PPD and
// fit-to-page), printed by rastertothermal in each halftoning mode, and the
// printed dots read back with thermal-preview's decoder.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "corpus.h"

namespace thermalquality {

// A halftoning mode and the filter options that choose it.
struct Mode {
  std::string name;
  std::string options;
};
// threshold, diffusion and auto (content-aware), in that order.
const std::vector<Mode>& Modes();

// The programs the pipeline runs.
struct Tools {
  std::string cupsfilter;  // "" when CUPS's cupsfilter is not installed
  std::string filter;      // rastertothermal
  std::string ppdDir;      // the compiled PPDs
};
// cupsfilter from PATH (or /usr/sbin), the filter and PPDs of this build.
Tools BuildTools();

// A page's rasters and its prints, one pixel per dot.
struct PageRun {
  cv::Mat source;   // the page as CUPS hands it to the filter
  cv::Mat regions;  // its region page through the same steps
  int dpi = 0;
  std::vector<cv::Mat> printed;  // per mode, in the order of Modes()
};

// Runs a page through the pipeline, writing every intermediate file into
// dir (<page>.pdf, <page>-regions.pdf, their .ras, <page>-<mode>.prn); with
// log, writes each command there first. On failure returns false and says
// why in error.
bool RunPage(const CorpusPage& page, const Tools& tools, const std::string& dir, PageRun& run, std::string& error,
             std::ostream* log = nullptr);

}  // namespace thermalquality
