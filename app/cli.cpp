// The command line around papplMainloop (see cli.h).
#include "cli.h"

#include <libgen.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "app_options.h"
#include "discovery.h"
#include "drivers.h"
#include "network_device.h"
#include "serial_device.h"

namespace {

const char* const kSubcommands[] = {"add",     "autoadd", "cancel",   "default", "delete", "devices",
                                    "drivers", "jobs",    "modify",   "options", "pause",  "printers",
                                    "resume",  "server",  "shutdown", "status",  "submit"};

// The letters that take a value, and the name PAPPL 1.3.1 keeps it under.
const struct {
  const char* letter;
  const char* name;
} kValueLetters[] = {{"-d", "printer-name"},    {"-h", "server-hostname"},    {"-j", "job-id"},
                     {"-m", "smi55357-driver"}, {"-n", "num-copies"},         {"-t", "job-name"},
                     {"-u", "printer-uri"},     {"-v", "smi55357-device-uri"}};

// The command line as papplMainloop reads it: the subcommand, the values
// of the letters, and the -o options.
struct CommandLine {
  CommandLine() = default;
  CommandLine(const CommandLine&) = delete;
  CommandLine& operator=(const CommandLine&) = delete;
  ~CommandLine() {
    cupsFreeOptions(numLetters, letters);
    cupsFreeOptions(numTyped, typed);
  }
  const char* Letter(const char* name) const { return cupsGetOption(name, numLetters, letters); }
  const char* Typed(const char* name) const { return cupsGetOption(name, numTyped, typed); }

  std::string baseName;
  std::string subcommand = "submit";
  int numLetters = 0;
  cups_option_t* letters = nullptr;
  int numTyped = 0;
  cups_option_t* typed = nullptr;
  std::vector<std::string> kept;  // the arguments other than -o and its value
  std::vector<size_t> files;      // the places in kept of the files to print
};

// Reads the command line as papplMainloop does; false for anything the
// application leaves to PAPPL as it is (help, version, an argument PAPPL
// refuses with its own message).
bool Parse(int argc, char* argv[], CommandLine* line) {
  line->baseName = basename(argv[0]);
  line->kept.push_back(argv[0]);
  bool named = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-o") {
      if (++i >= argc) return false;
      line->numTyped = static_cast<int>(cupsParseOptions(argv[i], line->numTyped, &line->typed));
      continue;
    }
    line->kept.push_back(arg);
    if (arg == "-a") continue;
    bool letter = false;
    for (const auto& value : kValueLetters) {
      if (arg != value.letter) continue;
      if (++i >= argc) return false;
      line->kept.push_back(argv[i]);
      line->numLetters = static_cast<int>(cupsAddOption(value.name, argv[i], line->numLetters, &line->letters));
      letter = true;
    }
    if (letter) continue;
    if (arg.empty() || (arg[0] == '-' && arg != "-")) return false;
    bool subcommand = false;
    for (const char* name : kSubcommands) {
      if (arg != name) continue;
      if (named) return false;
      named = subcommand = true;
      line->subcommand = arg;
    }
    if (!subcommand) line->files.push_back(line->kept.size() - 1);
  }
  return true;
}

