// Byte helpers and capture of this process's standard output and error, for
// tests of functions that write printer data or messages.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

namespace thermaltest {

// Redirects a standard stream's descriptor into a temporary file until Finish.
class StreamCapture {
 public:
  StreamCapture(int fd, FILE* stream);
  ~StreamCapture();
  StreamCapture(const StreamCapture&) = delete;
  StreamCapture& operator=(const StreamCapture&) = delete;
  // Restores the descriptor and returns everything written meanwhile.
  std::string Finish();
  // What has reached the descriptor so far, without flushing the stream first.
  std::string Peek() const;

 private:
  int fd_;
  FILE* stream_;
  int saved_ = -1;
  int file_ = -1;
};

// Captures standard output (descriptor 1): printer data.
class StdoutCapture : public StreamCapture {
 public:
  StdoutCapture() : StreamCapture(1, stdout) {}
};

// Captures standard error (descriptor 2): messages to the print system.
class StderrCapture : public StreamCapture {
 public:
  StderrCapture() : StreamCapture(2, stderr) {}
};

// Bytes from a list of values 0..255.
std::string Bytes(std::initializer_list<int> values);

// "1B 40 ..." for readable failure messages.
std::string Hex(const std::string& bytes);

// The bytes of a text, or of bytes held in a string, as the image library
// holds commands: without a terminating zero.
std::vector<unsigned char> ByteVector(const std::string& text);

}  // namespace thermaltest
