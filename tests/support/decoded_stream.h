// What the printer received, decoded with the preview decoder: the pages,
// the commands by name, and the runs of raster bands.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "ThermalPreview.h"

namespace thermaltest {

// The stream decoded as it is, problems and all.
thermalpreview::Preview Decoded(const std::string& stream);

// The stream decoded; any byte the decoder does not understand fails the test.
thermalpreview::Preview DecodedCleanly(const std::string& stream);

// The number of commands of a decoded stream named `name`.
size_t CommandCount(const thermalpreview::Preview& preview, const std::string& name);

// A run of consecutive raster band commands: its byte range in the stream
// and its dot rows. Each run is one bitmap the printer prints.
struct RasterRun {
  size_t offset = 0, length = 0;
  int rows = 0;
};

// The runs of raster bands of a decoded stream, in order.
std::vector<RasterRun> RasterRuns(const thermalpreview::Preview& preview);

}  // namespace thermaltest