// A -o value as cupsParseOptions reads it back.
std::string Quoted(const std::string& value) {
  std::string quoted = "\"";
  for (char c : value) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

// Runs PAPPL's subcommand with the arguments kept (or those given) and the
// -o options not in handled.
int RunPappl(const CommandLine& line, const std::vector<std::string>& handled, AppMainloop mainloop,
             const std::vector<std::string>* kept = nullptr) {
  std::vector<std::string> args = kept ? *kept : line.kept;
  for (int i = 0; i < line.numTyped; ++i) {
    const std::string name = line.typed[i].name;
    bool taken = false;
    for (const std::string& h : handled) taken = taken || h == name;
    if (taken) continue;
    args.push_back("-o");
    args.push_back(name + "=" + Quoted(line.typed[i].value));
  }
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  return mainloop(static_cast<int>(args.size()), argv.data());
}

// Prints an error of the command line.
void Fail(const CommandLine& line, const std::string& message) {
  fprintf(stderr, "%s: %s\n", line.baseName.c_str(), message.c_str());
}

// A connection to the server: the printer URI's host (-u), or the running
// server's domain socket where papplMainloop looks for it (the user's in
// the temporary folder, else root's in SNAP_COMMON or /run). Null when no
// server answers: PAPPL's subcommand then starts one or says so.
http_t* Connect(const CommandLine& line) {
  if (const char* uri = line.Letter("printer-uri")) {
    char scheme[32], user[256], host[256], resource[1024];
    int port = 0;
    if (httpSeparateURI(HTTP_URI_CODING_ALL, uri, scheme, sizeof(scheme), user, sizeof(user), host, sizeof(host), &port,
                        resource, sizeof(resource)) < HTTP_URI_STATUS_OK ||
        (strcmp(scheme, "ipp") && strcmp(scheme, "ipps")))
      return nullptr;
    const http_encryption_t encryption =
        !strcmp(scheme, "ipps") || port == 443 ? HTTP_ENCRYPTION_ALWAYS : HTTP_ENCRYPTION_IF_REQUESTED;
    return httpConnect2(host, port, nullptr, AF_UNSPEC, encryption, 1, 30000, nullptr);
  }
  std::vector<std::string> paths;
  if (getuid() != 0)
    paths.push_back(std::string(papplGetTempDir()) + "/" + line.baseName + std::to_string(getuid()) + ".sock");
  const char* snap = getenv("SNAP_COMMON");
  paths.push_back(std::string(snap ? snap : "/run") + "/" + line.baseName + ".sock");
  for (const std::string& path : paths)
    if (http_t* http =
            httpConnect2(path.c_str(), 0, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED, 1, 30000, nullptr))
      return http;
  return nullptr;
}

// Closes a connection when it goes out of scope.
struct Connection {
  explicit Connection(http_t* connection) : http(connection) {}
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() {
    if (http) httpClose(http);
  }
  http_t* http;
};

// A request with the user's name.
ipp_t* NewRequest(ipp_op_t op) {
  ipp_t* request = ippNewRequest(op);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  return request;
}

// A request to the system service.
ipp_t* SystemRequest(ipp_op_t op) {
  ipp_t* request = NewRequest(op);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "system-uri", nullptr, "ipp://localhost/ipp/system");
  return request;
}

// A printer of the server.
struct Printer {
  int id = 0;
  std::string name;
  std::string uri;       // its printer-uri
  std::string resource;  // the path of its IPP service
};

// The path of a URI ("" when it is none).
std::string ResourceOf(const std::string& uri) {
  char scheme[32], user[256], host[256], resource[1024];
  int port = 0;
  if (httpSeparateURI(HTTP_URI_CODING_ALL, uri.c_str(), scheme, sizeof(scheme), user, sizeof(user), host, sizeof(host),
                      &port, resource, sizeof(resource)) < HTTP_URI_STATUS_OK)
    return "";
  return resource;
}

// The printer a name stands for, found in the system's
// system-configured-printers, where its printer-id is the one the system
// assigned (PAPPL 1.3.1's Get-Printer-Attributes says 0 until a restart).
bool FindPrinterNamed(http_t* http, const std::string& name, Printer* printer) {
  ipp_t* request = SystemRequest(IPP_OP_GET_SYSTEM_ATTRIBUTES);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
               "system-configured-printers");
  ipp_t* response = cupsDoRequest(http, request, "/ipp/system");
  ipp_attribute_t* printers = ippFindAttribute(response, "system-configured-printers", IPP_TAG_BEGIN_COLLECTION);
  bool found = false;
  for (int i = 0; i < ippGetCount(printers) && !found; ++i) {
    ipp_t* col = ippGetCollection(printers, i);
    const char* printerName = ippGetString(ippFindAttribute(col, "printer-name", IPP_TAG_ZERO), 0, nullptr);
    if (!printerName || name != printerName) continue;
    found = true;
    printer->id = ippGetInteger(ippFindAttribute(col, "printer-id", IPP_TAG_INTEGER), 0);
    printer->name = printerName;
    ipp_t* xri = ippGetCollection(ippFindAttribute(col, "printer-xri-supported", IPP_TAG_BEGIN_COLLECTION), 0);
    if (const char* uri = ippGetString(ippFindAttribute(xri, "xri-uri", IPP_TAG_URI), 0, nullptr)) {
      printer->uri = uri;
      printer->resource = ResourceOf(uri);
    }
  }
  ippDelete(response);
  return found;
}

