/*
 * Where printer bytes go: a write callback with its context, given by the
 * caller of the printing core. The CUPS filter's sink writes to standard
 * output; a printer application's writes to its device; a test's to memory.
 * Nothing in the core writes anywhere else, so jobs with sinks of their own
 * can run side by side in one process.
 */
#pragma once

#include <stddef.h>

#include <string>

/* Writes length bytes; returns 0 when they were all accepted, else an errno
   value saying why (or -1 when there is none). */
typedef int (*ThermalWriteFunc)(void* context, const void* data, size_t length);

typedef struct ThermalSink {
  ThermalWriteFunc write;
  void* context;
  int failed; /* 0 until a write fails; then that write's result (an errno
                 value or -1). Later writes still go through. */
} ThermalSink;

/* Hands data to the sink; returns the callback's result, and records the first
   failure in sink->failed. A null sink or callback takes nothing and fails. */
int ThermalSinkWrite(ThermalSink* sink, const void* data, size_t length);

/* A sink that appends everything to *out. */
ThermalSink ThermalStringSink(std::string* out);
