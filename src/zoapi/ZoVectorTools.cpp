// Formatted text appended to byte strings, sized exactly to the text.
#include "ZoVectorTools.h"

#include <cstdio>

// Appends the printf-style text, without its terminating zero, to bytes.
void ZoVectorTools::AddData(std::vector<unsigned char>& bytes, const char* format, ...) {
  va_list args;
  va_start(args, format);
  AddDataV(bytes, format, args);
  va_end(args);
}

// Measures the text on a copy of the arguments, then formats it straight into the
// grown byte string, so texts of any length fit.
bool ZoVectorTools::AddDataV(std::vector<unsigned char>& bytes, const char* format, va_list args) {
  if (format == nullptr) return false;

  va_list measure;
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (length < 0) return false;

  const size_t start = bytes.size();
  // One extra byte for the terminating zero vsnprintf writes; dropped afterwards.
  bytes.resize(start + static_cast<size_t>(length) + 1, 0);
  std::vsnprintf(reinterpret_cast<char*>(bytes.data() + start), static_cast<size_t>(length) + 1, format, args);
  bytes.resize(start + static_cast<size_t>(length));
  return true;
}
