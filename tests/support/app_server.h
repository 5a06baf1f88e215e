// The printer application's server for end-to-end tests: a process of its
// own on the loopback address with its own port, state file, spool folder
// and domain socket, all in a temporary folder; the client subcommands that
// reach it; and the IPP requests the tests send to its printers.
#pragma once

#include <cups/cups.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "private_cupsd.h"
#include "run_command.h"

// Bounds for a loaded machine and a sanitizer build (where the server runs
// several times slower): generous, never unlimited.
constexpr int kAppServerSeconds = 60;  // the server starts accepting, or ends
constexpr int kAppClientSeconds = 60;  // a client subcommand or ipptool run

// The application's server with everything of its own in a temporary
// folder. Client subcommands find it through the domain socket in that
// folder (SNAP_COMMON for root, TMPDIR for other users).
class AppServer {
 public:
  // program: the application's executable.
  explicit AppServer(std::string program);
  ~AppServer();
  AppServer(const AppServer&) = delete;
  AppServer& operator=(const AppServer&) = delete;

  // Starts the server on a free loopback port, with extraEnv ("NAME=value")
  // added to its environment; false with the reason (and the server's log)
  // when it does not accept connections in time.
  bool Start(std::string* error, const std::vector<std::string>& extraEnv = {});

  // Stops the server as systemd does, with SIGTERM; kills it if it is still
  // running after kAppServerSeconds. Returns its exit status (-1 when it was
  // killed or ended by a signal).
  //
  // Not with the shutdown subcommand: PAPPL 1.3.1's subcommand keeps its
  // connection open until its process exits, and the server deletes its
  // system without waiting for the thread serving that connection, which
  // then logs through the freed system (a use-after-free inside PAPPL).
  // SIGTERM leaves no connection open. ShutdownSubcommandIsPrompt tests the
  // subcommand (outside AddressSanitizer builds).
  int Stop();
  int StopWithSubcommand();

  // Runs a client subcommand of the application against this server.
  CommandResult Client(const std::vector<std::string>& args) const;

  // Adds a printer of the driver printing to socket://127.0.0.1:listenerPort.
  bool AddPrinter(const std::string& name, const std::string& driver, int listenerPort, std::string* output) const;

  // PAPPL 1.3's domain socket: in SNAP_COMMON for root, in TMPDIR with the
  // user's id for other users.
  std::string SocketPath() const;
  std::string PrinterUri(const std::string& name) const;
  const std::string& root() const { return root_; }
  int port() const { return port_; }
  bool running();
  // The server's log file and its standard output and error.
  std::string Log() const;

 private:
  int StopWith(bool subcommand);
  std::vector<std::string> Environment() const;

  std::string program_;
  std::string root_;
  int port_ = 0;
  pid_t pid_ = -1;
};

// Sends one Print-Job with ipptool; attributes are ipptool ATTR lines of the
// job group. Returns ipptool's result (exit status 0 when the server
// answered with the expected status).
CommandResult SendJob(const AppServer& server, const std::string& printer, const std::string& file,
                      const std::string& format, const std::vector<std::string>& jobAttrs,
                      const std::string& expectStatus = "successful-ok");

// Runs ipptool on one test of the given text against uri.
CommandResult RunIppTest(const AppServer& server, const std::string& uri, const std::string& test);

// A request of the given operation about one of the server's printers.
ipp_t* PrinterRequest(const AppServer& server, ipp_op_t op, const std::string& printer);

// Sends a PrinterRequest and returns the response (null when the server
// cannot be reached); the request is consumed.
ipp_t* SendToPrinter(const AppServer& server, const std::string& printer, ipp_t* request);

// A job's state (0 when the server did not say) and its message.
struct JobInfo {
  int state = 0;
  std::string message;
};
// A job's state and message, from Get-Job-Attributes.
JobInfo GetJob(const AppServer& server, const std::string& printer, int jobId);

// The states of every job of a printer, oldest first.
std::vector<int> JobStates(const AppServer& server, const std::string& printer);

// A stand-in printer for the application's printers that drops the
// connections carrying only a status request (of either printer language),
// which the application sends to idle printers, and so keeps only jobs.
std::unique_ptr<LoopbackListener> StatusIgnoringListener();

// Adds a printer of the driver printing to a new StatusIgnoringListener; a
// test failure when the server does not add it.
std::unique_ptr<LoopbackListener> AddListenedPrinter(const AppServer& server, const std::string& name,
                                                     const std::string& driver);

// The bytes of a listener's count-th connection (one job each); "" and a
// test failure, with the server's log, when fewer arrive within seconds.
std::string ReceivedJob(const AppServer& server, LoopbackListener& listener, size_t count, int seconds);

// Stops the server a test suite shares, expecting exit status 0 (a test
// failure with its log otherwise), deletes it and clears the pointer.
void StopSuiteServer(AppServer*& server);

// Starts the server a test suite shares (the application at program); null
// without ipptool, which its tests need, and, after a test failure with the
// reason, when it does not start.
AppServer* StartSuiteServer(const std::string& program);

// A printer's printer-state-reasons keywords.
std::vector<std::string> PrinterStateReasons(const AppServer& server, const std::string& printer);
