// Back-channel status: the printer's lines fed through a real pipe on the
// descriptor CUPS uses for the back channel, and the STATE/ATTR lines read
// back from standard error.
#include "status.h"
#include "back_channel.h"
#include "capture.h"

#include <gtest/gtest.h>

#include <cups/cups.h>

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using thermaltest::StderrCapture;

namespace {

using thermaltest::kLowLines;
using thermaltest::kOkLines;
using thermaltest::kOutLines;

// ATTR line for four levels.
std::string Attr(int c, int m, int y, int k) {
  return "ATTR: marker-colors=#00ffff,#ff00ff,#ffff00,#000000 marker-levels=" + std::to_string(c) + "," +
         std::to_string(m) + "," + std::to_string(y) + "," + std::to_string(k) +
         " marker-names=Cyan,Magenta,Yellow,Black marker-types=ink,ink,ink,ink\n";
}

// STATE line adding (+) or removing (-) a colour error state.
std::string ColourState(char sign, const char* colour) {
  return std::string("STATE: ") + sign + "org.rastertothermal-" + colour + "-error\n";
}

// Runs fn in a child process and returns its exit status (or -1 when it did
// not exit normally, e.g. killed by the alarm that guards against hangs).
template <typename Fn>
int RunInChild(Fn fn) {
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    alarm(10);
    _exit(fn());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Puts the read end of a pipe on the back-channel descriptor for each test.
class BackChannel : public ::testing::Test {
 protected:
  // A read that blocks on the empty channel ends the suite here.
  void SetUp() override { alarm(20); }
  void TearDown() override { alarm(0); }

  // Sends text as the printer would.
  void Send(const std::string& text) { channel_.Send(text); }

  // Sends text, polls once and returns the result; stderr goes to *messages.
  int Poll(const std::string& text, std::string* messages, double timeout = 0) {
    if (!text.empty()) Send(text);
    StderrCapture capture;
    int result = GetStatus(timeout);
    *messages = capture.Finish();
    return result;
  }

  thermaltest::BackChannelPipe channel_;
};

struct StatusCase {
  const char* reply;
  int result;
  std::string messages;
};

TEST_F(BackChannel, PaperLinesAndUnknownLines) {
  const StatusCase cases[] = {
      {"OK", 1, kOkLines},
      {"OK\n", 1, kOkLines},
      {"OP\n", 1, kOutLines},
      {"LP\n", 1, kLowLines},
      {"LP\nOK\nOP\n", 1, kLowLines + kOkLines + kOutLines},
      // An empty line between two newlines is not a status.
      {"OK\n\nLP", 0, kOkLines + "DEBUG: Unknown status \"\"!\n"},
      {"XY", 0, "DEBUG: Unknown status \"XY\"!\n"},
      {"OKAY\n", 0, "DEBUG: Unknown status \"OKAY\"!\n"},
      {"ok\n", 0, "DEBUG: Unknown status \"ok\"!\n"},
      // Lines after an unknown one are left alone.
      {"XY\nOP\n", 0, "DEBUG: Unknown status \"XY\"!\n"},
      {"\n", 0, "DEBUG: Unknown status \"\"!\n"},
      // "IL" without four levels stops quietly.
      {"IL", 0, ""},
      {"IL1,2,3\n", 0, ""},
      {"IL1,2,,4\n", 0, ""},
      {"ILx\n", 0, ""},
      {"OK\nIL1;2;3;4\nLP\n", 0, kOkLines},
  };
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.reply);
    std::string messages;
    EXPECT_EQ(Poll(c.reply, &messages), c.result);
    EXPECT_EQ(messages, c.messages);
  }
  int levels[4];
  GetReportedLevels(levels);
  EXPECT_EQ(levels[0], -1) << "a malformed IL line must not change the levels";
}

