// A job's settings record from what PAPPL hands the driver, in plain values
// so that the mapping can be checked without a server: the job's and the
// printer's vendor attribute values, media tracking, darkness, speed,
// finishings and content optimisation.
#pragma once

#include <map>
#include <string>

#include "driver_settings.h"
#include "models.h"
#include "options.h"

// The choices of the halftoning attribute.
constexpr int kAppHalftoningThreshold = 0;
constexpr int kAppHalftoningDiffusion = 1;
constexpr int kAppHalftoningAuto = 2;  // content-aware: the threshold for two-tone content, diffusion for the rest

struct AppJobValues {
  // Vendor attribute values as text, by attribute name: the job's own, and
  // the printer's defaults (NAME-default) for those the job lacks.
  std::map<std::string, std::string> job;
  std::map<std::string, std::string> printerDefaults;
  unsigned mediaTracking = 0;    // kThermalTracking* bits as PAPPL reports them; 0 when unknown: the model's paper type
  int darknessConfigured = 0;    // printer-darkness-configured, 0 .. 100
  int printDarkness = 0;         // print-darkness, -100 .. 100, added to it
  int printSpeed = 0;            // print-speed, hundredths of mm per second; 0 printer default
  bool finishingsGiven = false;  // the job asked for finishings
  bool trim = false;             // ... and they include trim (finishings none alone changes nothing)
  std::string contentOptimize;   // print-content-optimize of the job, "" when not given
};

// The printer languages (ThermalFamilyBit of each) a model is offered in:
// receipt printers speak ESC/POS (standard and page mode), label printers
// TSPL and ESC/POS page mode. The model's own language is
// ThermalModelLanguage's.
unsigned AppModelFamilies(const ThermalModel& model);

// Whether a model offers an option (a language of the model acts on it),
// and whether it offers one of its choices (a command mode is offered only
// in the model's languages).
bool AppOptionOffered(const ThermalOption& option, const ThermalModel& model);
bool AppChoiceOffered(const ThermalOption& option, const ThermalModel& model, int choice);

// The choice of an option for a job on a model: the job's offered value,
// else the printer's offered default, else the model's. An option the model
// does not offer keeps the model's default, whatever a job or a stored
// default says. *fromJob (when given) tells whether the job's value won.
int AppChosenValue(const ThermalOption& option, const ThermalModel& model, const AppJobValues& values,
                   bool* fromJob = nullptr);

// The settings record for a job on a model: the model's PPD defaults, then
// the printer's defaults, then the job's values. Options and choices the
// model does not offer keep the model's default.
//  - halftoning: the job's own value wins; else print-content-optimize photo
//    or graphic choose error diffusion, text the threshold, auto and
//    text-and-graphic content-aware halftoning ("auto"); else the printer's
//    default.
//  - media-tracking gap is paper type 1 (TSPL GAP, page-mode labels),
//    continuous 0.
//  - darkness: printer-darkness-configured plus print-darkness, 0 .. 100,
//    becomes TSPL's DENSITY (ThermalTsplDensity).
//  - print-speed becomes TSPL's SPEED (ThermalTsplSpeed).
//  - finishings trim cuts where the cutter attribute says (after every page
//    when it says none); without trim the cutter attribute alone decides.
//    CUPS sends finishings none with every job of a driverless queue, so
//    none must not mean "do not cut".
OEMDEV AppJobSettings(const ThermalModel& model, const AppJobValues& values);
