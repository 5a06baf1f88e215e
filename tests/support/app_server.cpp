// The printer application's server for the end-to-end tests (see
// app_server.h).
#include "app_server.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "command_family.h"
#include "loopback_server.h"

namespace fs = std::filesystem;

namespace {

// Leaks of PAPPL 1.3.1 itself, suppressed for the application's processes
// only (sanitizer builds). Each names the PAPPL or libcups function that
// makes the block; none is the application's to free.
const char kPapplLeakSuppressions[] =
    "# papplMainloop parses the command line's options (cupsParseOptions,\n"
    "# cupsAddOption) and never frees the list. The application itself never\n"
    "# calls cupsAddOption.\n"
    "leak:cupsAddOption\n"
    "# papplSystemDelete never frees the copy papplSystemSetFooterHTML keeps.\n"
    "leak:papplSystemSetFooterHTML\n"
    "# papplSystemLoadState overwrites the UUID papplSystemCreate made (with\n"
    "# papplSystemSetUUID) without freeing it.\n"
    "leak:papplSystemSetUUID\n"
    "# socket:// devices: PAPPL's open callback copies the host name and its\n"
    "# close callback never frees it, one block per job and Identify-Printer.\n"
    "# The callback is static (no symbol); papplDeviceOpen called it. A device\n"
    "# the driver left open would fail every later job, which the tests see.\n"
    "leak:papplDeviceOpen\n"
    "# The status subcommand never closes its connection to the server.\n"
    "leak:_papplMainloopShowStatus\n"
    "# poppler (the PDF filter) loads fontconfig's configuration once, in its\n"
    "# global parameters, and keeps it for the life of the process.\n"
    "leak:FcInitLoadConfigAndFonts\n";

}  // namespace

// A temporary folder of its own for everything the server keeps.
AppServer::AppServer(std::string program) : program_(std::move(program)) {
  char dir[] = "/tmp/thermal-app-XXXXXX";
  if (mkdtemp(dir)) root_ = dir;
}

// Stops the server and removes its folder (kept with THERMAL_KEEP_APP set).
AppServer::~AppServer() {
  Stop();
  if (!root_.empty() && !getenv("THERMAL_KEEP_APP")) fs::remove_all(root_);
}

// Starts the server on a free loopback port and waits until it accepts.
bool AppServer::Start(std::string* error, const std::vector<std::string>& extraEnv) {
  if (root_.empty()) return (*error = "no temporary folder", false);
  fs::create_directories(root_ + "/spool");
  port_ = ClosedLoopbackPort();
  std::vector<std::string> args = {program_, "server",
                                   "-o",     "server-port=" + std::to_string(port_),
                                   "-o",     "listen-hostname=127.0.0.1",
                                   "-o",     "state-file=" + root_ + "/state",
                                   "-o",     "spool-directory=" + root_ + "/spool",
                                   "-o",     "log-file=" + root_ + "/log",
                                   "-o",     "log-level=debug"};
  // Everything the child needs is made before fork: the test has threads
  // (the listeners), so the child only opens, duplicates and executes.
  std::vector<std::string> env = Environment();
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  for (char** inherited = environ; *inherited; ++inherited) {
    const std::string setting = *inherited;
    const std::string name = setting.substr(0, setting.find('=') + 1);
    bool overridden = false;
    for (size_t i = 0; i < env.size() && !overridden; ++i) overridden = env[i].compare(0, name.size(), name) == 0;
    if (!overridden) env.push_back(setting);
  }
  std::vector<char*> argv, envp;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  for (std::string& setting : env) envp.push_back(setting.data());
  envp.push_back(nullptr);
  const std::string output = root_ + "/stderr";
  pid_ = fork();
  if (pid_ == 0) {
    int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, 1);
    dup2(out, 2);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  // Ready once both listeners accept: a client subcommand that finds no
  // domain socket starts a private server of its own.
  for (int tries = 0; tries < kAppServerSeconds * 20; ++tries) {
    if (LoopbackAccepts(port_) && DomainSocketAccepts(SocketPath())) return true;
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      break;
    }
    usleep(50 * 1000);
  }
  *error = "the server did not start: " + Log();
  return false;
}

// Stops the server with SIGTERM.
int AppServer::Stop() { return StopWith(false); }

// Stops the server with the shutdown subcommand.
int AppServer::StopWithSubcommand() { return StopWith(true); }

