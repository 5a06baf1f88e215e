// The job loop every front end runs: pulled pages (the filter, the fuzz
// targets) and pushed ones (the printer application) write the same bytes
// as the core's steps taken by hand; a refused or failed page ends a pulled
// job with its reason kept, after the document end; a cancel stops the job
// before its next page or line; a printer that takes no more data gets
// nothing more, not even the document end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "core_pages.h"
#include "job_loop.h"

namespace {

using thermaltest::ChunkyPageDesc;
using thermaltest::ConvertedPage;

OEMDEV Settings(int32_t commandMode) {
  OEMDEV settings{};
  settings.iCommandMode = commandMode;
  settings.dwImageSelected = 3;
  settings.iCutter = 1;
  settings.iFeedLengthPageEnd = 2;
  return settings;
}

// A page of gray lines that all carry ink: a ramp with dark bars.
std::vector<unsigned char> Pixels(const ThermalPageDesc& page) {
  std::vector<unsigned char> pixels(static_cast<size_t>(page.bytesPerLine) * page.height);
  for (size_t i = 0; i < pixels.size(); ++i) {
    const size_t x = i % page.bytesPerLine, y = i / page.bytesPerLine;
    pixels[i] = static_cast<unsigned char>((x / 4 + y) % 3 == 0 ? 0 : x * 255 / page.bytesPerLine);
  }
  return pixels;
}

// Pages from memory; the cancel is raised once line cancelAfter of all
// pages has been read, and the pages handed over are counted.
class MemoryPages : public ThermalPageSource {
 public:
  explicit MemoryPages(std::vector<ThermalPageDesc> pages) : pages_(std::move(pages)) {
    for (const ThermalPageDesc& page : pages_) pixels_.push_back(Pixels(page));
  }
  bool NextPage(ThermalPageDesc* page) override {
    if (given == pages_.size()) return false;
    *page = pages_[given++];
    line_ = 0;
    return true;
  }
  bool ReadLine(unsigned char* line, size_t bytes) override {
    const ThermalPageDesc& page = pages_[given - 1];
    if (line_ == page.height || bytes != page.bytesPerLine) return false;
    memcpy(line, pixels_[given - 1].data() + static_cast<size_t>(line_++) * bytes, bytes);
    if (++linesRead == cancelAfter) cancel = 1;
    return true;
  }
  const std::vector<unsigned char>& pixels(size_t page) const { return pixels_[page]; }

  size_t given = 0;
  size_t linesRead = 0;
  size_t cancelAfter = 0;  // 0: no cancel
  volatile sig_atomic_t cancel = 0;