// The printer's attributes (requested: one name, or null for all); null
// when the printer does not answer.
ipp_t* PrinterAttributes(http_t* http, const std::string& uri, const char* requested) {
  ipp_t* request = NewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
  if (requested) ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, requested);
  ipp_t* response = cupsDoRequest(http, request, ResourceOf(uri).c_str());
  if (cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE) {
    ippDelete(response);
    return nullptr;
  }
  return response;
}

// The printer of -u or -d. With -u the printer is the one at that URI;
// without id the system is not asked (the URI may be another printer's).
// False, with the reason printed, when there is none.
bool FindPrinter(const CommandLine& line, http_t* http, bool id, Printer* printer) {
  const char* uri = line.Letter("printer-uri");
  std::string name = line.Letter("printer-name") ? line.Letter("printer-name") : "";
  if (uri) {
    ipp_t* response = PrinterAttributes(http, uri, "printer-name");
    const char* named = ippGetString(ippFindAttribute(response, "printer-name", IPP_TAG_NAME), 0, nullptr);
    name = named ? named : "";
    ippDelete(response);
    if (!response) return Fail(line, std::string("No printer at '") + uri + "': " + cupsLastErrorString()), false;
    printer->name = name;
    printer->uri = uri;
    printer->resource = ResourceOf(uri);
    if (!id) return true;
  }
  if (FindPrinterNamed(http, name, printer)) return true;
  Fail(line, "No printer named '" + name + "' (`" + line.baseName + " printers` lists them).");
  return false;
}

// The default printer's name ("" for none).
std::string DefaultPrinter(http_t* http) {
  ipp_t* request = NewRequest(IPP_OP_CUPS_GET_DEFAULT);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "printer-name");
  ipp_t* response = cupsDoRequest(http, request, "/ipp/system");
  const char* name = ippGetString(ippFindAttribute(response, "printer-name", IPP_TAG_NAME), 0, nullptr);
  std::string result = name ? name : "";
  ippDelete(response);
  return result;
}

// The printer of -u or -d, else the system's default printer; false when
// there is none (the reason is printed for a printer named on the command
// line).
bool ResolvePrinter(const CommandLine& line, http_t* http, Printer* printer) {
  if (line.Letter("printer-uri") || line.Letter("printer-name")) return FindPrinter(line, http, false, printer);
  const std::string name = DefaultPrinter(http);
  return !name.empty() && FindPrinterNamed(http, name, printer);
}

// Checks the -o values of the application's attributes (and, given the
// model, that the model offers them); false, with each reason printed, when
// one is not supported.
bool CheckTypedValues(const CommandLine& line, const ThermalModel* model = nullptr) {
  bool ok = true;
  for (int i = 0; i < line.numTyped; ++i) {
    std::string error;
    if (!AppCheckOptionValue(line.typed[i].name, line.typed[i].value, &error, model)) {
      Fail(line, error + ".");
      ok = false;
    }
  }
  return ok;
}

// The -o options the application sets itself as printer defaults
// (NAME-default of its attributes, or NAME; media-default or media), as
// (attribute, value) pairs.
std::vector<std::pair<std::string, std::string>> OwnDefaults(const CommandLine& line) {
  std::vector<std::pair<std::string, std::string>> defaults;
  for (int i = 0; i < line.numTyped; ++i) {
    std::string name = line.typed[i].name;
    const std::string suffix = "-default";
    const bool isDefault =
        name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
    const std::string base = isDefault ? name.substr(0, name.size() - suffix.size()) : name;
    if (base == "media" || (AppFindOption(base.c_str()) != nullptr)) defaults.emplace_back(base, line.typed[i].value);
  }
  return defaults;
}

