// Writes the printer bytes the application's page path makes for a list of
// jobs, for benchmarks/compare-app-outputs.sh: two builds of this program on
// the same list must write the same files.
//
//   app_outputs OUTDIR < JOBS
//
// One job a line: MODEL NAME=VALUE ..., where NAME is a vendor attribute of
// the application (cutter=document) or one of media-tracking (gap,
// continuous), printer-darkness-configured, print-darkness, print-speed,
// print-content-optimize, finishings (trim, none), copies and bits (8: gray
// lines, 1: packed 1-bit lines). Every job prints one page: a picture of the
// print head's width with blank rows, a ramp, blocks and noise, handed over
// in lines as wide as the model's default media, as PAPPL does. Job N (from
// 1) writes OUTDIR/N.prn, and OUTDIR/N.err when the page failed.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <cups/cups.h>

#include "app_job.h"
#include "app_options.h"
#include "command_family.h"
#include "models.h"

namespace {

constexpr unsigned kHeight = 240;

// The picture: 8-bit gray, 0 black.
std::vector<unsigned char> Picture(unsigned width) {
  std::vector<unsigned char> pixels(static_cast<size_t>(width) * kHeight, 255);
  std::mt19937 random(11);
  for (unsigned y = 12; y + 10 < kHeight; ++y)
    for (unsigned x = 0; x < width; ++x) {
      unsigned char& p = pixels[static_cast<size_t>(y) * width + x];
      if (y < kHeight / 3)
        p = static_cast<unsigned char>(255 * x / width);
      else if (y < kHeight / 2)
        p = ((x / 16 + y / 16) % 2) ? 0 : 255;
      else if (y > kHeight / 2 + 30 && x > width / 4)
        p = static_cast<unsigned char>(random() % 256);
    }
  return pixels;
}

// Runs one job and returns its bytes; error is set when the page failed.
std::string RunJob(const ThermalModel& model, const AppJobValues& values, unsigned copies, unsigned bits,
                   std::string* error) {
  pwg_media_t* media = pwgMediaForPWG(model.mediaDefault);
  const unsigned mediaWidth =
      media ? static_cast<unsigned>((static_cast<long long>(media->width) * model.dpi + 1270) / 2540) : model.headDots;
  const AppHeadCrop crop = AppHeadCropFor(mediaWidth, model.leftRightMargin, model.dpi, model.headDots);
  const std::vector<unsigned char> picture = Picture(crop.width);

  std::string out;
  AppJob job(AppJobSettings(model, values), ThermalStringSink(&out));
  job.Start();
  AppPageLayout layout;
  layout.width = mediaWidth;
  layout.height = kHeight;
  layout.bitsPerPixel = bits;
  layout.dpiX = layout.dpiY = static_cast<unsigned>(model.dpi);
  if (job.StartPage(layout, crop, error)) {
    std::vector<unsigned char> line(bits == 1 ? (mediaWidth + 7) / 8 : mediaWidth);
    for (unsigned y = 0; y < kHeight; ++y) {
      std::fill(line.begin(), line.end(), bits == 1 ? 0x00 : 0xFF);
      for (unsigned x = 0; x < crop.width; ++x) {
        const unsigned char gray = picture[static_cast<size_t>(y) * crop.width + x];
        const unsigned column = crop.left + x;
        if (bits == 8)
          line[column] = gray;
        else if (gray < 128)
          line[column / 8] |= static_cast<unsigned char>(0x80 >> (column % 8));
      }
      job.WriteLine(y, line.data());
    }
    job.EndPage(copies, error);
  }
  job.End();
  return out;
}

// A job line's values; false for a malformed line.
bool ParseJob(const std::string& text, const ThermalModel** model, AppJobValues* values, unsigned* copies,
              unsigned* bits) {
  std::istringstream words(text);
  std::string name;
  if (!(words >> name) || !(*model = ThermalFindModel(name.c_str()))) return false;
  *copies = 1;
  *bits = 8;
  for (std::string word; words >> word;) {
    const size_t equals = word.find('=');
    if (equals == std::string::npos) return false;
    const std::string key = word.substr(0, equals), value = word.substr(equals + 1);
    const int number = atoi(value.c_str());
    if (key == "media-tracking")
      values->mediaTracking = value == "gap" ? kThermalTrackingGap : kThermalTrackingContinuous;
    else if (key == "printer-darkness-configured")
      values->darknessConfigured = number;
    else if (key == "print-darkness")
      values->printDarkness = number;
    else if (key == "print-speed")
      values->printSpeed = number;
    else if (key == "print-content-optimize")
      values->contentOptimize = value;
    else if (key == "finishings") {
      values->finishingsGiven = true;
      values->trim = value == "trim";
    } else if (key == "copies")
      *copies = static_cast<unsigned>(number);
    else if (key == "bits")
      *bits = number == 1 ? 1 : 8;
    else
      values->job[key] = value;
  }
  return true;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 2) {
    fprintf(stderr, "Usage: %s OUTDIR < JOBS\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  int number = 0;
  for (std::string text; std::getline(std::cin, text);) {
    if (text.empty()) continue;
    ++number;
    const ThermalModel* model = nullptr;
    AppJobValues values;
    unsigned copies = 1, bits = 8;
    if (!ParseJob(text, &model, &values, &copies, &bits)) {
      fprintf(stderr, "line %d: not a job: %s\n", number, text.c_str());
      return 2;
    }
    std::string error;
    const std::string bytes = RunJob(*model, values, copies, bits, &error);
    const std::string base = folder + "/" + std::to_string(number);
    std::ofstream(base + ".prn", std::ios::binary) << bytes;
    if (!error.empty()) std::ofstream(base + ".err") << error << "\n";
  }
  return 0;
}
