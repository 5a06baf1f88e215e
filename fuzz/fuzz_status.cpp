// Fuzz target: the printer's status replies on the back channel.
//
// Input: the bytes the printer sends, in pieces of at most one back-channel
// read; the filter reads the channel once after every page, so each piece is
// one read and one report.
#include <cups/cups.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "status.h"

namespace {

// Largest reply one status read takes.
constexpr size_t kPieceSize = 1023;

// Write end of the pipe that stands in for the back channel.
int g_printer = -1;

}  // namespace

// Puts a pipe on the back-channel descriptor before anything else in the
// process can take that number.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  int ends[2];
  if (pipe(ends) != 0) abort();
  if (ends[0] != CUPS_BC_FD) {
    if (dup2(ends[0], CUPS_BC_FD) != CUPS_BC_FD) abort();
    close(ends[0]);
  }
  // Never blocks: a reply the status read left in the pipe fails the next write.
  g_printer = ends[1];
  if (fcntl(g_printer, F_SETFL, O_NONBLOCK) != 0) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  while (size > 0) {
    const size_t piece = size < kPieceSize ? size : kPieceSize;
    // A pipe takes a write of this size whole, and the status read takes it whole.
    if (write(g_printer, data, piece) != static_cast<ssize_t>(piece)) abort();
    GetStatus(0);
    data += piece;
    size -= piece;
  }
  return 0;
}
