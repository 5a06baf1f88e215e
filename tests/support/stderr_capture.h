// Captures what code writes to standard error (descriptor 2), for tests that
// check the message lines of the filter's functions.
#ifndef THERMAL_TESTS_STDERR_CAPTURE_H
#define THERMAL_TESTS_STDERR_CAPTURE_H

#include <string>

// While alive, descriptor 2 points to a temporary file; Finish() restores it
// and returns everything written in between.
class StderrCapture {
public:
  StderrCapture();
  ~StderrCapture();
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  std::string Finish();

private:
  int saved_ = -1;
  int file_ = -1;
};

#endif
