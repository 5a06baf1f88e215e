// What the application's device schemes share (see device_watch.h).
#include "device_watch.h"

#include <poll.h>

#include <map>
#include <mutex>

#include "network_device.h"

namespace {

// The open devices of the application's schemes, so that the job callbacks
// recognise them among PAPPL's own.
std::mutex gDevicesMutex;
// Keyed by PAPPL's device handle. A device that is not in the map belongs to one of PAPPL's own
// schemes, so AppDeviceSetJob does nothing for it and AppDeviceFlush reports it as flushed.
std::map<pappl_device_t*, AppWatchedDevice*> gDevices;

}  // namespace

void AppWatchDevice(pappl_device_t* device, AppWatchedDevice* state) {
  std::lock_guard<std::mutex> lock(gDevicesMutex);
  gDevices[device] = state;
}

void AppUnwatchDevice(pappl_device_t* device) {
  std::lock_guard<std::mutex> lock(gDevicesMutex);
  gDevices.erase(device);
}

bool AppDeviceEnding(const AppWatchedDevice& state) {
  pappl_job_t* job = state.job.load();
  // A device whose job has not been set yet (null) counts as ending only when the server is
  // stopping.
  return AppNetworkServerStopping() || (job && papplJobIsCanceled(job));
}

std::chrono::steady_clock::duration AppDeviceStallLimit(const AppWatchedDevice& state, std::chrono::seconds timeout) {
  // With a 30-second timeout, a stalled printer may hold a running job for 30 seconds, but only
  // kAppDeviceGrace (2 seconds) once the job is cancelled or the server stops.
  if (AppDeviceEnding(state)) return kAppDeviceGrace;
  return timeout;
}

void AppFailDevice(pappl_device_t* device, AppWatchedDevice* state, const std::string& reason) {
  state->failed = true;
  papplDeviceError(device, "%s", reason.c_str());
  pappl_job_t* job = state->job.load();
  // A cancelled job keeps its own message, while the printer's log still gets the reason.
  if (job && !papplJobIsCanceled(job)) papplJobSetMessage(job, "%s", reason.c_str());
}

short AppPollSlice(int fd, short events) {
  struct pollfd pfd = {fd, events, 0};
  const int ready = poll(&pfd, 1, static_cast<int>(kAppDeviceSlice.count()));
  // Both a timeout (0) and a poll error (-1) give no events, so the caller treats an error like an
  // empty slice; revents may also hold POLLERR or POLLHUP, which were never asked for.
  return ready > 0 ? pfd.revents : 0;
}

void AppDeviceSetJob(pappl_device_t* device, pappl_job_t* job) {
  std::lock_guard<std::mutex> lock(gDevicesMutex);
  const auto found = gDevices.find(device);
  // The job is stored atomically because AppDeviceEnding reads it from the device's side without
  // taking this mutex.
  if (found != gDevices.end()) found->second->job = job;
}

bool AppDeviceFlush(pappl_device_t* device) {
  papplDeviceFlush(device);
  std::lock_guard<std::mutex> lock(gDevicesMutex);
  const auto found = gDevices.find(device);
  // The flush runs before the lock is taken, so a failed write during the flush has already set
  // failed when it is read here.
  return found == gDevices.end() || !found->second->failed;
}
