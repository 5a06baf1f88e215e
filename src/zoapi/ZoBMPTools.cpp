// Reading of 24-bit BMP files.
#include "ZoBMPTools.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>

namespace {

// Largest width or height accepted from a file header; a page of a thermal
// printer is far smaller, so anything above this is a corrupt header.
constexpr int64_t kMaxDimension = 1 << 20;

// Little-endian 16-bit field at byte offset of a header.
uint32_t Le16(const unsigned char* bytes, int offset) {
  return static_cast<uint32_t>(bytes[offset]) | (static_cast<uint32_t>(bytes[offset + 1]) << 8);
}

// Little-endian 32-bit field at byte offset of a header.
uint32_t Le32(const unsigned char* bytes, int offset) { return Le16(bytes, offset) | (Le16(bytes, offset + 2) << 16); }

}  // namespace

// Reads an uncompressed 24-bit BMP into top-first rows padded to 4 bytes;
// the outputs are written only when the whole file was read.
bool ZoBMPTools::ReadBMP24(const std::string& path, int& width, int& height, std::vector<unsigned char>& pixels) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;

  unsigned char header[54];
  if (!file.read(reinterpret_cast<char*>(header), sizeof header)) return false;
  const unsigned char* info = header + 14;
  if (Le16(header, 0) != 0x4D42 || Le16(info, 14) != 24 || Le32(info, 16) != 0) return false;

  const uint32_t dataOffset = Le32(header, 10);
  const int64_t fileWidth = static_cast<int32_t>(Le32(info, 4));
  const int64_t fileHeight = static_cast<int32_t>(Le32(info, 8));
  const int64_t rows = std::llabs(fileHeight);
  if (fileWidth <= 0 || fileWidth > kMaxDimension || rows == 0 || rows > kMaxDimension) {
    return false;
  }

  // The pixel rows must lie inside the file; checked before allocating so a
  // forged header cannot ask for more memory than the file holds.
  const int64_t stride = ((24 * fileWidth + 31) / 32) * 4;
  const int64_t dataSize = stride * rows;
  file.seekg(0, std::ios::end);
  const int64_t fileSize = static_cast<int64_t>(file.tellg());
  if (fileSize < 0 || static_cast<int64_t>(dataOffset) + dataSize > fileSize) return false;
  if (!file.seekg(dataOffset, std::ios::beg)) return false;

  std::vector<unsigned char> rowsRead(static_cast<size_t>(dataSize));
  const bool bottomUp = fileHeight > 0;
  for (int64_t i = 0; i < rows; ++i) {
    const int64_t target = bottomUp ? rows - 1 - i : i;
    char* row = reinterpret_cast<char*>(rowsRead.data() + target * stride);
    if (!file.read(row, stride)) return false;
  }

  width = static_cast<int>(fileWidth);
  height = static_cast<int>(rows);
  pixels.swap(rowsRead);
  return true;
}
