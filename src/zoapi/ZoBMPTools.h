// Reading of 24-bit BMP files.
#pragma once

#include <string>
#include <vector>

class ZoBMPTools {
 public:
  // Reads an uncompressed 24-bit BMP; rows top first, each padded to 4 bytes.
  static bool ReadBMP24(const std::string& path, int& width, int& height, std::vector<unsigned char>& pixels);
};
