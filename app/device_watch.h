// What the application's own device schemes (tcp://, serial://) share: each
// open device knows the job whose data it carries, so that it notices the
// job's cancellation; it remembers a failed write; and a device that takes
// nothing keeps a cancelled job, or a stopping server, waiting only a short
// grace. PAPPL's job callbacks reach these devices through the functions
// here, whatever their scheme.
#pragma once

#include <atomic>
#include <chrono>
#include <string>

#include "pappl-compat.h"

// How long one poll() waits before a device looks at its job and the server
// again.
constexpr std::chrono::milliseconds kAppDeviceSlice(200);
// How long a printer that takes nothing may keep a cancelled job, or a
// stopping server, waiting.
constexpr std::chrono::seconds kAppDeviceGrace(2);

// The state every open device of the application's schemes has.
struct AppWatchedDevice {
  // Once a write failed every later one fails at once: PAPPL writes what is
  // left in its buffer again when it closes the device, with the printer's
  // lock held.
  bool failed = false;
  std::atomic<pappl_job_t*> job{nullptr};
};

// Records an open device of the application's schemes and its state.
void AppWatchDevice(pappl_device_t* device, AppWatchedDevice* state);

// Forgets a device that is being closed.
void AppUnwatchDevice(pappl_device_t* device);

// Whether the device's job was cancelled or the server is stopping.
bool AppDeviceEnding(const AppWatchedDevice& state);

// How long the printer may take nothing more from now on: timeout, or the
// grace once the job is cancelled or the server stops.
std::chrono::steady_clock::duration AppDeviceStallLimit(const AppWatchedDevice& state, std::chrono::seconds timeout);

// Fails the device with a reason: the printer's log, and the job's message
// unless the job was cancelled.
void AppFailDevice(pappl_device_t* device, AppWatchedDevice* state, const std::string& reason);

// Waits up to one slice for events on fd; the events seen (0 on timeout).
short AppPollSlice(int fd, short events);

// The job whose data the device carries from now on, for the device to
// notice its cancellation; nothing happens for a device of PAPPL's own
// schemes. The job callbacks call it when a job starts.
void AppDeviceSetJob(pappl_device_t* device, pappl_job_t* job);

// Flushes the device; false when it is one of the application's devices and
// its data did not reach the printer. papplDeviceFlush reports nothing, so
// a job whose last bytes fail would otherwise end as completed.
bool AppDeviceFlush(pappl_device_t* device);
