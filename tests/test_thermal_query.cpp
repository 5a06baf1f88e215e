// The thermal-query command run as a process against a loopback listener.
#include "loopback_server.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

struct ToolResult {
  int status = -1;  // exit status, or -1 when it did not exit normally
  std::string out;
  std::string err;
};

// Reads a whole open file from its start and closes it.
std::string Slurp(int fd) {
  std::string text;
  char chunk[4096];
  ssize_t got = 0;
  off_t offset = 0;
  while ((got = pread(fd, chunk, sizeof chunk, offset)) > 0) {
    text.append(chunk, static_cast<size_t>(got));
    offset += got;
  }
  close(fd);
  return text;
}

// Opens an unlinked temporary file.
int TempFile() {
  char path[] = "/tmp/thermal-query-XXXXXX";
  int fd = mkstemp(path);
  // Once unlinked, the file lives only as long as its descriptor and goes away when Slurp closes
  // it; a mkstemp failure returns -1.
  if (fd >= 0) unlink(path);
  return fd;
}

// Runs thermal-query with the arguments and collects its output.
ToolResult RunQuery(const std::vector<std::string>& args) {
  // THERMAL_TOOLS_DIR is a string literal that the preprocessor joins to the tool name.
  const std::string tool = THERMAL_TOOLS_DIR "/thermal-query";
  std::vector<char*> argv;
  // posix_spawn takes non-const char pointers; the strings stay alive because tool and args
  // outlive the spawn.
  argv.push_back(const_cast<char*>(tool.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  ToolResult result;
  int out = TempFile();
  int err = TempFile();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplications happen only in the child, so the parent keeps out and err open to read the
  // output back afterwards.
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  posix_spawn_file_actions_adddup2(&actions, err, 2);
  pid_t pid = 0;
  // If the spawn fails, status stays -1 and the output files stay empty.
  if (posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    // Death by a signal maps to -1, apart from the exit codes 0 to 4 that the tests expect.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  // The files are read only after waitpid, so the child has finished writing them.
  result.out = Slurp(out);
  result.err = Slurp(err);
  return result;
}

// "127.0.0.1:<port>".
std::string Loopback(uint16_t port) { return "127.0.0.1:" + std::to_string(port); }

TEST(ThermalQuery, PrintsTheVersionAndStopsReadingOnceItHasIt) {
  ServerScript script;
  script.requestBytes = 4;
  // The version sits in a JSON object between text lines, next to a nested object, and further
  // text follows it.
  script.reply = "READY\r\n{\"model\":{\"name\":\"TP80\"},\"ver\":\"V1.2\"}\r\nmore text";
  LoopbackServer server(script);

  // The printer keeps the connection open; a long time-out shows that the
  // command does not wait for it once the version is in.
  ToolResult result = RunQuery({"--send", "1F 1b:7E00", "--timeout", "30", Loopback(server.Port())});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "V1.2\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(server.Request(), std::string("\x1f\x1b\x7e\x00", 4));
  EXPECT_TRUE(server.ClientClosed());
}

TEST(ThermalQuery, RawPrintsTheReplyAsReceived) {
  ServerScript script;
  // The explicit length 14 keeps the zero byte; raw mode must write every byte unchanged,
  // including the non-text ones.
  script.reply = std::string("\x1b\x00{\"ver\":12}\xff", 14);
  script.holdOpen = false;
  LoopbackServer server(script);

  ToolResult result = RunQuery({"-r", "-t", "1", Loopback(server.Port())});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, script.reply);
}

TEST(ThermalQuery, ReplyWithoutVersion) {
  // A numeric version, an unclosed object and a reply without JSON must each end with status 1.
  const char* replies[] = {"{\"ver\":12}", "{\"ver\":\"V1.2\"", "no json here"};
  for (const char* reply : replies) {
    SCOPED_TRACE(reply);
    ServerScript script;
    script.reply = reply;
    LoopbackServer server(script);
    // The listener stays silent after the reply: the time-out ends it.
    ToolResult result = RunQuery({"-t", "1", Loopback(server.Port())});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("thermal-query: no firmware version in the reply"), std::string::npos) << result.err;
  }
}

TEST(ThermalQuery, SilentPrinterTimesOut) {
  ServerScript silent;
  LoopbackServer server(silent);
  ToolResult result = RunQuery({"-t", "1", Loopback(server.Port())});
  // The statuses seen in these tests: 0 success, 1 no version, 2 bad usage, 3 cannot connect, 4 no
  // reply.
  EXPECT_EQ(result.status, 4);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "thermal-query: no reply from 127.0.0.1:" + std::to_string(server.Port()) + " within 1 s\n");
}

TEST(ThermalQuery, CannotConnect) {
  uint16_t port = ClosedLoopbackPort();
  ToolResult refused = RunQuery({"-t", "1", Loopback(port)});
  EXPECT_EQ(refused.status, 3);
  EXPECT_EQ(refused.err,
            "connect() failed: Connection refused\nthermal-query: cannot connect to " + Loopback(port) + "\n");

  // A host name is not resolved: it fails address parsing and gets status 3, the same as a refused
  // connection.
  ToolResult invalid = RunQuery({"printer.local:9100"});
  EXPECT_EQ(invalid.status, 3);
  EXPECT_EQ(invalid.err,
            "inet_pton() failed: Invalid argument\n"
            "thermal-query: cannot connect to printer.local:9100\n");
}

TEST(ThermalQuery, UsageAndBadArguments) {
  ToolResult help = RunQuery({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: thermal-query [options] ADDRESS[:PORT]\n", 0), 0u);

  // Each list fails as usage: no address, a non-hex digit, an odd digit count, digits split by a
  // space, a negative or trailing-junk time-out, port 0 or 70000, two addresses, an unknown
  // option, or an option missing its value.
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"-s", "1g", "127.0.0.1"},
      {"-s", "123", "127.0.0.1"},
      {"-s", "1 2", "127.0.0.1"},
      {"-t", "-1", "127.0.0.1"},
      {"-t", "5x", "127.0.0.1"},
      {"127.0.0.1:0"},
      {"127.0.0.1:70000"},
      {"127.0.0.1", "10.0.0.1"},
      {"--bogus", "127.0.0.1"},
      {"127.0.0.1", "-s"},
  };
  for (const std::vector<std::string>& args : bad) {
    ToolResult result = RunQuery(args);
    // The first argument is printed to show which case failed.
    EXPECT_EQ(result.status, 2) << (args.empty() ? "" : args[0]);
    EXPECT_NE(result.err.find("Try 'thermal-query --help'."), std::string::npos);
    EXPECT_EQ(result.out, "");
  }
}

}  // namespace
