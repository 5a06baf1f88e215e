// Runs the real filter executable as the print system would, with its
// standard input, output and error on pipes.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace thermaltest {

// Environment changes for the child: a value sets the variable, nullopt
// removes it. The child starts from this process's environment without PPD,
// APPLE_LANGUAGE, LANG, LC_ALL and LC_MESSAGES, so results do not depend on
// the shell the tests run from, and with RASTERTOTHERMAL_LOCALE_DIR naming
// the source tree's catalogs.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

// What the filter wrote and how it ended.
struct FilterResult {
  std::string out;      // standard output: the printer data
  std::string err;      // standard error: messages to the print system
  int exitStatus = -1;  // exit status, or -1 when killed by a signal
  int termSignal = 0;   // signal that ended the process, else 0
};

// A started filter process. Every wait has a time-out; on time-out the
// process is killed and the test fails.
class FilterProcess {
 public:
  // Starts program (the filter by default) with argv[1..] = args.
  FilterProcess(const std::vector<std::string>& args, const EnvChanges& env = {},
                const std::string& program = RASTERTOTHERMAL_PATH);
  ~FilterProcess();
  FilterProcess(const FilterProcess&) = delete;
  FilterProcess& operator=(const FilterProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // Writes bytes to the filter's standard input while collecting its output.
  bool WriteInput(const std::string& bytes, int timeoutMs = 20000);
  void CloseInput();
  // Collects output until standard output holds at least `bytes` bytes.
  bool WaitForOutput(size_t bytes, int timeoutMs = 20000);
  // True while the process has not ended (standard output still open).
  bool Running(int pollMs = 0);
  void Signal(int signal);
  // Closes standard input, collects all output and reaps the process.
  FilterResult Finish(int timeoutMs = 60000);

  const std::string& out() const { return result_.out; }
  const std::string& err() const { return result_.err; }

 private:
  bool Pump(const std::string* input, size_t* written, size_t wantOut, int timeoutMs);
  pid_t pid_ = -1;
  int in_ = -1;
  int outFd_ = -1;
  int errFd_ = -1;
  FilterResult result_;
};

// Runs the filter to the end on the given standard input.
FilterResult RunFilter(const std::vector<std::string>& args, const std::string& input, const EnvChanges& env = {});

// The standard filter arguments job user title copies options [file].
std::vector<std::string> FilterArgs(const std::string& options = "", const std::string& file = "");

// Path of a file under tests/data of the source tree.
std::string TestDataPath(const std::string& name);

// A file path in the test's temporary folder, unique to this process.
std::string TempPath(const std::string& name);

// The progress and accounting lines the filter writes for one converted page.
std::string PageProgress(int page, int copies = 1);

}  // namespace thermaltest
