// The server's state file (see server_state.h).
#include "server_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "network_device.h"

namespace {

// PAPPL's job-state value of a job that was printing, and of an aborted job.
constexpr int kStateProcessing = IPP_JSTATE_PROCESSING;
constexpr int kStateAborted = IPP_JSTATE_ABORTED;

// A directive line of the state file written back as PAPPL writes it:
// name, then name="value" pairs with backslash and quote escaped.
std::string Directive(const std::string& name, int count, cups_option_t* options, bool bracketed) {
  std::string line = name;
  for (int i = 0; i < count; ++i) {
    line += std::string(" ") + options[i].name + "=\"";
    for (const char* c = options[i].value; *c; ++c) {
      if (*c == '\\' || *c == '"') line += '\\';
      line += *c;
    }
    line += '"';
  }
  return line + (bracketed ? ">" : "");
}

// The printer line with a socket:// device URI made tcp://; the printer's id
// in *printerId.
std::string PrinterLine(const std::string& line, int* printerId) {
  std::string values = line.substr(strlen("<Printer "));
  if (!values.empty() && values.back() == '>') values.pop_back();
  cups_option_t* options = nullptr;
  int count = cupsParseOptions(values.c_str(), 0, &options);
  const char* id = cupsGetOption("id", count, options);
  *printerId = id ? atoi(id) : 0;
  std::string result = line;
  const char* uri = cupsGetOption("uri", count, options);
  if (uri && AppNetworkDeviceUri(uri) != uri) {
    const std::string network = AppNetworkDeviceUri(uri);
    count = cupsAddOption("uri", network.c_str(), count, &options);
    result = Directive("<Printer", count, options, true);
  }
  cupsFreeOptions(count, options);
  return result;
}

// The job line with a job that was printing made aborted; its id in *jobId
// when it was.
std::string JobLine(const std::string& line, time_t now, int* jobId) {
  *jobId = 0;
  cups_option_t* options = nullptr;
  int count = cupsParseOptions(line.c_str() + strlen("Job "), 0, &options);
  const char* state = cupsGetOption("state", count, options);
  if (!state || atoi(state) != kStateProcessing) {
    cupsFreeOptions(count, options);
    return line;
  }
  const char* id = cupsGetOption("id", count, options);
  *jobId = id ? atoi(id) : 0;
  const char* reasons = cupsGetOption("state_reasons", count, options);
  const int aborted = (reasons ? atoi(reasons) : 0) | PAPPL_JREASON_ABORTED_BY_SYSTEM;
  count = cupsAddOption("state", std::to_string(kStateAborted).c_str(), count, &options);
  count = cupsAddOption("state_reasons", std::to_string(aborted).c_str(), count, &options);
  if (!cupsGetOption("completed", count, options))
    count = cupsAddOption("completed", std::to_string(static_cast<long long>(now)).c_str(), count, &options);
  const std::string result = Directive("Job", count, options, false);
  cupsFreeOptions(count, options);
  return result;
}

// Sets the message of the jobs AppPrepareState aborted.
void ExplainAbortedJobs(pappl_system_t* system, const std::vector<std::pair<int, int>>& abortedJobs) {
  for (const auto& aborted : abortedJobs) {
    pappl_printer_t* printer = papplSystemFindPrinter(system, nullptr, aborted.first, nullptr);
    pappl_job_t* job = printer ? papplPrinterFindJob(printer, aborted.second) : nullptr;
    if (!job) continue;
    papplJobSetMessage(job, "Aborted: the server stopped while the job was printing.");
    papplLogJob(job, PAPPL_LOGLEVEL_WARN, "The server stopped while the job was printing: aborted.");
  }
}

// Starts the jobs of a printer that has any; one a user paused meanwhile
// stays paused (resuming is what makes PAPPL 1.3.1 look for jobs).
void StartJobs(pappl_printer_t* printer, void* data) {
  (void)data;
  if (papplPrinterGetNumberOfActiveJobs(printer) > 0 && papplPrinterGetState(printer) != IPP_PSTATE_STOPPED)
    papplPrinterResume(printer);
}

}  // namespace

std::string AppDefaultStatePath(const std::string& baseName) {
  const char* snap = getenv("SNAP_COMMON");
  if (snap && access(snap, X_OK) == 0) return std::string(snap) + "/" + baseName + ".state";
  if (getuid() == 0) return "/var/lib/" + baseName + ".state";
  const char* config = getenv("XDG_CONFIG_HOME");
  if (config && access(config, X_OK) == 0) return std::string(config) + "/" + baseName + ".state";
  if (const char* home = getenv("HOME")) {
    const std::string folder = std::string(home) + "/.config";
    if (access(folder.c_str(), X_OK) == 0 || mkdir(folder.c_str(), 0777) == 0)
      return folder + "/" + baseName + ".state";
  }
  return std::string(papplGetTempDir()) + "/" + baseName + std::to_string(getuid()) + ".state";
}

std::string AppPrepareState(const std::string& text, time_t now, std::vector<std::pair<int, int>>* abortedJobs) {
  std::istringstream in(text);
  std::string prepared;
  int printerId = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("<Printer ", 0) == 0) {
      line = PrinterLine(line, &printerId);
    } else if (line.rfind("Job ", 0) == 0) {
      int jobId = 0;
      line = JobLine(line, now, &jobId);
      if (jobId > 0 && abortedJobs) abortedJobs->emplace_back(printerId, jobId);
    }
    prepared += line + "\n";
  }
  return prepared;
}

// The prepared copy is loaded from the state's own folder (where the state
// is saved, so it is writable); when it cannot be written there, the state
// is loaded as it is.
bool AppLoadState(pappl_system_t* system, const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::pair<int, int>> abortedJobs;
  const std::string prepared = AppPrepareState(text, time(nullptr), &abortedJobs);
  const std::string copy = path + ".load";
  std::ofstream out(copy, std::ios::binary | std::ios::trunc);
  out << prepared;
  out.close();
  if (!out) {
    unlink(copy.c_str());
    papplLog(system, PAPPL_LOGLEVEL_WARN, "Unable to prepare the state file in '%s'; loading it as it is.",
             copy.c_str());
    return papplSystemLoadState(system, path.c_str());
  }
  const bool loaded = papplSystemLoadState(system, copy.c_str());
  unlink(copy.c_str());
  ExplainAbortedJobs(system, abortedJobs);
  return loaded;
}

// The temporary file reaches the disk before it replaces the state, so that
// neither a crash nor a power cut leaves a state file cut short.
bool AppSaveState(pappl_system_t* system, const std::string& path) {
  const std::string temporary = path + ".new";
  if (!papplSystemSaveState(system, temporary.c_str())) {
    unlink(temporary.c_str());
    return false;
  }
  const int fd = open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
  const bool synced = fd >= 0 && fsync(fd) == 0;
  if (fd >= 0) close(fd);
  if (!synced || rename(temporary.c_str(), path.c_str()) != 0) {
    papplLog(system, PAPPL_LOGLEVEL_ERROR, "Unable to save the state to '%s': %s", path.c_str(), strerror(errno));
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

void AppStartLoadedJobs(pappl_system_t* system) { papplSystemIteratePrinters(system, StartJobs, nullptr); }
