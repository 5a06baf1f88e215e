// The real filter with a real pipe as its back channel: what the printer
// reports reaches standard error as STATE/ATTR lines while the job runs, and
// the printer data on standard output stays the same.
#include <gtest/gtest.h>

#include <cups/cups.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "back_channel.h"
#include "capture.h"
#include "filter_process.h"
#include "raster_writer.h"

namespace {

using thermaltest::EnvChanges;
using thermaltest::FilterArgs;
using thermaltest::FilterProcess;
using thermaltest::FilterResult;
using thermaltest::Hex;
using thermaltest::kLowLines;
using thermaltest::kOkLines;
using thermaltest::kOutLines;
using thermaltest::MakeFilledPage;
using thermaltest::MakePageHeader;
using thermaltest::RasterPage;
using thermaltest::RasterWriter;
using thermaltest::TestDataPath;

const std::string kLevels =
    "ATTR: marker-colors=#00ffff,#ff00ff,#ffff00,#000000 marker-levels=50,40,3,90 "
    "marker-names=Cyan,Magenta,Yellow,Black marker-types=ink,ink,ink,ink\n"
    "STATE: -org.rastertothermal-cyan-error\n"
    "STATE: -org.rastertothermal-magenta-error\n"
    "STATE: -org.rastertothermal-black-error\n";

// The lines of text that the print system reads as status.
std::string StatusLines(const std::string& err) {
  std::istringstream lines(err);
  std::string line;
  std::string kept;
  while (std::getline(lines, line))
    if (line.rfind("STATE: ", 0) == 0 || line.rfind("ATTR: ", 0) == 0 || line.rfind("DEBUG: Unknown status", 0) == 0)
      kept += line + "\n";
  return kept;
}

// The two pages of the job, as separate pieces of one raster stream.
struct TwoPages {
  std::string first;
  std::string second;
};

// Writes a job of two small pages.
TwoPages MakeJob() {
  RasterWriter writer;
  RasterPage page = MakeFilledPage(MakePageHeader(64, 16, 24, 1), 0x00);
  TwoPages job;
  writer.WritePage(page);
  job.first = writer.TakeBytes();
  writer.WritePage(page);
  writer.Close();
  job.second = writer.TakeBytes();
  return job;
}

// Gives the filter processes started by a test a pipe as descriptor 3; the
// test writes the printer's replies into the other end.
class FilterBackChannel : public ::testing::Test {
 protected:
  void SetUp() override { env_["PPD"] = TestDataPath("receipt.ppd"); }

  // Sends text as the printer would.
  void Reply(const std::string& text) { channel_.Send(text); }

  // Runs the whole job at once.
  FilterResult RunJob(const TwoPages& job) {
    FilterProcess process(FilterArgs(), env_);
    process.WriteInput(job.first + job.second);
    return process.Finish();
  }

  // Bytes still waiting in the back channel.
  std::string Unread() {
    int flags = fcntl(CUPS_BC_FD, F_GETFL);
    fcntl(CUPS_BC_FD, F_SETFL, flags | O_NONBLOCK);
    char chunk[256];
    ssize_t got = read(CUPS_BC_FD, chunk, sizeof chunk);
    fcntl(CUPS_BC_FD, F_SETFL, flags);
    return got > 0 ? std::string(chunk, static_cast<size_t>(got)) : "";
  }

  EnvChanges env_;
  thermaltest::BackChannelPipe channel_;
};

// Closes descriptor 3 while it lives, as when the print system gives the
// filter no back channel; then puts the channel back.
class NoBackChannel {
 public:
  NoBackChannel() : saved_(fcntl(CUPS_BC_FD, F_DUPFD_CLOEXEC, 10)) { close(CUPS_BC_FD); }
  ~NoBackChannel() {
    if (saved_ < 0) return;
    dup2(saved_, CUPS_BC_FD);
    close(saved_);
  }
  NoBackChannel(const NoBackChannel&) = delete;
  NoBackChannel& operator=(const NoBackChannel&) = delete;

 private:
  int saved_;
};

TEST_F(FilterBackChannel, SilentPrinterCostsNothing) {
  // The channel stays open and empty: the poll after each page of a
  // three-page job must not wait. Timed against the same job without a back
  // channel, which polls nothing; the best of a few runs of each leaves out
  // the noise of other processes, and the slack that of starting one.
  std::vector<RasterPage> pages(3, MakeFilledPage(MakePageHeader(64, 16, 24, 1), 0x00));
  const std::string job = thermaltest::RasterStream(pages);
  auto timedRun = [&](FilterResult* result) {
    auto start = std::chrono::steady_clock::now();
    *result = thermaltest::RunFilter(FilterArgs(), job, env_);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  };
  FilterResult silent, without;
  double silentMs = 1e9, withoutMs = 1e9;
  for (int run = 0; run < 5; ++run) {
    silentMs = std::min(silentMs, timedRun(&silent));
    NoBackChannel closed;
    withoutMs = std::min(withoutMs, timedRun(&without));
  }
  EXPECT_EQ(silent.exitStatus, 0) << silent.err;
  EXPECT_EQ(without.exitStatus, 0) << without.err;
  EXPECT_EQ(StatusLines(silent.err), "");
  EXPECT_FALSE(silent.out.empty());
  EXPECT_EQ(Hex(silent.out), Hex(without.out));
  EXPECT_LE(silentMs, 3 * withoutMs + 40) << "silent back channel " << silentMs << " ms, none " << withoutMs << " ms";
}

TEST_F(FilterBackChannel, ReportsReachThePrintSystemAndDataIsUnchanged) {
  TwoPages job = MakeJob();
  FilterResult quiet = RunJob(job);
  ASSERT_EQ(quiet.exitStatus, 0) << quiet.err;

  Reply("LP\nIL50,40,3,90\n");
  FilterResult reported = RunJob(job);
  EXPECT_EQ(reported.exitStatus, 0) << reported.err;
  // Read once after the first page; the second poll finds nothing new.
  EXPECT_EQ(StatusLines(reported.err), kLowLines + kLevels);
  EXPECT_EQ(Hex(reported.out), Hex(quiet.out));
  EXPECT_EQ(Unread(), "");
}

TEST_F(FilterBackChannel, StatusArrivesWhileTheJobRuns) {
  TwoPages job = MakeJob();
  FilterProcess process(FilterArgs(), env_);
  ASSERT_TRUE(process.started());

  // Paper out reported during the first page shows up before the second
  // page is even sent.
  Reply("OP\n");
  ASSERT_TRUE(process.WriteInput(job.first));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (StatusLines(process.err()) != kOutLines && std::chrono::steady_clock::now() < deadline)
    ASSERT_TRUE(process.Running(50)) << process.err();
  EXPECT_EQ(StatusLines(process.err()), kOutLines);

  // Then paper is back, and an unknown report is passed on as a debug line.
  Reply("OK\nXY\n");
  ASSERT_TRUE(process.WriteInput(job.second));
  FilterResult result = process.Finish();
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(StatusLines(result.err), kOutLines + kOkLines + "DEBUG: Unknown status \"XY\"!\n");
}

}  // namespace
