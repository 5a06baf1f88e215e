// Byte helpers and capture of this process's standard output, for tests of
// functions that write printer data.
#ifndef RASTERTOTHERMAL_TESTS_CAPTURE_H
#define RASTERTOTHERMAL_TESTS_CAPTURE_H

#include <initializer_list>
#include <string>

namespace thermaltest {

// Redirects file descriptor 1 (and stdout) into a temporary file until Finish.
class StdoutCapture {
 public:
  StdoutCapture();
  ~StdoutCapture();
  StdoutCapture(const StdoutCapture&) = delete;
  StdoutCapture& operator=(const StdoutCapture&) = delete;
  // Restores standard output and returns everything written meanwhile.
  std::string Finish();
  // What has reached descriptor 1 so far, without flushing stdout first.
  std::string Peek() const;

 private:
  int saved_ = -1;
  int file_ = -1;
};

// Bytes from a list of values 0..255.
std::string Bytes(std::initializer_list<int> values);

// "1B 40 ..." for readable failure messages.
std::string Hex(const std::string& bytes);

}  // namespace thermaltest

#endif
