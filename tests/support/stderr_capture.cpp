// Captures standard error into a temporary file.
#include "stderr_capture.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

// Points descriptor 2 to a fresh unlinked temporary file.
StderrCapture::StderrCapture()
{
  fflush(stderr);
  char path[] = "/tmp/thermal-stderr-XXXXXX";
  file_ = mkstemp(path);
  if (file_ < 0)
    return;
  unlink(path);
  saved_ = dup(2);
  dup2(file_, 2);
}

// Restores descriptor 2 if Finish() was not called.
StderrCapture::~StderrCapture()
{
  Finish();
}

// Restores descriptor 2 and returns the captured text.
std::string StderrCapture::Finish()
{
  std::string text;
  if (file_ < 0)
    return text;
  fflush(stderr);
  dup2(saved_, 2);
  close(saved_);
  char chunk[4096];
  ssize_t got = 0;
  off_t offset = 0;
  while ((got = pread(file_, chunk, sizeof chunk, offset)) > 0) {
    text.append(chunk, static_cast<size_t>(got));
    offset += got;
  }
  close(file_);
  file_ = -1;
  saved_ = -1;
  return text;
}
