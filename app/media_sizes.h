// The media sizes of the models: the largest media each model takes, and
// that of any model, read from the models' self-describing PWG media names.
#pragma once

#include "models.h"

// A media size, hundredths of millimetres.
struct AppMediaSize {
  int width = 0;
  int length = 0;
};

// The largest media a model takes: the widest and the longest of its sizes
// (a custom size goes up to its "roll_max" size).
AppMediaSize AppLargestMedia(const ThermalModel& model);
// The largest media of any model.
AppMediaSize AppLargestMedia();
