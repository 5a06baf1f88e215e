// Runs a helper program (cupstestppd, lp, lpadmin, ...) for the tests and
// captures what it prints.
#pragma once

#include <string>
#include <vector>

struct CommandResult {
  int exitStatus = -1;    // exit status, or -1 when killed or not started
  bool timedOut = false;  // killed after the time limit
  std::string output;     // standard output and standard error, interleaved
};

// Runs argv[0] (searched in PATH) with the arguments argv[1..], the current
// environment plus extraEnv ("NAME=value" entries, which win over inherited
// ones), and no standard input. Kills it after timeoutSeconds.
CommandResult runCommand(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv = {},
                         int timeoutSeconds = 60);

// Finds an executable by name in PATH and then in /usr/sbin and /sbin (where
// cupsd and lpadmin live but which a non-root PATH may lack); "" if absent.
std::string findProgram(const std::string& name);
