// The media sizes of the models (see media_sizes.h).
#include "media_sizes.h"

#include <cstdio>
#include <cstring>

namespace {

// The size of a self-describing PWG media name ("roll_max_104x1000mm",
// "na_index-4x6_4x6in"): the part after its last underscore.
AppMediaSize PwgSize(const char* name) {
  AppMediaSize size;
  const char* dims = strrchr(name, '_');
  double width = 0, length = 0;
  char unit[3] = "";
  if (!dims || sscanf(dims + 1, "%lfx%lf%2s", &width, &length, unit) != 3) return size;
  const double scale = !strcmp(unit, "in") ? 2540.0 : !strcmp(unit, "mm") ? 100.0 : 0.0;
  size.width = static_cast<int>(width * scale + 0.5);
  size.length = static_cast<int>(length * scale + 0.5);
  return size;
}

// Widens largest to hold size.
void Enclose(AppMediaSize* largest, const AppMediaSize& size) {
  if (size.width > largest->width) largest->width = size.width;
  if (size.length > largest->length) largest->length = size.length;
}

}  // namespace

// Every size the model lists; custom sizes end at the roll_max size, which
// is among them.
AppMediaSize AppLargestMedia(const ThermalModel& model) {
  AppMediaSize largest;
  for (int i = 0; model.media && model.media[i]; ++i) {
    Enclose(&largest, PwgSize(model.media[i]));
  }
  return largest;
}

// Every model's largest media enclosed in one.
AppMediaSize AppLargestMedia() {
  AppMediaSize largest;
  for (int i = 0; i < kThermalModelCount; ++i) {
    Enclose(&largest, AppLargestMedia(kThermalModels[i]));
  }
  return largest;
}
