/*
 * Output channel and ESC/POS standard-mode framing: every byte for the
 * printer goes through MyWrite to standard output; documents and pages in
 * command mode 2 are wrapped in initialise, beeper, drawer, logo, feed and cut
 * commands built from the templates below.
 */
#pragma once

#include <stddef.h>

#include "cupsppd.h"
#include "settings.h"

#ifdef __cplusplus
extern "C" {
#endif

struct StJobInfo;

/* Command templates; bytes that carry a setting are patched just before use. */
extern unsigned char gbCMDPosInit[2];
extern unsigned char gbCMDPosCutter[3];
extern unsigned char gbCMDPosFeedDot[3];
extern unsigned char gbCMDPosBeeper[4];
extern unsigned char gbCMDPosAlign[3];
extern unsigned char gbCMDPosAlignCenter[3];
extern unsigned char gbCMDPosPrintNvLogo[4];
extern unsigned char gbCMDPosCashDrawer1[5];
extern unsigned char gbCMDPosCashDrawer2[5];
extern unsigned char gbCMDPageZero[20];

int MyWrite(const void* data, size_t length);
void MyWriteDebug(const char* format, ...) __attribute__((format(printf, 1, 2)));

void StartFileDo(OEMDEV* settings);
int StartPage(ppd_file_t* ppd, struct StJobInfo* job, cups_page_header2_t* header, OEMDEV* settings);
int EndPage(ppd_file_t* ppd, struct StJobInfo* job, cups_page_header2_t* header, OEMDEV* settings);
void EndFileDo(OEMDEV* settings);

void FeedPaperDot(int dots);
void FeedPaper(int millimetres);

int ChangeChar(int byte);
int line_is_empty(const char* bytes, unsigned length);
unsigned OutputByte(unsigned value, unsigned bit, unsigned index);

#ifdef __cplusplus
}
#endif