// Asks the server to stop and waits for it; kills it when it does not.
int AppServer::StopWith(bool subcommand) {
  if (pid_ <= 0) return -1;
  if (subcommand)
    Client({"shutdown"});
  else
    kill(pid_, SIGTERM);
  int status = -1;
  for (int waited = 0; waited < kAppServerSeconds * 20; ++waited) {
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      if (WIFSIGNALED(status)) fprintf(stderr, "server ended by signal %d\n", WTERMSIG(status));
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    usleep(50 * 1000);
  }
  fprintf(stderr, "server still running %d s after the stop request: killed\n", kAppServerSeconds);
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
  return -1;
}

// Runs the application with the arguments in the clients' environment.
CommandResult AppServer::Client(const std::vector<std::string>& args) const {
  std::vector<std::string> argv{program_};
  argv.insert(argv.end(), args.begin(), args.end());
  return runCommand(argv, Environment(), kAppClientSeconds);
}

// The add subcommand for a printer on a loopback listener.
bool AppServer::AddPrinter(const std::string& name, const std::string& driver, int listenerPort,
                           std::string* output) const {
  CommandResult result =
      Client({"add", "-d", name, "-m", driver, "-v", "socket://127.0.0.1:" + std::to_string(listenerPort)});
  *output = result.output;
  return result.exitStatus == 0;
}

// The socket's path as PAPPL 1.3.1 names it.
std::string AppServer::SocketPath() const {
  return root_ + "/thermal-printer-app" + (getuid() == 0 ? std::string() : std::to_string(getuid())) + ".sock";
}

// The IPP URI of a printer on the loopback listener.
std::string AppServer::PrinterUri(const std::string& name) const {
  return "ipp://127.0.0.1:" + std::to_string(port_) + "/ipp/print/" + name;
}

// Whether the server process is still running.
bool AppServer::running() { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

// The log file followed by what the server printed.
std::string AppServer::Log() const {
  std::ifstream in(root_ + "/log");
  std::ifstream err(root_ + "/stderr");
  return std::string(std::istreambuf_iterator<char>(in), {}) + std::string(std::istreambuf_iterator<char>(err), {});
}

// The server's and the clients' environment. Sanitizer builds keep the
// test's sanitizer settings and add the suppressions of PAPPL's own leaks.
// Naming PAPPL's functions takes full allocation stacks (PAPPL and libcups
// have no frame pointers), in the server and in the clients.
std::vector<std::string> AppServer::Environment() const {
  std::vector<std::string> env = {"SNAP_COMMON=" + root_, "TMPDIR=" + root_, "HOME=" + root_,
                                  "XDG_CONFIG_HOME=" + root_};
  const std::string suppressions = root_ + "/lsan.supp";
  if (!fs::exists(suppressions)) std::ofstream(suppressions) << kPapplLeakSuppressions;
  auto joined = [](const char* name, const std::string& added) {
    const char* value = getenv(name);
    std::string setting = value ? value : "";
    if (!added.empty()) setting += (setting.empty() ? "" : ":") + added;
    return std::string(name) + "=" + setting;
  };
  env.push_back(joined("ASAN_OPTIONS", "fast_unwind_on_malloc=0"));
  env.push_back(joined("LSAN_OPTIONS", "suppressions=" + suppressions + ":print_suppressions=0"));
  return env;
}

// Sends one Print-Job with ipptool; attributes are ipptool ATTR lines of the
// job group. Returns ipptool's result (exit status 0 when the server
// answered with the expected status).
CommandResult SendJob(const AppServer& server, const std::string& printer, const std::string& file,
                      const std::string& format, const std::vector<std::string>& jobAttrs,
                      const std::string& expectStatus) {
  std::string test =
      "{\n NAME \"Print\"\n OPERATION Print-Job\n GROUP operation-attributes-tag\n"
      " ATTR charset attributes-charset utf-8\n ATTR naturalLanguage attributes-natural-language en\n"
      " ATTR uri printer-uri $uri\n ATTR name requesting-user-name tester\n"
      " ATTR mimeMediaType document-format " +
      format + "\n GROUP job-attributes-tag\n";
  for (const std::string& attr : jobAttrs) test += " ATTR " + attr + "\n";
  test += " FILE \"" + file + "\"\n STATUS " + expectStatus + "\n}\n";
  static int serial = 0;
  std::string path = server.root() + "/job" + std::to_string(++serial) + ".test";
  std::ofstream(path) << test;
  return runCommand({"ipptool", "-T", "30", "-t", server.PrinterUri(printer), path}, {}, kAppClientSeconds);
}

// Runs ipptool on one test of the given text against uri.
CommandResult RunIppTest(const AppServer& server, const std::string& uri, const std::string& test) {
  static int serial = 0;
  std::string path = server.root() + "/query" + std::to_string(++serial) + ".test";
  std::ofstream(path) << test;
  return runCommand({"ipptool", "-T", "30", "-t", uri, path}, {}, kAppClientSeconds);
}

// A request of the given operation about one of the server's printers.
ipp_t* PrinterRequest(const AppServer& server, ipp_op_t op, const std::string& printer) {
  ipp_t* request = ippNewRequest(op);
  const std::string uri = server.PrinterUri(printer);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
  return request;
}

// Sends a PrinterRequest and returns the response (null when the server
// cannot be reached); the request is consumed.
ipp_t* SendToPrinter(const AppServer& server, const std::string& printer, ipp_t* request) {
  http_t* http = httpConnect2("127.0.0.1", server.port(), nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1, 10000, nullptr);
  if (!http) {
    ippDelete(request);
    return nullptr;
  }
  ipp_t* response = cupsDoRequest(http, request, ("/ipp/print/" + printer).c_str());
  httpClose(http);
  return response;
}

// The states of every job of a printer, oldest first.
// The job's state and job-state-message as the server gives them.
JobInfo GetJob(const AppServer& server, const std::string& printer, int jobId) {
  JobInfo info;
  ipp_t* request = PrinterRequest(server, IPP_OP_GET_JOB_ATTRIBUTES, printer);
  ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", jobId);
  ipp_t* response = SendToPrinter(server, printer, request);
  info.state = ippGetInteger(ippFindAttribute(response, "job-state", IPP_TAG_ENUM), 0);
  if (const char* message = ippGetString(ippFindAttribute(response, "job-state-message", IPP_TAG_TEXT), 0, nullptr))
    info.message = message;
  ippDelete(response);
  return info;
}

std::vector<int> JobStates(const AppServer& server, const std::string& printer) {
  std::vector<int> states;
  ipp_t* request = PrinterRequest(server, IPP_OP_GET_JOBS, printer);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "all");
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "job-state");
  ipp_t* response = SendToPrinter(server, printer, request);
  for (ipp_attribute_t* attr = ippFindAttribute(response, "job-state", IPP_TAG_ENUM); attr;
       attr = ippFindNextAttribute(response, "job-state", IPP_TAG_ENUM))
    states.insert(states.begin(), ippGetInteger(attr, 0));  // newest first in the response
  ippDelete(response);
  return states;
}

