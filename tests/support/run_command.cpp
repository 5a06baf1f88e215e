/*
 * Runs a helper program in a forked child and collects what it writes to standard output and
 * standard error through one pipe, until that pipe ends or a deadline passes. mergedEnvironment
 * and pointerArray build the argument and environment arrays before the fork, so the child only
 * redirects descriptors and execs.
 */
#include "run_command.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>

extern char** environ;

namespace {

// Builds the child's environment: inherited entries not overridden, then the extras.
std::vector<std::string> mergedEnvironment(const std::vector<std::string>& extraEnv) {
  std::vector<std::string> merged;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string text(*entry);
    // The name keeps its '=' so that an extra "PATH=..." overrides PATH but not PATHEXT.
    std::string name = text.substr(0, text.find('=') + 1);
    bool overridden = false;
    for (const auto& extra : extraEnv) overridden = overridden || extra.compare(0, name.size(), name) == 0;
    if (!overridden) merged.push_back(text);
  }
  merged.insert(merged.end(), extraEnv.begin(), extraEnv.end());
  return merged;
}

// Turns strings into the null-terminated pointer array exec wants.
std::vector<char*> pointerArray(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  // The pointers point into the strings, which must stay alive and unchanged until exec.
  for (auto& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

CommandResult runCommand(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
                         int timeoutSeconds) {
  CommandResult result;
  if (argv.empty()) return result;
  // A copy, since pointerArray needs writable strings.
  std::vector<std::string> args = argv;
  std::vector<std::string> env = mergedEnvironment(extraEnv);
  std::vector<char*> argp = pointerArray(args);
  std::vector<char*> envp = pointerArray(env);

  int fds[2];
  // O_CLOEXEC closes the pipe's own descriptors at exec; the copies dup2 makes on 1 and 2 stay
  // open.
  if (pipe2(fds, O_CLOEXEC) != 0) return result;
  pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return result;
  }
  if (pid == 0) {
    int nullfd = open("/dev/null", O_RDONLY);
    dup2(nullfd, 0);
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    execvpe(argp[0], argp.data(), envp.data());
    // Reached only when exec fails.
    _exit(127);
  }
  // Without this the parent's write end would keep the pipe open, and read would never see end of
  // file.
  close(fds[1]);

  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  char buffer[4096];
  for (;;) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      result.timedOut = true;
      kill(pid, SIGKILL);
      break;
    }
    pollfd pfd{fds[0], POLLIN, 0};
    // A timeout or interrupted poll goes round again to check the deadline.
    if (poll(&pfd, 1, static_cast<int>(left)) <= 0) continue;
    ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    result.output.append(buffer, static_cast<size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A killed or signalled child leaves exitStatus at -1.
  if (!result.timedOut && WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  return result;
}

std::string findProgram(const std::string& name) {
  const char* path = getenv("PATH");
  // Empty PATH entries are skipped below.
  std::stringstream dirs(std::string(path ? path : "") + ":/usr/sbin:/sbin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (dir.empty()) continue;
    std::string candidate = dir + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}
