// Runs the real filter executable with its standard streams on pipes.
#include "filter_process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

extern char** environ;

namespace thermaltest {

namespace {

// Variables the child never inherits from the test's own environment.
const char* const kClearedVariables[] = {"PPD", "APPLE_LANGUAGE", "LANG", "LC_ALL", "LC_MESSAGES"};

// Builds the child's environment: ours, less the cleared variables, with the changes applied.
std::vector<std::string> ChildEnvironment(const EnvChanges& changes) {
  std::map<std::string, std::optional<std::string>> variables;
  for (char** entry = environ; *entry; ++entry) {
    std::string text = *entry;
    size_t equals = text.find('=');
    if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const char* name : kClearedVariables) variables.erase(name);
  // The filter reads catalogs only from its installed folder and this
  // override: the tests point it at the source tree's.
  variables["RASTERTOTHERMAL_LOCALE_DIR"] = std::string(THERMAL_SOURCE_DIR) + "/locale";
  for (const auto& change : changes) variables[change.first] = change.second;
  std::vector<std::string> result;
  for (const auto& variable : variables) {
    if (variable.second) result.push_back(variable.first + "=" + *variable.second);
  }
  return result;
}

// Milliseconds left until deadline, at least 0.
int MillisecondsLeft(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Reads what is available from fd into text; false at end of file or error.
bool Drain(int fd, std::string& text) {
  char buffer[65536];
  for (;;) {
    ssize_t length = read(fd, buffer, sizeof(buffer));
    if (length > 0) {
      text.append(buffer, static_cast<size_t>(length));
      continue;
    }
    if (length < 0 && (errno == EINTR)) continue;
    return length < 0 && errno == EAGAIN;
  }
}

}  // namespace

// Forks and execs the program with pipes on its standard streams.
FilterProcess::FilterProcess(const std::vector<std::string>& args, const EnvChanges& env, const std::string& program) {
  int inPipe[2], outPipe[2], errPipe[2];
  if (pipe2(inPipe, O_CLOEXEC) != 0 || pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe2 failed";
    return;
  }
  std::vector<std::string> argStrings{program};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<std::string> envStrings = ChildEnvironment(env);
  std::vector<char*> argv, envp;
  for (std::string& arg : argStrings) argv.push_back(arg.data());
  argv.push_back(nullptr);
  for (std::string& variable : envStrings) envp.push_back(variable.data());
  envp.push_back(nullptr);

  pid_ = fork();
  if (pid_ == 0) {
    dup2(inPipe[0], 0);
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    signal(SIGPIPE, SIG_DFL);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  in_ = inPipe[1];
  outFd_ = outPipe[0];
  errFd_ = errPipe[0];
  fcntl(in_, F_SETFL, O_NONBLOCK);
  fcntl(outFd_, F_SETFL, O_NONBLOCK);
  fcntl(errFd_, F_SETFL, O_NONBLOCK);
  // A filter that stops reading must not kill the test with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  if (pid_ < 0) ADD_FAILURE() << "fork failed: " << std::strerror(errno);
}

// Kills and reaps a process the test did not finish.
FilterProcess::~FilterProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  for (int fd : {in_, outFd_, errFd_}) {
    if (fd >= 0) close(fd);
  }
}

// Moves input in and output out until the wanted output arrived, the input
// is written, or output ended; false on time-out.
bool FilterProcess::Pump(const std::string* input, size_t* written, size_t wantOut, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    bool inputDone = !input || *written >= input->size() || in_ < 0;
    // Waiting for the end (no output limit) drains standard error to its end
    // too: it may still hold lines when standard output has closed.
    const bool toEnd = wantOut == static_cast<size_t>(-1);
    bool outputDone = wantOut == 0 || result_.out.size() >= wantOut || (outFd_ < 0 && (!toEnd || errFd_ < 0));
    if (input ? inputDone : outputDone) return true;
    pollfd fds[3];
    int count = 0;
    if (outFd_ >= 0) fds[count++] = {outFd_, POLLIN, 0};
    if (errFd_ >= 0) fds[count++] = {errFd_, POLLIN, 0};
    if (!inputDone) fds[count++] = {in_, POLLOUT, 0};
    if (count == 0) return true;
    int left = MillisecondsLeft(deadline);
    if (poll(fds, count, left) < 0 && errno != EINTR) return false;
    for (int i = 0; i < count; ++i) {
      if (!fds[i].revents) continue;
      if (fds[i].fd == outFd_ && !Drain(outFd_, result_.out)) {
        close(outFd_);
        outFd_ = -1;
      } else if (fds[i].fd == errFd_ && !Drain(errFd_, result_.err)) {
        close(errFd_);
        errFd_ = -1;
      } else if (fds[i].fd == in_) {
        ssize_t length = write(in_, input->data() + *written, input->size() - *written);
        if (length > 0)
          *written += static_cast<size_t>(length);
        else if (length < 0 && errno != EAGAIN && errno != EINTR)
          CloseInput();  // the filter stopped reading
      }
    }
    if (left == 0) return false;
  }
}

// Writes all bytes to standard input.
bool FilterProcess::WriteInput(const std::string& bytes, int timeoutMs) {
  size_t written = 0;
  if (in_ < 0) return false;
  return Pump(&bytes, &written, 0, timeoutMs) && written == bytes.size();
}

// Closes standard input: end of the raster stream.
void FilterProcess::CloseInput() {
  if (in_ >= 0) close(in_);
  in_ = -1;
}

// Collects standard output until it holds at least bytes bytes.
bool FilterProcess::WaitForOutput(size_t bytes, int timeoutMs) {
  Pump(nullptr, nullptr, bytes, timeoutMs);
  return result_.out.size() >= bytes;
}

// True while standard output is open, i.e. the filter has not ended.
bool FilterProcess::Running(int pollMs) {
  Pump(nullptr, nullptr, static_cast<size_t>(-1), pollMs);
  return outFd_ >= 0;
}

// Sends a signal to the filter.
void FilterProcess::Signal(int signal) {
  if (pid_ > 0) kill(pid_, signal);
}

// Collects the remaining output and the exit status.
FilterResult FilterProcess::Finish(int timeoutMs) {
  CloseInput();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while ((outFd_ >= 0 || errFd_ >= 0) && MillisecondsLeft(deadline) > 0)
    Pump(nullptr, nullptr, static_cast<size_t>(-1), MillisecondsLeft(deadline));
  if (outFd_ >= 0 || errFd_ >= 0) {
    ADD_FAILURE() << "filter did not end within " << timeoutMs << " ms; killed";
    kill(pid_, SIGKILL);
  }
  int status = 0;
  if (pid_ > 0 && waitpid(pid_, &status, 0) == pid_) {
    if (WIFEXITED(status)) result_.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result_.termSignal = WTERMSIG(status);
  }
  pid_ = -1;
  if (result_.err.find("Sanitizer") != std::string::npos || result_.err.find("runtime error:") != std::string::npos)
    ADD_FAILURE() << "sanitizer report from the filter:\n" << result_.err;
  return result_;
}

// Runs the filter on input and returns everything it did.
FilterResult RunFilter(const std::vector<std::string>& args, const std::string& input, const EnvChanges& env) {
  FilterProcess process(args, env);
  if (!process.started()) return {};
  process.WriteInput(input);
  return process.Finish();
}

// job 42, user "tester", title "test job", copies 1, the options, the file if any.
std::vector<std::string> FilterArgs(const std::string& options, const std::string& file) {
  std::vector<std::string> args{"42", "tester", "test job", "1", options};
  if (!file.empty()) args.push_back(file);
  return args;
}

// Path under tests/data.
std::string TestDataPath(const std::string& name) { return std::string(THERMAL_SOURCE_DIR) + "/tests/data/" + name; }

// The process id keeps suites that run at the same time apart.
std::string TempPath(const std::string& name) {
  return ::testing::TempDir() + "thermal_" + std::to_string(getpid()) + "_" + name;
}

// INFO names the page for the user; PAGE counts it and its copies for the
// print system's accounting.
std::string PageProgress(int page, int copies) {
  return "INFO: Printing page " + std::to_string(page) + "\nPAGE: " + std::to_string(page) + " " +
         std::to_string(copies) + "\n";
}

}  // namespace thermaltest
