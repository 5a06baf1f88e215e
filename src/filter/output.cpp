/*
 * The filter's output channel, and the framing steps written to it.
 */
#include "output.h"

#include <errno.h>
#include <stdio.h>

#include "command_family.h"
#include "thermal_core.h"

namespace {

// MyWrite as a sink callback: 0, or why the bytes did not all go out.
int WriteToStdout(void*, const void* data, size_t length) {
  errno = 0;
  if (MyWrite(data, length) == 0) return 0;
  return errno != 0 ? errno : -1;
}

}  // namespace

// Writes bytes to standard output and flushes at once; returns the flush
// result, or EOF when not every byte could be written.
int MyWrite(const void* data, size_t length) {
  const bool written = !data || length == 0 || fwrite(data, 1, length, stdout) == length;
  const int flushed = fflush(stdout);
  return written ? flushed : EOF;
}

// Discards the text: the filter keeps no debug dump.
void MyWriteDebug(const char* format, ...) { (void)format; }

// The sink of the filter: standard output.
ThermalSink ThermalStdoutSink(void) { return ThermalSink{WriteToStdout, nullptr, 0}; }

// Feeds the paper by dots rows, at most 255 per command.
void FeedPaperDot(int dots) {
  ThermalSink sink = ThermalStdoutSink();
  ThermalWriteFeed(&sink, dots);
}

// Feeds the paper by millimetres at 8 rows per millimetre.
void FeedPaper(int millimetres) {
  ThermalSink sink = ThermalStdoutSink();
  ThermalWriteFeed(&sink, millimetres * 8LL);
}

// Document start of the settings' family.
void StartFileDo(OEMDEV* settings) {
  if (!settings) return;
  ThermalSink sink = ThermalStdoutSink();
  ThermalStartJob(*settings, &sink);
}

// Page start of the settings' family. The job and header are not consulted.
int StartPage(ppd_file_t*, StJobInfo*, cups_page_header2_t*, OEMDEV* settings) {
  if (!settings) return 1;
  ThermalSink sink = ThermalStdoutSink();
  ThermalStartPage(*settings, &sink);
  return 1;
}

// Page end of the settings' family.
int EndPage(ppd_file_t*, StJobInfo*, cups_page_header2_t*, OEMDEV* settings) {
  if (!settings) return 1;
  ThermalSink sink = ThermalStdoutSink();
  ThermalEndPage(*settings, &sink);
  return 1;
}

// Document end of the settings' family.
void EndFileDo(OEMDEV* settings) {
  if (!settings) return;
  ThermalSink sink = ThermalStdoutSink();
  ThermalEndJob(*settings, &sink);
}

// Returns the low byte with its bit order reversed.
int ChangeChar(int byte) {
  int reversed = 0;
  for (int bit = 0; bit < 8; ++bit) {
    if (byte & (1 << bit)) reversed |= 0x80 >> bit;
  }
  return reversed;
}

// Returns 1 when all length bytes are zero (also for length 0), else 0.
int line_is_empty(const char* bytes, unsigned length) {
  for (unsigned i = 0; i < length; ++i) {
    if (bytes[i] != 0) return 0;
  }
  return 1;
}

// Returns the byte with only bit `bit` set when bit `index` of value is clear, else 0.
unsigned OutputByte(unsigned value, unsigned bit, unsigned index) {
  if (index < 32 && (value >> index) & 1u) return 0;
  return bit < 8 ? (1u << bit) & 0xFFu : 0;
}
