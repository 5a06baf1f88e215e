// thermal-printer-app: an IPP Everywhere printer application for ESC/POS
// receipt printers and TSPL label printers. papplMainloop gives the
// subcommands (server, add, delete, modify, submit, jobs, cancel, status,
// drivers, options, printers, shutdown); this file makes the system object.
//
// The system callback runs for client subcommands too (papplMainloop calls
// it to list drivers), so it only creates the object: the state file is
// loaded, and its saving set up, only when the subcommand is `server`.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "options.h"
#include "page_memory.h"
#include "thermal_app.h"

// The project version in CMake is the one version number of every program
// and package; app/CMakeLists.txt passes it in.
#ifndef THERMAL_APP_VERSION
#error "THERMAL_APP_VERSION is not defined: build through CMake"
#endif

namespace {

struct AppContext {
  bool server = false;    // running the `server` subcommand
  std::string stateFile;  // kept for the save callback
};

// The values an option takes, as a user types them.
std::string OptionValues(const ThermalOption& option) {
  if (option.kind == ThermalOptionKind::Range)
    return std::to_string(option.minValue) + ".." + std::to_string(option.maxValue);
  std::string values;
  for (int choice = option.minValue; choice <= option.maxValue; ++choice)
    values += std::string(choice > option.minValue ? "|" : "") + ThermalOptionKeyword(option, choice);
  return values;
}

// The default of an option on receipt and label printers, as typed.
std::string OptionDefaults(const ThermalOption& option) {
  const auto text = [&option](int choice) {
    return option.kind == ThermalOptionKind::Range ? std::to_string(choice) : ThermalOptionKeyword(option, choice);
  };
  const std::string receipt = text(option.receiptDefault), label = text(option.labelDefault);
  return receipt == label ? "default " + receipt : "default " + receipt + " on receipts, " + label + " on labels";
}

// The printer options of the option table, each with its values, label,
// unit and defaults.
void PrintPrinterOptions() {
  puts("Printer options (submit -o NAME=VALUE; add and modify -o NAME-default=VALUE):");
  for (int i = 0; i < kThermalOptionCount; ++i) {
    const ThermalOption& option = kThermalOptions[i];
    if (!option.ippName) continue;
    const std::string setting = std::string(option.ippName) + "=" + OptionValues(option);
    const std::string unit = *option.unit ? std::string(", ") + option.unit : std::string();
    printf("  -o %s\n      %s%s (%s)\n", setting.c_str(), option.label, unit.c_str(), OptionDefaults(option).c_str());
  }
  puts("  media-tracking, print-darkness and print-speed set the paper type, label darkness and label speed.");
}

void Usage(void* data) {
  (void)data;
  puts("Usage: thermal-printer-app SUBCOMMAND [OPTIONS] [FILES]");
  puts("Printer application for ESC/POS receipt printers and TSPL label printers.");
  puts("");
  puts("Subcommands: server, add, delete, modify, submit, jobs, cancel, status,");
  puts("             drivers, options, printers, default, shutdown (see below).");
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
// keeps `shutdown` prompt.
bool KeepMainLoopAwake(pappl_system_t* system, void* data) {
  (void)system;
  (void)data;
  return true;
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

  papplSystemAddListeners(system, cupsGetOption("listen-hostname", numOptions, options));
  if (const char* hostname = cupsGetOption("server-hostname", numOptions, options))
    papplSystemSetHostName(system, hostname);
  if (const char* group = cupsGetOption("admin-group", numOptions, options)) papplSystemSetAdminGroup(system, group);
  int driverCount = 0;
  pappl_pr_driver_t* drivers = AppDrivers(&driverCount);
  papplSystemSetPrinterDrivers(system, driverCount, drivers, AppAutoAdd, nullptr, AppDriverCallback, context);
  papplSystemSetFooterHTML(system, "Thermal printer application " THERMAL_APP_VERSION);

  pappl_version_t version;
  memset(&version, 0, sizeof(version));
  snprintf(version.name, sizeof(version.name), "thermal-printer-app");
  snprintf(version.sversion, sizeof(version.sversion), THERMAL_APP_VERSION);
  sscanf(THERMAL_APP_VERSION, "%hu.%hu.%hu", version.version + 0, version.version + 1, version.version + 2);
  papplSystemSetVersions(system, 1, &version);

  if (context->server) {
    papplSystemAddTimerCallback(system, 0, 1, KeepMainLoopAwake, nullptr);
    if (const char* stateFile = cupsGetOption("state-file", numOptions, options)) {
      context->stateFile = stateFile;
      papplSystemLoadState(system, context->stateFile.c_str());
      papplSystemSetSaveCallback(system, reinterpret_cast<pappl_save_cb_t>(papplSystemSaveState),
                                 const_cast<char*>(context->stateFile.c_str()));
    }
  }
  return system;
}

}  // namespace

int main(int argc, char* argv[]) {
  static AppContext context;
  context.server = argc > 1 && !strcmp(argv[1], "server");
  // The server converts pages as the filter does, so it is tuned as the
  // filter is; client subcommands convert nothing.
  if (context.server) ThermalTuneProcess();
  int driverCount = 0;
  pappl_pr_driver_t* drivers = AppDrivers(&driverCount);
  return papplMainloop(argc, argv, THERMAL_APP_VERSION, nullptr, driverCount, drivers, AppAutoAdd, AppDriverCallback,
                       nullptr, nullptr, SystemCallback, Usage, &context);
}