// Whether a media size is one of the sizes or within the custom range of
// media-supported.
bool MediaSupported(const std::vector<std::string>& supported, const std::string& size) {
  pwg_media_t* pwg = pwgMediaForPWG(size.c_str());
  if (!pwg) return false;
  int minWidth = 0, minLength = 0, maxWidth = 0, maxLength = 0;
  for (const std::string& name : supported) {
    if (name == size) return true;
    pwg_media_t* limit = pwgMediaForPWG(name.c_str());
    if (!limit) continue;
    if (name.rfind("roll_min_", 0) == 0) minWidth = limit->width, minLength = limit->length;
    if (name.rfind("roll_max_", 0) == 0) maxWidth = limit->width, maxLength = limit->length;
  }
  return maxWidth > 0 && pwg->width >= minWidth && pwg->width <= maxWidth && pwg->length >= minLength &&
         pwg->length <= maxLength;
}

// Checks a media default against the sizes; false with the reason printed.
bool CheckMedia(const CommandLine& line, const std::vector<std::string>& supported, const std::string& size) {
  if (MediaSupported(supported, size)) return true;
  std::string sizes;
  for (const std::string& name : supported) sizes += (sizes.empty() ? "" : ", ") + name;
  Fail(line, "media-default=" + size + " is not supported (" + sizes + ").");
  return false;
}

// Sets printer defaults with Set-Printer-Attributes; false with the
// reason printed.
bool SetDefaults(const CommandLine& line, http_t* http, const Printer& printer,
                 const std::vector<std::pair<std::string, std::string>>& defaults) {
  if (defaults.empty()) return true;
  ipp_t* request = NewRequest(IPP_OP_SET_PRINTER_ATTRIBUTES);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printer.uri.c_str());
  for (const auto& [name, value] : defaults) {
    const std::string attribute = name + "-default";
    const ThermalOption* option = AppFindOption(name.c_str());
    int choice = 0;
    if (!option) {
      ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, attribute.c_str(), nullptr, value.c_str());
    } else if (ThermalOptionFromText(*option, value.c_str(), &choice)) {
      if (option->kind == ThermalOptionKind::Range)
        ippAddInteger(request, IPP_TAG_PRINTER, IPP_TAG_INTEGER, attribute.c_str(), choice);
      else if (option->kind == ThermalOptionKind::Boolean)
        ippAddBoolean(request, IPP_TAG_PRINTER, attribute.c_str(), choice != 0);
      else
        ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, attribute.c_str(), nullptr, value.c_str());
    }
  }
  ippDelete(cupsDoRequest(http, request, printer.resource.c_str()));
  if (cupsLastError() <= IPP_STATUS_OK_EVENTS_COMPLETE) return true;
  Fail(line, std::string("Unable to set the printer's defaults: ") + cupsLastErrorString());
  return false;
}

// The model's media sizes.
std::vector<std::string> ModelMedia(const ThermalModel& model) {
  std::vector<std::string> sizes;
  for (int i = 0; model.media[i]; ++i) sizes.push_back(model.media[i]);
  return sizes;
}

// The printer's media-supported.
std::vector<std::string> PrinterMedia(http_t* http, const Printer& printer) {
  std::vector<std::string> sizes;
  ipp_t* response = PrinterAttributes(http, printer.uri, "media-supported");
  ipp_attribute_t* media = ippFindAttribute(response, "media-supported", IPP_TAG_ZERO);
  for (int i = 0; i < ippGetCount(media); ++i) sizes.push_back(ippGetString(media, i, nullptr));
  ippDelete(response);
  return sizes;
}

// The names of the -o options of defaults.
std::vector<std::string> TypedNames(const CommandLine& line,
                                    const std::vector<std::pair<std::string, std::string>>& defaults) {
  std::vector<std::string> names;
  for (int i = 0; i < line.numTyped; ++i)
    for (const auto& own : defaults) {
      const std::string name = line.typed[i].name;
      if (name == own.first || name == own.first + "-default") names.push_back(name);
    }
  return names;
}

