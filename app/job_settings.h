// A job's settings record from what PAPPL hands the driver, in plain values
// so that the mapping can be checked without a server: the job's and the
// printer's vendor attribute values, media tracking, darkness, speed,
// finishings and content optimisation.
#pragma once

#include <map>
#include <string>

#include "driver_settings.h"
#include "thermal_models.h"

// Media tracking as PAPPL reports it (its pappl_media_tracking_t bits).
enum : unsigned { kTrackingContinuous = 0x01, kTrackingGap = 0x02 };

struct AppJobValues {
  // Vendor attribute values as text, by attribute name: the job's own, and
  // the printer's defaults (NAME-default) for those the job lacks.
  std::map<std::string, std::string> job;
  std::map<std::string, std::string> printerDefaults;
  unsigned mediaTracking = 0;    // 0 when unknown: the model's paper type
  int darknessConfigured = 0;    // printer-darkness-configured, 0 .. 100
  int printDarkness = 0;         // print-darkness, -100 .. 100, added to it
  int printSpeed = 0;            // print-speed, hundredths of mm per second; 0 printer default
  bool finishingsGiven = false;  // the job asked for finishings
  bool trim = false;             // ... and they include trim
  std::string contentOptimize;   // print-content-optimize of the job, "" when not given
};

// The settings record for a job on a model: the model's PPD defaults, then
// the printer's defaults, then the job's values.
//  - halftoning: the job's own value wins; else print-content-optimize photo
//    or graphic choose error diffusion and text the threshold; else the
//    printer's default.
//  - media-tracking gap is paper type 1 (TSPL GAP, page-mode labels),
//    continuous 0.
//  - darkness: printer-darkness-configured plus print-darkness, 0 .. 100;
//    0 leaves the printer's own darkness (no DENSITY), 1 .. 100 become
//    DENSITY 1 .. 15.
//  - print-speed: whole inches per second (2540 hundredths of mm/s), 0 .. 6.
//  - finishings given by the job: trim cuts where the cutter attribute says
//    (after every page when it says none), no trim does not cut.
OEMDEV AppJobSettings(const ThermalModel& model, const AppJobValues& values);

// DENSITY level 0 .. 15 of a darkness 0 .. 100 (clamped).
int DensityFromDarkness(int darkness);
// SPEED 0 .. 6 of a print-speed in hundredths of millimetres per second.
int SpeedFromPrintSpeed(int printSpeed);
