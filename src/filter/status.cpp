// Printer status from the CUPS back channel.
//
// The printer answers with short lines: "OK", "OP" (paper out), "LP" (paper
// low) and "IL" with four ink levels. Each becomes the printer-state reasons
// or marker attributes the print system understands, written to stderr.
#include "status.h"

#include <cups/cups.h>
#include <cups/sidechannel.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "command_family.h"

namespace {

// Level below which a colour counts as empty.
constexpr int kEmptyLevel = 5;

// One more than the largest back-channel read, for the terminator.
constexpr size_t kReplySize = 1024;

const char* const kColourWords[4] = {"cyan", "magenta", "yellow", "black"};

// Last levels sent to the print system, kept across calls for the process.
int g_reportedLevels[4] = {-1, -1, -1, -1};

// Tells whether two descriptors refer to the same open file.
bool SameFile(int a, int b) {
  struct stat sa;
  struct stat sb;
  if (fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Tells whether the back-channel descriptor is there to be read. The CUPS
// read loops for ever on a closed descriptor, and a descriptor that is only
// a leaked copy of a standard stream must not have its data taken away.
bool BackChannelUsable() {
  if (fcntl(CUPS_BC_FD, F_GETFD) < 0) return false;
  for (int fd = 0; fd <= 2; fd++)
    if (SameFile(CUPS_BC_FD, fd)) return false;
  return true;
}

// Waits up to timeout seconds (for ever when negative) until the back
// channel has data or has reached its end. The CUPS read would block in
// read() on an empty channel whatever its time-out, so the waiting is done
// here and the CUPS read only runs once it cannot block.
bool BackChannelReady(double timeout) {
  int waitMs = 0;
  if (timeout < 0)
    waitMs = -1;
  else if (timeout > 0)
    waitMs = timeout >= INT_MAX / 1000.0 ? INT_MAX : static_cast<int>(ceil(timeout * 1000.0));
  struct pollfd channel = {};
  channel.fd = CUPS_BC_FD;
  channel.events = POLLIN;
  if (poll(&channel, 1, waitMs) <= 0) return false;
  return (channel.revents & (POLLIN | POLLHUP)) != 0 && (channel.revents & POLLNVAL) == 0;
}

// Parses "IL" followed by four comma-separated decimal levels; false unless
// all four are there. Levels beyond the int range are clamped.
bool ParseLevels(const char* line, int levels[4]) {
  if (strncmp(line, "IL", 2) != 0) return false;
  const char* p = line + 2;
  for (int i = 0; i < 4; i++) {
    if (i > 0) {
      if (*p != ',') return false;
      p++;
    }
    char* end = nullptr;
    long value = strtol(p, &end, 10);
    if (end == p) return false;
    if (value > INT_MAX) value = INT_MAX;
    if (value < INT_MIN) value = INT_MIN;
    levels[i] = static_cast<int>(value);
    p = end;
  }
  return true;
}

// Reports changed supply levels and the colour error states they set or clear.
void ReportLevels(const int levels[4]) {
  if (memcmp(levels, g_reportedLevels, sizeof g_reportedLevels) == 0) return;
  fprintf(stderr,
          "ATTR: marker-colors=#00ffff,#ff00ff,#ffff00,#000000 "
          "marker-levels=%d,%d,%d,%d marker-names=Cyan,Magenta,Yellow,Black "
          "marker-types=ink,ink,ink,ink\n",
          levels[0], levels[1], levels[2], levels[3]);
  for (int i = 0; i < 4; i++) {
    bool empty = levels[i] < kEmptyLevel;
    bool wasEmpty = g_reportedLevels[i] < kEmptyLevel;
    if (empty && !wasEmpty)
      fprintf(stderr, "STATE: +" THERMAL_STATE_REASON_PREFIX "-%s-error\n", kColourWords[i]);
    else if (!empty && wasEmpty)
      fprintf(stderr, "STATE: -" THERMAL_STATE_REASON_PREFIX "-%s-error\n", kColourWords[i]);
  }
  memcpy(g_reportedLevels, levels, sizeof g_reportedLevels);
}

// Handles one status line; false when the line is not understood.
bool HandleLine(const char* line) {
  unsigned status = 0;
  if (ThermalStatusWord(line, &status)) {
    // The reason that no longer holds is cleared before the one that does is set.
    const bool empty = (status & kThermalStatusMediaEmpty) != 0;
    const bool low = (status & kThermalStatusMediaLow) != 0;
    if (!empty) fputs("STATE: -media-empty-warning\n", stderr);
    if (!low) fputs("STATE: -media-low-report\n", stderr);
    if (empty) fputs("STATE: +media-empty-warning\n", stderr);
    if (low) fputs("STATE: +media-low-report\n", stderr);
    return true;
  }
  if (strncmp(line, "IL", 2) == 0) {
    int levels[4];
    if (!ParseLevels(line, levels)) return false;
    ReportLevels(levels);
    return true;
  }
  fprintf(stderr, "DEBUG: Unknown status \"%s\"!\n", line);
  return false;
}

}  // namespace

// Reads the printer's status lines from the back channel and reports them.
int GetStatus(double timeout) {
  if (timeout > 0) fflush(stdout);

  char reply[kReplySize];
  ssize_t length = -1;
  if (BackChannelUsable() && BackChannelReady(timeout)) length = cupsBackChannelRead(reply, sizeof reply - 1, timeout);
  if (length <= 0) return timeout == 0 ? 1 : 0;
  reply[length] = '\0';

  // Lines are cut in place; the text ends at the first terminator, also when
  // the printer sent one inside the reply.
  char* line = reply;
  while (*line != '\0') {
    char* newline = strchr(line, '\n');
    if (newline != nullptr) *newline = '\0';
    if (!HandleLine(line)) return 0;
    if (newline == nullptr) break;
    line = newline + 1;
  }
  return 1;
}

// Copies the last reported supply levels.
void GetReportedLevels(int levels[4]) {
  if (levels == nullptr) return;
  memcpy(levels, g_reportedLevels, sizeof g_reportedLevels);
}