// A listener that keeps only jobs, not the application's status requests.
std::unique_ptr<LoopbackListener> StatusIgnoringListener() {
  auto listener = std::make_unique<LoopbackListener>();
  listener->ignoreConnectionsOf(
      {ThermalStatusRequest(THERMAL_FAMILY_STANDARD), ThermalStatusRequest(THERMAL_FAMILY_TSPL)});
  return listener;
}

// A printer of the driver printing to a new StatusIgnoringListener.
std::unique_ptr<LoopbackListener> AddListenedPrinter(const AppServer& server, const std::string& name,
                                                     const std::string& driver) {
  std::unique_ptr<LoopbackListener> listener = StatusIgnoringListener();
  std::string output;
  EXPECT_TRUE(server.AddPrinter(name, driver, listener->port(), &output)) << output;
  return listener;
}

// The bytes of a listener's count-th connection, "" when it does not come.
std::string ReceivedJob(const AppServer& server, LoopbackListener& listener, size_t count, int seconds) {
  std::vector<std::string> data = listener.waitForConnections(count, seconds);
  EXPECT_GE(data.size(), count) << server.Log();
  return data.size() >= count ? data[count - 1] : std::string();
}

// A started server, or null.
AppServer* StartSuiteServer(const std::string& program) {
  if (findProgram("ipptool").empty()) return nullptr;
  auto server = std::make_unique<AppServer>(program);
  std::string error;
  if (!server->Start(&error)) {
    ADD_FAILURE() << error;
    return nullptr;
  }
  return server.release();
}

// Asks Get-Printer-Attributes for the one attribute.
std::vector<std::string> PrinterStateReasons(const AppServer& server, const std::string& printer) {
  std::vector<std::string> reasons;
  ipp_t* request = PrinterRequest(server, IPP_OP_GET_PRINTER_ATTRIBUTES, printer);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "printer-state-reasons");
  ipp_t* response = SendToPrinter(server, printer, request);
  if (ipp_attribute_t* attr = ippFindAttribute(response, "printer-state-reasons", IPP_TAG_KEYWORD))
    for (int i = 0; i < ippGetCount(attr); ++i) reasons.push_back(ippGetString(attr, i, nullptr));
  ippDelete(response);
  return reasons;
}

// Stops and deletes a suite's server, expecting a clean exit.
void StopSuiteServer(AppServer*& server) {
  if (server) {
    EXPECT_EQ(server->Stop(), 0) << server->Log();
  }
  delete server;
  server = nullptr;
}
