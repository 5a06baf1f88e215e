/*
 * Sinks for printer bytes.
 */
#include "sink.h"

namespace {

// Appends the bytes to the std::string given as context.
int AppendToString(void* context, const void* data, size_t length) {
  if (length > 0) static_cast<std::string*>(context)->append(static_cast<const char*>(data), length);
  return 0;
}

}  // namespace

// Hands data to the sink and remembers a failure.
int ThermalSinkWrite(ThermalSink* sink, const void* data, size_t length) {
  if (!sink || !sink->write) {
    if (sink && !sink->failed) sink->failed = -1;
    return -1;
  }
  int result = sink->write(sink->context, data, length);
  if (result != 0 && !sink->failed) sink->failed = result;
  return result;
}

// A sink appending to *out.
ThermalSink ThermalStringSink(std::string* out) { return ThermalSink{AppendToString, out, 0}; }
