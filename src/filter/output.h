/*
 * The filter's output channel: every byte for the printer goes through
 * MyWrite to standard output. The framing steps below are the ESC/POS
 * standard-mode document and page framing of the printing core, written to
 * standard output; in other command modes they write nothing.
 */
#pragma once

#include <stddef.h>

#include "cupsppd.h"
#include "driver_settings.h"
#include "escpos_framing.h"
#include "sink.h"

#ifdef __cplusplus
extern "C" {
#endif

struct StJobInfo;

/* Writes bytes to standard output and flushes at once; returns the flush result. */
int MyWrite(const void* data, size_t length);

/* Debug text channel: accepts formatted dumps and discards them. */
void MyWriteDebug(const char* format, ...) __attribute__((format(printf, 1, 2)));

/* The sink of the filter: MyWrite. */
ThermalSink ThermalStdoutSink(void);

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