// The levels are process-wide, so this one test walks the whole sequence.
TEST_F(BackChannel, InkLevelsReportChangesAndColourErrors) {
  int levels[4];
  GetReportedLevels(levels);
  ASSERT_EQ(levels[0], -1) << "levels were already reported in this process";

  std::string messages;
  // First report: levels from -1 (below 5) to 5 or more remove the error.
  EXPECT_EQ(Poll("IL50,40,3,90\n", &messages), 1);
  EXPECT_EQ(messages,
            Attr(50, 40, 3, 90) + ColourState('-', "cyan") + ColourState('-', "magenta") + ColourState('-', "black"));

  EXPECT_EQ(Poll("IL50,40,3,90\n", &messages), 1);
  EXPECT_EQ(messages, "");

  EXPECT_EQ(Poll("IL50,40,10,2\n", &messages), 1);
  EXPECT_EQ(messages, Attr(50, 40, 10, 2) + ColourState('-', "yellow") + ColourState('+', "black"));

  // The boundary: 4 is empty, 5 is not; a malformed report changes nothing.
  EXPECT_EQ(Poll("OK\nIL4,40,10,5\n", &messages), 1);
  EXPECT_EQ(messages, kOkLines + Attr(4, 40, 10, 5) + ColourState('+', "cyan") + ColourState('-', "black"));
  EXPECT_EQ(Poll("IL9,9,9\n", &messages), 0);
  EXPECT_EQ(Poll("IL4,40,10,5", &messages), 1);
  EXPECT_EQ(messages, "");

  // Levels beyond the int range are clamped instead of overflowing.
  EXPECT_EQ(Poll("IL99999999999,-99999999999,0,100\n", &messages), 1);
  EXPECT_EQ(messages, Attr(2147483647, -2147483647 - 1, 0, 100) + ColourState('-', "cyan") +
                          ColourState('+', "magenta") + ColourState('+', "yellow"));
  GetReportedLevels(levels);
  EXPECT_EQ(levels[1], -2147483647 - 1);
  EXPECT_EQ(levels[3], 100);
}

TEST_F(BackChannel, NothingToReadDependsOnTimeout) {
  std::string messages;
  EXPECT_EQ(Poll("", &messages, 0), 1);
  EXPECT_EQ(messages, "");
  EXPECT_EQ(Poll("", &messages, 0.2), 0);
  EXPECT_EQ(messages, "");
  // A reply that arrives is read with either kind of time-out.
  EXPECT_EQ(Poll("OK\n", &messages, 0.2), 1);
  EXPECT_EQ(messages, kOkLines);
}

TEST_F(BackChannel, LongRepliesAreReadInBoundedPieces) {
  std::string messages;
  // No newline at all: the line is the 1023 bytes of one read.
  EXPECT_EQ(Poll(std::string(3000, 'X'), &messages), 0);
  EXPECT_EQ(messages, "DEBUG: Unknown status \"" + std::string(1023, 'X') + "\"!\n");
  // Drain the rest so the next reply starts clean.
  EXPECT_EQ(Poll("", &messages), 0);
  EXPECT_EQ(Poll("", &messages), 0);

  // 400 "OK" lines (1200 bytes) come in two reads of 341 and 59 lines.
  std::string many;
  for (int i = 0; i < 400; i++) many += "OK\n";
  EXPECT_EQ(Poll(many, &messages), 1);
  EXPECT_EQ(messages.size(), 341 * kOkLines.size());
  EXPECT_EQ(Poll("", &messages), 1);
  EXPECT_EQ(messages.size(), 59 * kOkLines.size());
}

TEST_F(BackChannel, TerminatorInsideReplyEndsTheText) {
  std::string messages;
  EXPECT_EQ(Poll(std::string("OK\n\0garbage", 11), &messages), 1);
  EXPECT_EQ(messages, kOkLines);
}

TEST(BackChannelMissing, ClosedDescriptorNeitherHangsNorReports) {
  int status = RunInChild([] {
    close(CUPS_BC_FD);
    StderrCapture capture;
    int polled = GetStatus(0);
    int waited = GetStatus(0.2);
    bool quiet = capture.Finish().empty();
    return quiet ? polled * 10 + waited : 99;
  });
  EXPECT_EQ(status, 10);
}

TEST(BackChannelMissing, LeakedCopyOfInputIsNotRead) {
  // A descriptor 3 left over as a copy of standard input must not eat the
  // input's data.
  int status = RunInChild([] {
    int ends[2];
    if (pipe(ends) != 0 || dup2(ends[0], 0) < 0 || dup2(ends[0], CUPS_BC_FD) < 0) return 90;
    if (write(ends[1], "OK\n", 3) != 3) return 91;
    StderrCapture capture;
    int polled = GetStatus(0);
    if (!capture.Finish().empty()) return 92;
    char left[4] = {};
    return polled == 1 && read(0, left, 3) == 3 && std::string(left) == "OK\n" ? 0 : 93;
  });
  EXPECT_EQ(status, 0);
}

TEST(BackChannelMissing, PositiveTimeoutFlushesPrinterDataFirst) {
  int status = RunInChild([] {
    char path[] = "/tmp/thermal-stdout-XXXXXX";
    int file = mkstemp(path);
    if (file < 0) return 90;
    unlink(path);
    dup2(file, 1);
    setvbuf(stdout, nullptr, _IOFBF, 4096);
    fputs("DATA", stdout);
    struct stat before;
    fstat(file, &before);
    GetStatus(0.1);
    struct stat after;
    fstat(file, &after);
    return before.st_size == 0 && after.st_size == 4 ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
}

}  // namespace