// Whether a URI names a device PAPPL reaches over a network or a bus, which
// needs a host (all but file:).
bool DeviceUriHasHost(const std::string& uri, std::string* error) {
  char scheme[32], user[256], host[256], resource[1024];
  int port = 0;
  if (httpSeparateURI(HTTP_URI_CODING_ALL, uri.c_str(), scheme, sizeof(scheme), user, sizeof(user), host, sizeof(host),
                      &port, resource, sizeof(resource)) < HTTP_URI_STATUS_OK) {
    *error = "Bad device URI '" + uri + "' (for example socket://192.168.1.50:9100).";
    return false;
  }
  if (strcmp(scheme, "file") && !*host) {
    *error = "The device URI '" + uri + "' names no host (for example socket://192.168.1.50:9100).";
    return false;
  }
  return true;
}

// add: the driver, the device URI and the defaults are checked first;
// PAPPL adds the printer, then the application sets the defaults.
int Add(CommandLine& line, AppMainloop mainloop) {
  const char* driver = line.Letter("smi55357-driver");
  const char* device = line.Letter("smi55357-device-uri");
  const ThermalModel* model = driver ? ThermalFindModel(driver) : nullptr;
  if (driver && !model && strcmp(driver, "auto")) {
    std::string names;
    int count = 0;
    const pappl_pr_driver_t* drivers = AppDrivers(&count);
    for (int i = 0; i < count; ++i) names += std::string(i ? ", " : "") + drivers[i].name;
    Fail(line, std::string("Unknown driver '") + driver + "' (drivers: " + names + ").");
    return 1;
  }
  std::string error;
  AppSerialSettings serial;
  const bool serialUri = device && !strncmp(device, APP_SERIAL_SCHEME ":", strlen(APP_SERIAL_SCHEME ":"));
  if (serialUri && !AppCheckSerialUri(device, &serial, &error)) return Fail(line, error), 1;
  if (device && !serialUri && !DeviceUriHasHost(device, &error)) return Fail(line, error), 1;
  if (!CheckTypedValues(line, model)) return 1;
  // A socket:// printer is added with the application's tcp:// device,
  // which gives up on a printer that stops reading (network_device.h).
  for (size_t i = 1; i + 1 < line.kept.size(); ++i)
    if (line.kept[i] == "-v") line.kept[i + 1] = AppNetworkDeviceUri(line.kept[i + 1]);
  const auto defaults = OwnDefaults(line);
  for (const auto& [name, value] : defaults)
    if (name == "media" && model && !CheckMedia(line, ModelMedia(*model), value)) return 1;

  const int status = RunPappl(line, TypedNames(line, defaults), mainloop);
  if (status != 0 || defaults.empty()) return status;
  Connection server(Connect(line));
  Printer printer;
  if (!server.http || !FindPrinter(line, server.http, false, &printer)) return 1;
  return SetDefaults(line, server.http, printer, defaults) ? 0 : 1;
}

// modify: the defaults are checked and set by the application; PAPPL sets
// the other options.
int Modify(const CommandLine& line, http_t* http, const Printer& printer, AppMainloop mainloop) {
  if (!CheckTypedValues(line)) return 1;
  const auto defaults = OwnDefaults(line);
  for (const auto& [name, value] : defaults)
    if (name == "media" && !CheckMedia(line, PrinterMedia(http, printer), value)) return 1;
  if (!SetDefaults(line, http, printer, defaults)) return 1;
  const std::vector<std::string> handled = TypedNames(line, defaults);
  if (static_cast<int>(handled.size()) == line.numTyped && !defaults.empty()) return 0;
  return RunPappl(line, handled, mainloop);
}

// Sends a request to the system service: 0, or 1 with the reason printed.
int SendToSystem(const CommandLine& line, http_t* http, ipp_t* request, const char* failure) {
  ippDelete(cupsDoRequest(http, request, "/ipp/system"));
  if (cupsLastError() <= IPP_STATUS_OK_EVENTS_COMPLETE) return 0;
  Fail(line, std::string(failure) + ": " + cupsLastErrorString());
  return 1;
}

