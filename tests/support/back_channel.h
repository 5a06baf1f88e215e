// A pipe standing in for the printer's back channel (descriptor 3) while it
// lives: this process, and filter processes it starts, read the printer's
// replies from descriptor 3; the test writes them with Send. And the status
// lines the filter answers the paper reports with.
#pragma once

#include <cups/cups.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

namespace thermaltest {

class BackChannelPipe {
 public:
  // Puts the read end on descriptor 3, keeping whatever was there.
  BackChannelPipe() {
    saved_ = fcntl(CUPS_BC_FD, F_DUPFD_CLOEXEC, 10);
    int ends[2];
    if (pipe(ends) != 0) {
      ADD_FAILURE() << "pipe failed";
      return;
    }
    if (ends[0] != CUPS_BC_FD) {
      dup2(ends[0], CUPS_BC_FD);
      close(ends[0]);
    }
    // The write end stays in this process only.
    writer_ = ends[1];
    fcntl(writer_, F_SETFD, FD_CLOEXEC);
  }

  // Restores descriptor 3.
  ~BackChannelPipe() {
    if (writer_ >= 0) close(writer_);
    if (saved_ >= 0) {
      dup2(saved_, CUPS_BC_FD);
      close(saved_);
    } else {
      close(CUPS_BC_FD);
    }
  }

  BackChannelPipe(const BackChannelPipe&) = delete;
  BackChannelPipe& operator=(const BackChannelPipe&) = delete;

  // Sends text as the printer would.
  void Send(const std::string& text) {
    ASSERT_EQ(write(writer_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }

 private:
  int writer_ = -1;
  int saved_ = -1;
};

// The STATE lines the filter writes for the paper the printer reports: paper
// in, paper out, paper low.
const std::string kOkLines = "STATE: -media-empty-warning\nSTATE: -media-low-report\n";
const std::string kOutLines = "STATE: -media-low-report\nSTATE: +media-empty-warning\n";
const std::string kLowLines = "STATE: -media-empty-warning\nSTATE: +media-low-report\n";

}  // namespace thermaltest
