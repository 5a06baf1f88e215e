// The server's state file (printers, their defaults, the jobs), saved and
// loaded with PAPPL's own functions around faults of PAPPL 1.3.1:
//
// - papplSystemSaveState rewrites the file in place, so a server killed
//   while saving leaves half a file and loses the printers after it. The
//   state is saved to a temporary file beside it and renamed over it.
// - papplSystemLoadState keeps a job that was printing when the server
//   stopped as "processing" for ever, and nothing starts the pending jobs
//   it loads. The job is loaded as aborted, with a message saying why; the
//   server starts the pending jobs once it runs (AppStartLoadedJobs).
//
// Printers kept with a socket:// device URI are loaded with the
// application's tcp:// device (see network_device.h).
#pragma once

#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "pappl-compat.h"

// Where papplMainloop keeps the state of the server called baseName when
// it is given no state file (the snap's folder, /var/lib for root, the
// user's configuration folder, or the temporary folder).
std::string AppDefaultStatePath(const std::string& baseName);

// The state file's text as the application loads it (see above), and the
// jobs it aborts as (printer id, job id) pairs.
std::string AppPrepareState(const std::string& text, time_t now, std::vector<std::pair<int, int>>* abortedJobs);

// Loads the state at path (prepared as above); false when there is none or
// PAPPL cannot load it.
bool AppLoadState(pappl_system_t* system, const std::string& path);

// Saves the state to path through a temporary file in the same folder.
bool AppSaveState(pappl_system_t* system, const std::string& path);

// The printers with jobs loaded from the state start them. Call once the
// system runs: a job started before would be dropped.
void AppStartLoadedJobs(pappl_system_t* system);