// delete: Delete-Printer with the printer's id from the system.
int Delete(const CommandLine& line, http_t* http, const Printer& printer) {
  ipp_t* request = SystemRequest(IPP_OP_DELETE_PRINTER);
  ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "printer-id", printer.id);
  return SendToSystem(line, http, request, "Unable to delete printer");
}

// default -d NAME: system-default-printer-id from the system's id.
int SetDefaultPrinter(const CommandLine& line, http_t* http, const Printer& printer) {
  ipp_t* request = SystemRequest(IPP_OP_SET_SYSTEM_ATTRIBUTES);
  ippAddInteger(request, IPP_TAG_SYSTEM, IPP_TAG_INTEGER, "system-default-printer-id", printer.id);
  return SendToSystem(line, http, request, "Unable to set default printer");
}

// A value of the printer's attribute as the user types it.
std::string AttributeValue(ipp_t* attrs, const std::string& name) {
  ipp_attribute_t* attr = ippFindAttribute(attrs, name.c_str(), IPP_TAG_ZERO);
  if (!attr) return "";
  char text[256];
  ippAttributeString(attr, text, sizeof(text));
  return text;
}

// options: after PAPPL's list, the driver's attributes the printer offers,
// with their values, the printer's default and what they are.
int ListOwnOptions(const CommandLine& line) {
  Connection server(Connect(line));
  if (!server.http) return 1;
  Printer printer;
  if (!ResolvePrinter(line, server.http, &printer)) return 1;
  ipp_t* attrs = PrinterAttributes(server.http, printer.uri, nullptr);
  if (!attrs) return Fail(line, std::string("Unable to get printer options: ") + cupsLastErrorString()), 1;
  puts("");
  puts("Driver options (submit -o NAME=VALUE, modify -o NAME-default=VALUE):");
  for (const ThermalOption* entry : AppAttributeOptions()) {
    const ThermalOption& option = *entry;
    if (!ippFindAttribute(attrs, (std::string(option.ippName) + "-supported").c_str(), IPP_TAG_ZERO)) continue;
    const std::string values = AppOptionTypedValues(option);
    const std::string unit = *option.unit ? std::string(", ") + option.unit : std::string();
    printf("  -o %s=%s (default %s)\n      %s%s\n", option.ippName, values.c_str(),
           AttributeValue(attrs, std::string(option.ippName) + "-default").c_str(), option.label, unit.c_str());
  }
  ippDelete(attrs);
  return 0;
}

// Prints a device the way PAPPL's `devices` does.
bool PrintDevice(const char* deviceInfo, const char* deviceUri, const char* deviceId, void* data) {
  (void)deviceInfo;
  (void)deviceId;
  (void)data;
  puts(deviceUri);
  return false;
}

// Prints a device listing error the way PAPPL's `devices` does.
void PrintDeviceError(const char* message, void* data) { printf("%s: %s\n", static_cast<const char*>(data), message); }

// devices without an avahi client: the other device types.
int Devices(const CommandLine& line) {
  fprintf(stderr, "%s: No avahi client (no avahi daemon or no D-Bus): network printers are not discovered.\n",
          line.baseName.c_str());
  papplDeviceList(AppListableDeviceTypes(), PrintDevice, nullptr, PrintDeviceError,
                  const_cast<char*>(line.baseName.c_str()));
  return 0;
}

// Whether the subcommand names one printer with -d or -u.
// The number of jobs the printer has not finished; -1 when it does not
// answer.
int ActiveJobs(http_t* http, const Printer& printer) {
  ipp_t* response = PrinterAttributes(http, printer.uri, "queued-job-count");
  ipp_attribute_t* count = ippFindAttribute(response, "queued-job-count", IPP_TAG_INTEGER);
  const int jobs = count ? ippGetInteger(count, 0) : -1;
  ippDelete(response);
  return jobs;
}

