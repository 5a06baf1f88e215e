/*
 * Output channel and ESC/POS standard-mode document and page framing.
 */
#include "output.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

unsigned char gbCMDPosInit[2] = {0x1B, 0x40};
unsigned char gbCMDPosCutter[3] = {0x1D, 0x56, 0x01};
unsigned char gbCMDPosFeedDot[3] = {0x1B, 0x4A, 0x00};
unsigned char gbCMDPosBeeper[4] = {0x1B, 0x42, 0x03, 0x01};
unsigned char gbCMDPosAlign[3] = {0x1B, 0x61, 0x00};
unsigned char gbCMDPosAlignCenter[3] = {0x1B, 0x61, 0x01};
unsigned char gbCMDPosPrintNvLogo[4] = {0x1C, 0x70, 0x00, 0x00};
unsigned char gbCMDPosCashDrawer1[5] = {0x1B, 0x70, 0x00, 0x30, 0x30};
unsigned char gbCMDPosCashDrawer2[5] = {0x1B, 0x70, 0x01, 0x30, 0x30};
unsigned char gbCMDPageZero[20] = {0};

namespace {

// Longest feed one ESC J command can carry.
constexpr int kMaxFeedPerCommand = 255;

// Rows of paper fed per unit of the page-end and document-end feed settings.
constexpr long long kRowsPerFeedUnit = 24;

// Writes ESC J commands through the given template until dots rows are fed.
// Lengths are 64-bit so that a huge setting cannot overflow.
void FeedWithTemplate(unsigned char* feedTemplate, long long dots) {
  while (dots > 0) {
    long long chunk = dots > kMaxFeedPerCommand ? kMaxFeedPerCommand : dots;
    feedTemplate[2] = static_cast<unsigned char>(chunk);
    MyWrite(feedTemplate, 3);
    dots -= chunk;
  }
}

// True when the settings ask for ESC/POS standard-mode framing.
bool WantsFraming(const OEMDEV* settings) { return settings && settings->iCommandMode == 2; }

// Prints stored logo number logo in the given mode, centred.
void PrintStoredLogo(int logo, int mode) {
  gbCMDPosPrintNvLogo[2] = static_cast<unsigned char>(logo);
  gbCMDPosPrintNvLogo[3] = static_cast<unsigned char>(mode);
  MyWrite(gbCMDPosAlignCenter, sizeof(gbCMDPosAlignCenter));
  MyWrite(gbCMDPosPrintNvLogo, sizeof(gbCMDPosPrintNvLogo));
  MyWrite(gbCMDPosAlign, sizeof(gbCMDPosAlign));
}

}  // namespace

// Writes bytes to standard output and flushes at once; returns the flush result.
int MyWrite(const void* data, size_t length) {
  if (data && length > 0) fwrite(data, 1, length, stdout);
  return fflush(stdout);
}

// Debug text channel: accepts formatted dumps and discards them.
void MyWriteDebug(const char* format, ...) { (void)format; }

// Feeds the paper by dots rows, at most 255 per command.
void FeedPaperDot(int dots) { FeedWithTemplate(gbCMDPosFeedDot, dots); }

// Feeds the paper by millimetres at 8 rows per millimetre.
void FeedPaper(int millimetres) {
  unsigned char feed[3] = {0x1B, 0x4A, 0x00};
  FeedWithTemplate(feed, millimetres * 8LL);
}

// Document start: initialise, then beeper, cash drawer and stored logo as set.
void StartFileDo(OEMDEV* settings) {
  if (!WantsFraming(settings)) return;
  MyWrite(gbCMDPosInit, sizeof(gbCMDPosInit));
  if (settings->iBeeper == 3) MyWrite(gbCMDPosBeeper, sizeof(gbCMDPosBeeper));
  if (settings->iCashDrawer == 1 || settings->iCashDrawer == 3)
    MyWrite(gbCMDPosCashDrawer1, sizeof(gbCMDPosCashDrawer1));
  if (settings->iCashDrawer == 2 || settings->iCashDrawer == 3)
    MyWrite(gbCMDPosCashDrawer2, sizeof(gbCMDPosCashDrawer2));
  if (settings->iBeforeDocLogo > 0) PrintStoredLogo(settings->iBeforeDocLogo, settings->iBeforeDocLogoMode);
}

// Page start: the per-page beep when set. The job and header are not consulted.
int StartPage(ppd_file_t*, StJobInfo*, cups_page_header2_t*, OEMDEV* settings) {
  if (!WantsFraming(settings)) return 1;
  if (settings->iBeeper == 1) MyWrite(gbCMDPosBeeper, sizeof(gbCMDPosBeeper));
  return 1;
}

// Page end: beep, feed and cut as set.
int EndPage(ppd_file_t*, StJobInfo*, cups_page_header2_t*, OEMDEV* settings) {
  if (!WantsFraming(settings)) return 1;
  if (settings->iBeeper == 2) MyWrite(gbCMDPosBeeper, sizeof(gbCMDPosBeeper));
  if (settings->iFeedLengthPageEnd > 0)
    FeedWithTemplate(gbCMDPosFeedDot, settings->iFeedLengthPageEnd * kRowsPerFeedUnit);
  if (settings->iCutter == 1) MyWrite(gbCMDPosCutter, sizeof(gbCMDPosCutter));
  return 1;
}

// Document end: stored logo, feed and the single cut as set.
void EndFileDo(OEMDEV* settings) {
  if (!WantsFraming(settings)) return;
  if (settings->iAfterDocLogo > 0) PrintStoredLogo(settings->iAfterDocLogo, settings->iAfterDocLogoMode);
  if (settings->iFeedLengthDocEnd > 0)
    FeedWithTemplate(gbCMDPosFeedDot, settings->iFeedLengthDocEnd * kRowsPerFeedUnit);
  if (settings->iCutter == 2) MyWrite(gbCMDPosCutter, sizeof(gbCMDPosCutter));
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
