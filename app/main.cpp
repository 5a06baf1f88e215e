// thermal-printer-app: an IPP Everywhere printer application for ESC/POS
// receipt printers and TSPL label printers. papplMainloop gives the
// subcommands (server, add, delete, modify, submit, jobs, cancel, status,
// drivers, options, printers, shutdown, ...); cli.cpp checks and mends the
// command line around it; this file makes the system object.
//
// The system callback runs for client subcommands too (papplMainloop calls
// it to list drivers), so it only creates the object: the state file is
// loaded, and its saving set up, only when the subcommand is `server`.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "app_options.h"
#include "cli.h"
#include "discovery.h"
#include "document_filters.h"
#include "drivers.h"
#include "network_device.h"
#include "options.h"
#include "page_memory.h"
#include "serial_device.h"
#include "server_state.h"
#include "web_strings.h"

// The project version in CMake is the one version number of every program
// and package; app/CMakeLists.txt passes it in.
#ifndef THERMAL_APP_VERSION
#error "THERMAL_APP_VERSION is not defined: build through CMake"
#endif

namespace {

struct AppContext {
  bool server = false;             // running the `server` subcommand
  std::string stateFile;           // kept for the save callback
  bool loadedJobsStarted = false;  // the first timer tick has run
};

// The default of an option on receipt and label printers, as typed.
std::string OptionDefaults(const ThermalOption& option) {
  const std::string receipt = AppOptionChoiceText(option, option.receiptDefault);
  const std::string label = AppOptionChoiceText(option, option.labelDefault);
  return receipt == label ? "default " + receipt : "default " + receipt + " on receipts, " + label + " on labels";
}

// The printer options of the application, each with its values, label,
// unit and defaults.
void PrintPrinterOptions() {
  puts("Printer options (submit -o NAME=VALUE; add and modify -o NAME-default=VALUE):");
  for (const ThermalOption* entry : AppAttributeOptions()) {
    const ThermalOption& option = *entry;
    const std::string setting = std::string(option.ippName) + "=" + AppOptionTypedValues(option);
    const std::string unit = *option.unit ? std::string(", ") + option.unit : std::string();
    printf("  -o %s\n      %s%s (%s)\n", setting.c_str(), option.label, unit.c_str(), OptionDefaults(option).c_str());
  }
  puts("  media-tracking, print-darkness and print-speed set the paper type, label darkness and label speed.");
}

void Usage(void* data) {
  (void)data;
  puts("Usage: thermal-printer-app SUBCOMMAND [OPTIONS] [FILES]");
  puts("       thermal-printer-app [OPTIONS] FILE (submit)");
  puts("Printer application for ESC/POS receipt printers and TSPL label printers.");
  puts("");
  puts("Subcommands:");
  puts("  add -d PRINTER -m DRIVER -v DEVICE-URI [-o NAME-default=VALUE]  add a printer");
  puts("  autoadd                    add the USB printers a driver matches");
  puts("  cancel -d PRINTER -j JOB-ID | -a  cancel a job, or all jobs (-a)");
  puts("  default [-d PRINTER]       show or set the default printer");
  puts("  delete -d PRINTER          delete a printer");
  puts("  devices                    list the printers connected or found on the network");
  puts("  drivers                    list the drivers (the models)");
  puts("  jobs [-d PRINTER]          list the jobs");
  puts("  modify -d PRINTER -o NAME-default=VALUE  change a printer's defaults");
  puts("  options [-d PRINTER]       list a printer's options, their values and defaults");
  puts("  pause -d PRINTER           stop printing");
  puts("  printers                   list the printers");
  puts("  resume -d PRINTER          start printing again");
  puts("  server [-o NAME=VALUE]     run the server (options below)");
  puts("  shutdown                   stop the running server");
  puts("  status [-d PRINTER]        show the server's or a printer's state");
  puts("  submit [-d PRINTER] [-n COPIES] [-t TITLE] [-o NAME=VALUE] FILE  print a file");
  puts("");
  puts("Options:");
  puts("  -a                         all jobs (cancel)");
  puts("  -d PRINTER                 the printer (else the default printer)");
  puts("  -h HOST                    server host name (server)");
  puts("  -j JOB-ID                  the job (cancel)");
  puts("  -m DRIVER                  the driver (add; see drivers)");
  puts("  -n COPIES                  copies (submit)");
  puts("  -o NAME=VALUE              an option (add, modify, server, submit)");
  puts("  -t TITLE                   the job's title (submit)");
  puts("  -u URI                     an ipp: or ipps: printer or server instead of -d");
  puts("  -v DEVICE-URI              socket://HOST[:PORT], serial:///dev/PORT?baud=N, usb://...");
  puts("                             or file:///PATH (add)");
  puts("  --help, --version          this text, the version");
  puts("");
  puts("Server options (thermal-printer-app server -o NAME=VALUE ...):");
  puts("  -o server-port=N           TCP port for IPP and the web interface (default 8000 + uid % 1000)");
  puts("  -o listen-hostname=HOST    listen on this address only (default: all addresses)");
  puts("  -o server-hostname=HOST    host name the server announces");
  puts("  -o state-file=PATH         printers and settings are kept in PATH");
  puts("  -o spool-directory=DIR     job files are kept in DIR");
  puts("  -o log-file=PATH           log to PATH ('-' standard error, 'syslog')");
  puts("  -o log-level=LEVEL         debug, info, warn, error or fatal (default warn)");
  puts("  -o admin-group=GROUP       group allowed to change the configuration");
  puts("  -o network-timeout=SECONDS tcp:// and serial:// printers: a job fails when its printer");
  puts("                             takes no data (or cannot be reached) this long (default 30)");
  puts("");
  PrintPrinterOptions();
}

pappl_loglevel_t LogLevel(const char* value) {
  if (!value) return PAPPL_LOGLEVEL_WARN;
  if (!strcmp(value, "debug")) return PAPPL_LOGLEVEL_DEBUG;
  if (!strcmp(value, "info")) return PAPPL_LOGLEVEL_INFO;
  if (!strcmp(value, "error")) return PAPPL_LOGLEVEL_ERROR;
  if (!strcmp(value, "fatal")) return PAPPL_LOGLEVEL_FATAL;
  return PAPPL_LOGLEVEL_WARN;
}

// PAPPL 1.3 notices a shutdown request only when its main loop wakes up,
// which without timers may be half a minute later; a timer every second
// keeps `shutdown` prompt. Its first tick, in the running system, starts
// the jobs loaded from the state (PAPPL 1.3.1 leaves them waiting for the
// next new job) and takes SIGTERM and SIGINT from PAPPL: every tick after
// one came turns it into a shutdown request (network_device.h says why).
bool ServerTick(pappl_system_t* system, void* data) {
  AppContext* context = static_cast<AppContext*>(data);
  if (!context->loadedJobsStarted) {
    context->loadedJobsStarted = true;
    AppNetworkWatchTermination();
    AppStartLoadedJobs(system);
  }
  if (AppNetworkTerminationDue()) papplSystemShutdown(system);
  return true;
}

// One job at a time per printer. PAPPL 1.3.1 answers a raster job for a
// printer that is printing another by taking the printer's lock and then
// the system's, while saving the state takes them the other way round: a
// few clients printing raster deadlock the server. With at most one active
// job, PAPPL refuses the second job (server-error-busy) before it takes
// either lock. Set when a printer is made, and again after the state is
// loaded, which restores the limit the state file names.
void LimitActiveJobs(pappl_printer_t* printer, void* data) {
  (void)data;
  papplPrinterSetMaxActiveJobs(printer, 1);
}

// The save callback: the state through a temporary file (server_state.h).
// Every change of a printer's defaults leads here within the main loop's
// tick; an unsupported one is put back before it is saved.
bool SaveState(pappl_system_t* system, void* data) {
  AppKeepSupportedDefaults(system);
  return AppSaveState(system, static_cast<AppContext*>(data)->stateFile);
}

// The network timeout of the server options (or THERMAL_APP_NETWORK_TIMEOUT),
// in seconds; 0 for a bad value.
int NetworkTimeout(int numOptions, cups_option_t* options) {
  const char* value = cupsGetOption("network-timeout", numOptions, options);
  if (!value) value = getenv("THERMAL_APP_NETWORK_TIMEOUT");
  if (!value) return kAppNetworkDefaultTimeout;
  char* end = nullptr;
  const long seconds = strtol(value, &end, 10);
  return end != value && !*end && seconds >= 1 && seconds <= 3600 ? static_cast<int>(seconds) : 0;
}

pappl_system_t* SystemCallback(int numOptions, cups_option_t* options, void* data) {
  AppContext* context = static_cast<AppContext*>(data);
  int port = 0;
  if (const char* value = cupsGetOption("server-port", numOptions, options)) {
    char* end = nullptr;
    long number = strtol(value, &end, 10);
    if (end == value || *end || number < 1 || number > 65535) {
      fprintf(stderr, "thermal-printer-app: Bad server-port value '%s'.\n", value);
      return nullptr;
    }
    port = static_cast<int>(number);
  }
  const int networkTimeout = NetworkTimeout(numOptions, options);
  if (networkTimeout == 0) {
    fprintf(stderr, "thermal-printer-app: Bad network-timeout value (1 to 3600 seconds).\n");
    return nullptr;
  }
  const char* spool = cupsGetOption("spool-directory", numOptions, options);
  const char* logFile = cupsGetOption("log-file", numOptions, options);
  pappl_soptions_t soptions =
      PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE | PAPPL_SOPTIONS_WEB_LOG | PAPPL_SOPTIONS_WEB_SECURITY;
  // Client subcommands get the temporary folder as spool folder, which
  // exists: PAPPL would otherwise create a folder of its own for them.
  pappl_system_t* system = papplSystemCreate(soptions, "Thermal Printer App", port, "_print,_universal",
                                             context->server ? spool : papplGetTempDir(), logFile ? logFile : "-",
                                             LogLevel(cupsGetOption("log-level", numOptions, options)),
                                             cupsGetOption("auth-service", numOptions, options), false);
  if (!system) return nullptr;
  AppAddNetworkScheme(system, networkTimeout);
  AppAddSerialScheme(networkTimeout);

  papplSystemAddListeners(system, cupsGetOption("listen-hostname", numOptions, options));
  if (const char* hostname = cupsGetOption("server-hostname", numOptions, options))
    papplSystemSetHostName(system, hostname);
  if (const char* group = cupsGetOption("admin-group", numOptions, options)) papplSystemSetAdminGroup(system, group);
  int driverCount = 0;
  pappl_pr_driver_t* drivers = AppDrivers(&driverCount);
  papplSystemSetPrinterDrivers(system, driverCount, drivers, AppAutoAdd, LimitActiveJobs, AppDriverCallback, context);
  // Before the state is loaded: a printer lists the formats of the filters
  // there are when it is made.
  AppAddFilters(system);
  papplSystemSetFooterHTML(system, "Thermal printer application " THERMAL_APP_VERSION);
  // The labels and value names of the application's own options; PAPPL's
  // web interface looks them up by attribute name and "name.value".
  for (int i = 0; i < kAppStringsFileCount; ++i)
    papplSystemAddStringsData(system, kAppStringsFiles[i].path, kAppStringsFiles[i].language, kAppStringsFiles[i].data);

  pappl_version_t version;
  memset(&version, 0, sizeof(version));
  snprintf(version.name, sizeof(version.name), "thermal-printer-app");
  snprintf(version.sversion, sizeof(version.sversion), THERMAL_APP_VERSION);
  sscanf(THERMAL_APP_VERSION, "%hu.%hu.%hu", version.version + 0, version.version + 1, version.version + 2);
  papplSystemSetVersions(system, 1, &version);

  if (context->server) {
    AppAddPrinterPage(system);
    // From now, not a second later: the first tick starts the loaded jobs.
    papplSystemAddTimerCallback(system, time(nullptr), 1, ServerTick, context);
    // Without a state-file option the state is where papplMainloop would
    // keep it, saved and loaded the application's way.
    const char* stateFile = cupsGetOption("state-file", numOptions, options);
    context->stateFile = stateFile ? stateFile : AppDefaultStatePath("thermal-printer-app");
    AppLoadState(system, context->stateFile);
    AppKeepSupportedDefaults(system);
    papplSystemIteratePrinters(system, LimitActiveJobs, nullptr);
    papplSystemSetSaveCallback(system, SaveState, context);
  }
  return system;
}

// papplMainloop with the application's drivers and callbacks.
int RunMainloop(int argc, char* argv[]) {
  static AppContext context;
  context.server = argc > 1 && !strcmp(argv[1], "server");
  // The server converts pages as the filter does, so it is tuned as the
  // filter is; client subcommands convert nothing.
  if (context.server) ThermalTuneProcess();
  // A printer that drops the connection while PAPPL's own socket:// device
  // writes to it (PAPPL 1.3.1 writes with write(), not MSG_NOSIGNAL) would
  // end the server with SIGPIPE; the write fails instead.
  if (context.server) signal(SIGPIPE, SIG_IGN);
  int driverCount = 0;
  pappl_pr_driver_t* drivers = AppDrivers(&driverCount);
  return papplMainloop(argc, argv, THERMAL_APP_VERSION, nullptr, driverCount, drivers, AppAutoAdd, AppDriverCallback,
                       nullptr, nullptr, SystemCallback, Usage, &context);
}

}  // namespace

// Runs the command line. The serial scheme is there for every subcommand,
// not only where the system callback runs: `devices` lists its ports.
int main(int argc, char* argv[]) {
  AppAddSerialScheme(kAppNetworkDefaultTimeout);
  return AppRunCommandLine(argc, argv, RunMainloop);
}