// Waits until the printer has finished its jobs or the deadline passes;
// whether it has.
bool WaitForPrinter(const CommandLine& line, http_t* http, const Printer& printer, time_t deadline) {
  bool told = false;
  for (;;) {
    const int jobs = ActiveJobs(http, printer);
    if (jobs <= 0) return true;
    if (time(nullptr) >= deadline) return false;
    if (!told) fprintf(stderr, "%s: Waiting for %s to finish its jobs.\n", line.baseName.c_str(), printer.name.c_str());
    told = true;
    usleep(250000);
  }
}

// submit: a printer takes one job at a time and refuses another meanwhile
// as busy (see main.cpp), while PAPPL's subcommand sends every file at
// once and gives up on a busy printer. Each file is sent on its own once
// the printer has finished its jobs, and sent again when another client's
// job came first, for up to ten minutes. Where no server runs, PAPPL's
// subcommand starts one and prints.
int Submit(const CommandLine& line, AppMainloop mainloop) {
  if (!CheckTypedValues(line)) return 1;
  Connection server(Connect(line));
  Printer printer;
  if (!server.http) return RunPappl(line, {}, mainloop);
  if (!ResolvePrinter(line, server.http, &printer)) {
    // Without a default printer PAPPL's subcommand says so; a printer named
    // that does not exist was reported.
    return line.Letter("printer-uri") || line.Letter("printer-name") ? 1 : RunPappl(line, {}, mainloop);
  }
  const time_t deadline = time(nullptr) + 600;
  const size_t count = std::max<size_t>(line.files.size(), 1);
  for (size_t f = 0; f < count; ++f) {
    std::vector<std::string> kept;  // the arguments with this file alone
    for (size_t i = 0; i < line.kept.size(); ++i) {
      bool otherFile = false;
      for (size_t g = 0; g < line.files.size(); ++g) otherFile = otherFile || (g != f && line.files[g] == i);
      if (!otherFile) kept.push_back(line.kept[i]);
    }
    for (;;) {
      WaitForPrinter(line, server.http, printer, deadline);
      const int status = RunPappl(line, {}, mainloop, &kept);
      if (status == 0) break;
      if (time(nullptr) >= deadline || ActiveJobs(server.http, printer) <= 0) return status;
      fprintf(stderr, "%s: %s is busy with another job; sending again when it is done.\n", line.baseName.c_str(),
              printer.name.c_str());
    }
  }
  return 0;
}

bool NamesPrinter(const CommandLine& line) {
  static const char* const kPrinterSubcommands[] = {"cancel",  "default", "delete", "jobs",   "modify",
                                                    "options", "pause",   "resume", "status", "submit"};
  if (!line.Letter("printer-name") && !line.Letter("printer-uri")) return false;
  for (const char* subcommand : kPrinterSubcommands)
    if (line.subcommand == subcommand) return true;
  return false;
}

}  // namespace

int AppRunCommandLine(int argc, char* argv[], AppMainloop mainloop) {
  CommandLine line;
  if (argc < 1 || !Parse(argc, argv, &line)) return mainloop(argc, argv);
  const std::string& subcommand = line.subcommand;
  if (subcommand == "add") return Add(line, mainloop);
  if (subcommand == "devices" && !AppDnssdAvailable()) return Devices(line);
  if (subcommand == "submit") return Submit(line, mainloop);
  if (NamesPrinter(line)) {
    // PAPPL's subcommand starts a server where none runs; then it speaks.
    Connection server(Connect(line));
    if (server.http) {
      Printer printer;
      const bool needsId = subcommand == "delete" || subcommand == "default";
      if (!FindPrinter(line, server.http, needsId, &printer)) return 1;
      if (subcommand == "delete") return Delete(line, server.http, printer);
      if (subcommand == "default") return SetDefaultPrinter(line, server.http, printer);
      if (subcommand == "modify") return Modify(line, server.http, printer, mainloop);
    } else if (subcommand == "modify" && !CheckTypedValues(line)) {
      return 1;
    }
  }
  const int status = mainloop(argc, argv);
  if (subcommand == "options" && status == 0) return ListOwnOptions(line);
  return status;
}
