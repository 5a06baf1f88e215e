// The printing core run by several jobs at once: different pages, settings
// and command families on several threads, each job through its own job
// loop into its own sink, give exactly the bytes the same jobs give one
// after another.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "core_pages.h"
#include "job_loop.h"

namespace {

// One job: a page in some format, settings of some family.
struct Job {
  std::string name;
  ThermalPageDesc page;
  std::vector<unsigned char> raster;
  OEMDEV settings;
};

// A page with text-like bars, a gradient and a diagonal, so that threshold,
// diffusion, trimming and turning all have something to change.
unsigned char Sample(unsigned x, unsigned y, unsigned seed) {
  if (y < 6 || y + 6 > 200) return 255;  // blank rows to trim
  if ((y / 12) % 3 == 0 && (x / 5 + seed) % 4 != 0) return 0;
  if (x == y + seed) return 0;
  return static_cast<unsigned char>((x * 255) / (x + 40));
}

// A page of width x 200 pixels in one of the accepted formats.
Job MakeJob(const std::string& name, unsigned width, unsigned bitsPerPixel, unsigned seed, unsigned copies) {
  Job job;
  job.name = name;
  const int32_t space = bitsPerPixel == 24  ? THERMAL_CSPACE_RGB
                        : bitsPerPixel == 1 ? THERMAL_CSPACE_K
                                            : THERMAL_CSPACE_SW;
  ThermalPageDesc& page = job.page;
  page = thermaltest::ChunkyPageDesc(width, 200, space, bitsPerPixel == 24 ? 8 : bitsPerPixel);
  page.copies = copies;
  job.raster.assign(static_cast<size_t>(page.bytesPerLine) * page.height, 0);
  for (unsigned y = 0; y < page.height; y++) {
    unsigned char* row = job.raster.data() + static_cast<size_t>(y) * page.bytesPerLine;
    for (unsigned x = 0; x < width; x++) {
      const unsigned char value = Sample(x, y, seed);
      if (bitsPerPixel == 1) {
        if (value < 128) row[x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));  // K: a set bit is ink
      } else if (bitsPerPixel == 8) {
        row[x] = value;
      } else {
        row[3 * x] = value;
        row[3 * x + 1] = static_cast<unsigned char>(255 - (x % 64));
        row[3 * x + 2] = static_cast<unsigned char>(value / 2 + 100);
      }
    }
  }
  job.settings = OEMDEV{};
  job.settings.dwImageSelected = 3;
  return job;
}

// The jobs: every family, threshold and diffusion, turned, mirrored, offset.
std::vector<Job> MakeJobs() {
  std::vector<Job> jobs;
  Job label = MakeJob("TSPL label, diffusion", 832, 24, 1, 2);
  label.settings.iCommandMode = 1;
  label.settings.iPaperType = 1;
  label.settings.iPrintSpeedLabel = 4;
  label.settings.dwImageSelected = 13;
  jobs.push_back(label);

  Job gap = MakeJob("page mode on gap paper, 300 copies", 576, 8, 2, 300);
  gap.settings.iCommandMode = 0;
  gap.settings.iPaperType = 1;
  gap.settings.iOrientation180 = 1;
  jobs.push_back(gap);

  Job continuous = MakeJob("page mode on continuous paper", 384, 1, 3, 2);
  continuous.settings.iCommandMode = 0;
  continuous.settings.iMirrorPrint = 1;
  jobs.push_back(continuous);

  Job receipt = MakeJob("standard mode, framing, diffusion", 576, 24, 4, 1);
  receipt.settings.iCommandMode = 2;
  receipt.settings.iBeeper = 1;
  receipt.settings.iCashDrawer = 3;
  receipt.settings.iCutter = 1;
  receipt.settings.iFeedLengthPageEnd = 12;
  receipt.settings.iBeforeDocLogo = 2;
  receipt.settings.iOffsetX = 2;
  receipt.settings.dwImageSelected = 13;
  jobs.push_back(receipt);

  Job columns = MakeJob("standard mode, ESC *", 384, 8, 5, 3);
  columns.settings.iCommandMode = 2;
  columns.settings.iPrintSpeedReceipt = 1;
  columns.settings.iPrintBlankPage = 1;
  columns.settings.iPrintBlankEnd = 1;
  columns.settings.iFeedLengthDocEnd = 3;
  columns.settings.iCutter = 2;
  jobs.push_back(columns);

  Job bitmap = MakeJob("bare bitmaps", 200, 8, 6, 2);
  bitmap.settings.iCommandMode = 3;
  jobs.push_back(bitmap);
  return jobs;
}

// A whole job of two pages through the job loop into a memory sink; "" and
// a failure when a step failed.
std::string RunJob(const Job& job) {
  std::string out;
  ThermalJob printJob(job.settings, ThermalStringSink(&out));
  printJob.Start();
  for (int page = 0; page < 2; page++) {
    std::string error;
    EXPECT_EQ(printJob.StartPage(job.page, &error), ThermalPageStart::kReady) << error;
    for (uint32_t y = 0; y < job.page.height; y++)
      printJob.PutLine(y, job.raster.data() + static_cast<size_t>(y) * job.page.bytesPerLine);
    EXPECT_TRUE(printJob.EndPage(job.page.copies, &error)) << error;
  }
  printJob.End();
  EXPECT_FALSE(printJob.writeFailed());
  return out;
}

TEST(CoreThreads, ConcurrentJobsWriteWhatSequentialJobsWrite) {
  const std::vector<Job> jobs = MakeJobs();
  std::vector<std::string> expected;
  for (const Job& job : jobs) {
    expected.push_back(RunJob(job));
    // Each family wrote its page data behind the 600 zero bytes.
    EXPECT_GT(expected.back().size(), 600u * 2) << job.name;
  }
  // Different families write different bytes, so a mixed-up sink shows.
  for (size_t i = 1; i < expected.size(); i++) EXPECT_NE(expected[i], expected[i - 1]);

  // Every job twice at once on its own thread, three rounds.
  const size_t threads = 2 * jobs.size();
  for (int round = 0; round < 3; round++) {
    std::vector<std::string> results(threads);
    std::vector<std::thread> workers;
    for (size_t t = 0; t < threads; t++)
      workers.emplace_back([&, t] { results[t] = RunJob(jobs[t % jobs.size()]); });
    for (std::thread& worker : workers) worker.join();
    for (size_t t = 0; t < threads; t++) {
      SCOPED_TRACE(jobs[t % jobs.size()].name);
      EXPECT_TRUE(results[t] == expected[t % jobs.size()])
          << "thread " << t << " wrote " << results[t].size() << " bytes, expected "
          << expected[t % jobs.size()].size();
    }
  }
}

}  // namespace
