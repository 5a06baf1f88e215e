// Byte helpers and capture of standard output and error.
#include "capture.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

namespace thermaltest {

// Points the descriptor at a fresh unlinked temporary file.
StreamCapture::StreamCapture(int fd, FILE* stream) : fd_(fd), stream_(stream) {
  fflush(stream_);
  char path[] = "/tmp/thermal-capture-XXXXXX";
  file_ = mkstemp(path);
  if (file_ < 0) {
    ADD_FAILURE() << "mkstemp failed";
    return;
  }
  unlink(path);
  saved_ = dup(fd_);
  dup2(file_, fd_);
}

// Restores the descriptor if Finish was not called.
StreamCapture::~StreamCapture() { Finish(); }

// Reads the temporary file from its start.
std::string StreamCapture::Peek() const {
  std::string text;
  char buffer[4096];
  ssize_t length;
  off_t offset = 0;
  while (file_ >= 0 && (length = pread(file_, buffer, sizeof(buffer), offset)) > 0) {
    text.append(buffer, static_cast<size_t>(length));
    offset += length;
  }
  return text;
}

// Restores the descriptor and reads back what was written.
std::string StreamCapture::Finish() {
  if (file_ < 0) return {};
  fflush(stream_);
  dup2(saved_, fd_);
  close(saved_);
  std::string text = Peek();
  close(file_);
  file_ = -1;
  return text;
}

// Bytes of the listed values.
std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (int value : values) bytes += static_cast<char>(value);
  return bytes;
}

// Upper-case hex pairs separated by blanks.
std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  for (unsigned char byte : bytes) {
    if (!text.empty()) text += ' ';
    text += digits[byte >> 4];
    text += digits[byte & 15];
  }
  return text;
}

// The characters as they are, one byte each.
std::vector<unsigned char> ByteVector(const std::string& text) {
  return std::vector<unsigned char>(text.begin(), text.end());
}

}  // namespace thermaltest
