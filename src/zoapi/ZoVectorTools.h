// Appends formatted text to a byte string.
#pragma once

#include <vector>

class ZoVectorTools {
 public:
  // Appends the printf-style text, without its terminating zero, to bytes.
  static void AddData(std::vector<unsigned char>& bytes, const char* format, ...)
      __attribute__((format(printf, 2, 3)));
};
