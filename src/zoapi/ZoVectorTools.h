// Appends formatted text to a byte string.
#pragma once

#include <cstdarg>
#include <vector>

class ZoVectorTools {
 public:
  // Appends the printf-style text, without its terminating zero, to bytes.
  static void AddData(std::vector<unsigned char>& bytes, const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Same with an argument list; false (bytes unchanged) when formatting fails.
  static bool AddDataV(std::vector<unsigned char>& bytes, const char* format, va_list args)
      __attribute__((format(printf, 2, 0)));
};