 private:
  std::vector<ThermalPageDesc> pages_;
  std::vector<std::vector<unsigned char>> pixels_;
  uint32_t line_ = 0;
};

// Every call the job makes, in order.
class RecordingReport : public ThermalJobReport {
 public:
  void PageRefused(int page, const std::string& reason) override {
    calls += "refused " + std::to_string(page) + ": " + reason + "\n";
  }
  void PagePrinting(int page) override { calls += "printing " + std::to_string(page) + "\n"; }
  void PagePrinted(int page, uint32_t copies) override {
    calls += "printed " + std::to_string(page) + " x" + std::to_string(copies) + "\n";
  }
  void PageFailed(int page, const std::string& reason) override {
    calls += "failed " + std::to_string(page) + ": " + reason + "\n";
  }
  void PageEnded(int page) override { calls += "ended " + std::to_string(page) + "\n"; }
  std::string calls;
};

// The job's bytes as the core's steps make them by hand.
std::string ByHand(const OEMDEV& settings, const std::vector<ThermalPageDesc>& pages, const MemoryPages& source) {
  std::string out;
  ThermalSink sink = ThermalStringSink(&out);
  ThermalStartJob(settings, &sink);
  for (size_t i = 0; i < pages.size(); ++i) {
    ThermalStartPage(settings, &sink);
    out += ConvertedPage(pages[i], source.pixels(i), settings);
    ThermalEndPage(settings, &sink);
  }
  ThermalEndJob(settings, &sink);
  return out;
}

// A sink that takes writesLeft writes, then fails every one, keeping what
// the job still tried to write.
struct FailingSink {
  int writesLeft;
  std::string refused;
  static int Write(void* context, const void* data, size_t length) {
    FailingSink* sink = static_cast<FailingSink*>(context);
    if (sink->writesLeft > 0) {
      --sink->writesLeft;
      return 0;
    }
    sink->refused.append(static_cast<const char*>(data), length);
    return EPIPE;
  }
};

TEST(JobLoop, PulledAndPushedPagesWriteWhatTheStepsWrite) {
  ThermalPageDesc twoCopies = ChunkyPageDesc(96, 40, THERMAL_CSPACE_SW, 8);
  twoCopies.copies = 2;
  const std::vector<ThermalPageDesc> pages = {ChunkyPageDesc(64, 33, THERMAL_CSPACE_SW, 8), twoCopies,
                                              ChunkyPageDesc(80, 21, THERMAL_CSPACE_SRGB, 8)};
  for (int32_t mode : {0, 1, 2, 3}) {
    SCOPED_TRACE("command mode " + std::to_string(mode));
    const OEMDEV settings = Settings(mode);
    MemoryPages source(pages);
    const std::string expected = ByHand(settings, pages, source);

    std::string pulled;
    RecordingReport report;
    ThermalJob pulledJob(settings, ThermalStringSink(&pulled), ThermalDefaultLimits(), nullptr, &report);
    EXPECT_TRUE(pulledJob.Run(&source));
    EXPECT_EQ(pulled, expected);
    EXPECT_EQ(pulledJob.pages(), 3);
    EXPECT_EQ(pulledJob.error(), "");
    EXPECT_EQ(report.calls,
              "printing 1\nprinted 1 x1\nended 1\nprinting 2\nprinted 2 x2\nended 2\n"
              "printing 3\nprinted 3 x1\nended 3\n");

    // Pushed lines come in any order, and the copies only at the page's end.
    std::string pushed;
    ThermalJob pushedJob(settings, ThermalStringSink(&pushed));
    pushedJob.Start();
    for (size_t i = 0; i < pages.size(); ++i) {
      ThermalPageDesc oneCopy = pages[i];
      oneCopy.copies = 1;
      std::string error;
      ASSERT_EQ(pushedJob.StartPage(oneCopy, &error), ThermalPageStart::kReady) << error;
      for (uint32_t y = pages[i].height; y-- > 0;)
        pushedJob.PutLine(y, source.pixels(i).data() + static_cast<size_t>(y) * pages[i].bytesPerLine);
      EXPECT_TRUE(pushedJob.EndPage(pages[i].copies, &error)) << error;
    }
    pushedJob.End();
    EXPECT_EQ(pushed, expected);
  }
}

TEST(JobLoop, RefusedOrFailedPageEndsThePulledJobWithItsReason) {
  const OEMDEV settings = Settings(2);
  const ThermalPageDesc good = ChunkyPageDesc(64, 20, THERMAL_CSPACE_SW, 8);
  ThermalPageDesc noResolution = good;
  noResolution.resolutionX = 0;

  MemoryPages source({good, noResolution, good});
  std::string out;
  RecordingReport report;
  ThermalJob job(settings, ThermalStringSink(&out), ThermalDefaultLimits(), nullptr, &report);
  EXPECT_FALSE(job.Run(&source));
  EXPECT_EQ(source.given, 2u);  // the third page is never asked for
  ASSERT_NE(job.error(), "");
  EXPECT_EQ(report.calls, "printing 1\nprinted 1 x1\nended 1\nrefused 2: " + job.error() + "\n");
  // The first page and the document end, nothing of the refused page.
  EXPECT_EQ(out, ByHand(settings, {good}, source));

  // Copies known only at the page's end are held to the limits too: the
  // page fails, writes none of its data, and still gets its end framing.
  ThermalLimits limits = ThermalDefaultLimits();
  limits.maxCopies = 3;
  std::string pushed;
  RecordingReport pushedReport;
  ThermalJob pushedJob(settings, ThermalStringSink(&pushed), limits, nullptr, &pushedReport);
  pushedJob.Start();
  std::string error;
  ASSERT_EQ(pushedJob.StartPage(good, &error), ThermalPageStart::kReady);
  EXPECT_FALSE(pushedJob.EndPage(4, &error));
  EXPECT_NE(error, "");
  EXPECT_EQ(pushedJob.error(), error);
  EXPECT_EQ(pushedReport.calls, "printing 1\nfailed 1: " + error + "\n");
  const std::string first = error;
  EXPECT_FALSE(pushedJob.EndPage(1, &error));  // no page left to end
  EXPECT_EQ(error, "No page was started.");
  EXPECT_EQ(pushedJob.error(), first);  // the first reason is kept
  pushedJob.End();
  std::string framing;
  ThermalSink sink = ThermalStringSink(&framing);
  ThermalStartJob(settings, &sink);
  ThermalStartPage(settings, &sink);
  ThermalEndPage(settings, &sink);
  ThermalEndJob(settings, &sink);
  EXPECT_EQ(pushed, framing);
}

TEST(JobLoop, CancelStopsBeforeTheNextPageOrLine) {
  const OEMDEV settings = Settings(2);
  const ThermalPageDesc page = ChunkyPageDesc(64, 20, THERMAL_CSPACE_SW, 8);

  // Cancelled before the job: no page is asked for.
  {
    MemoryPages source({page});
    source.cancel = 1;
    std::string out;
    ThermalJob job(settings, ThermalStringSink(&out), ThermalDefaultLimits(), &source.cancel);
    EXPECT_TRUE(job.Run(&source));
    EXPECT_EQ(source.given, 0u);
    EXPECT_EQ(out, ByHand(settings, {}, source));
  }
  // Cancelled after line 5 of the first page: it prints with the rest
  // white, and the second page is never asked for.
  {
    MemoryPages source({page, page});
    source.cancelAfter = 5;
    std::string out;
    ThermalJob job(settings, ThermalStringSink(&out), ThermalDefaultLimits(), &source.cancel);
    EXPECT_TRUE(job.Run(&source));
    EXPECT_TRUE(job.cancelled());
    EXPECT_EQ(source.given, 1u);
    EXPECT_EQ(source.linesRead, 5u);
    std::vector<unsigned char> cut = source.pixels(0);
    std::fill(cut.begin() + 5 * page.bytesPerLine, cut.end(), 0xFF);
    std::string expected;
    ThermalSink sink = ThermalStringSink(&expected);
    ThermalStartJob(settings, &sink);
    ThermalStartPage(settings, &sink);
    expected += ConvertedPage(page, cut, settings);
    ThermalEndPage(settings, &sink);
    ThermalEndJob(settings, &sink);
    EXPECT_EQ(out, expected);
  }
}

TEST(JobLoop, PrinterThatTakesNoMoreDataGetsNothingMore) {
  OEMDEV settings = Settings(2);
  settings.iCutter = 2;  // the document end cuts
  const ThermalPageDesc page = ChunkyPageDesc(64, 20, THERMAL_CSPACE_SW, 8);
  std::string end;
  ThermalSink endSink = ThermalStringSink(&end);
  ThermalEndJob(settings, &endSink);
  ASSERT_FALSE(end.empty());
  // Failing from the document start, from the first page's framing, and
  // inside the page: no later page is asked for, and the document end is
  // never tried.
  for (int writes : {0, 1, 3}) {
    SCOPED_TRACE("writes accepted: " + std::to_string(writes));
    MemoryPages source({page, page});
    FailingSink failing{writes, ""};
    ThermalJob job(settings, ThermalSink{FailingSink::Write, &failing, 0});
    job.Run(&source);
    EXPECT_TRUE(job.writeFailed());
    EXPECT_EQ(job.writeError(), EPIPE);
    EXPECT_LE(source.given, writes == 0 ? 0u : 1u);
    EXPECT_EQ(failing.refused.find(end), std::string::npos);
  }
}

}  // namespace
