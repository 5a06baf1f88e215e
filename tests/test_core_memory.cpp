// Memory of a page conversion: the peak the validator counts for each page
// format, and the huge-page blocks that page buffers and images live in.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include <opencv2/core.hpp>

#include "core_pages.h"
#include "page_memory.h"
#include "page_validator.h"

namespace {

using thermaltest::ChunkyPageDesc;

// Buffer, the intake's converted or unscaled colour copy, and samples + 4
// bytes a scaled pixel.
TEST(PagePeak, CountsTheBufferTheIntakeCopiesAndTheScaledPixels) {
  const uint64_t px = 576 * 1000;
  const struct {
    const char* name;
    ThermalPageDesc page;
    uint64_t peak;
  } cases[] = {
      {"8-bit gray, read in place", ChunkyPageDesc(576, 1000, THERMAL_CSPACE_SW, 8), px + 5 * px},
      {"RGB, read in place", ChunkyPageDesc(576, 1000, THERMAL_CSPACE_RGB, 8), 3 * px + 7 * px},
      {"RGBA, read in place", ChunkyPageDesc(576, 1000, THERMAL_CSPACE_RGBA, 8), 4 * px + 8 * px},
      {"1-bit, unpacked to a byte a pixel", ChunkyPageDesc(576, 1000, THERMAL_CSPACE_K, 1), px / 8 + px + 5 * px},
      {"8-bit K, inverted into a copy", ChunkyPageDesc(576, 1000, THERMAL_CSPACE_K, 8), px + px + 5 * px},
      {"16-bit RGB, high bytes into a copy", ChunkyPageDesc(576, 1000, THERMAL_CSPACE_RGB, 16),
       6 * px + 3 * px + 7 * px},
      // 406 x 203 dpi halves both sides: 50 x 25 scaled pixels.
      {"RGB scaled down, colour image before scaling", ChunkyPageDesc(100, 50, THERMAL_CSPACE_RGB, 8, 406, 203),
       15000 + 15000 + 7 * 1250},
      // 203 x 406 dpi doubles both sides: 200 x 100; gray is scaled from the buffer.
      {"8-bit gray scaled up", ChunkyPageDesc(100, 50, THERMAL_CSPACE_W, 8, 203, 406), 5000 + 5 * 20000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ThermalPagePeakBytes(&c.page), c.peak);
  }
  EXPECT_EQ(ThermalPagePeakBytes(nullptr), 0u);
  const ThermalPageDesc huge = ChunkyPageDesc(0xFFFFFFFFu, 0xFFFFFFFFu, THERMAL_CSPACE_RGB, 8, 1, 1000);
  EXPECT_EQ(ThermalPagePeakBytes(&huge), UINT64_MAX);
}

// Blocks of every kind (from malloc, mapped, mapped in huge pages) hold every
// byte asked for; those of 2 MiB and more start on a 2 MiB boundary, so the
// kernel can back them with huge pages.
TEST(PageMemory, LargeBlocksAreAlignedToHugePagesAndWritable) {
  for (size_t size : {size_t{1}, size_t{4096}, (size_t{256} << 10) - 1, size_t{256} << 10, (size_t{2} << 20) - 1,
                      size_t{2} << 20, (size_t{5} << 20) + 123}) {
    SCOPED_TRACE(size);
    unsigned char* block = static_cast<unsigned char*>(ThermalPageAlloc(size));
    ASSERT_NE(block, nullptr);
    if (size >= (size_t{2} << 20)) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % (size_t{2} << 20), 0u);
    }
    memset(block, 0xA5, size);
    EXPECT_EQ(block[size - 1], 0xA5);
    ThermalPageFree(block, size);
  }
  ThermalPageFree(nullptr, 10);
}

// After the switch, large images are huge-page blocks and every image keeps
// working: copies, views and release.
TEST(PageMemory, ImagesUseHugePageBlocksOnceSwitched) {
  ThermalUseHugePagesForImages();
  cv::Mat large(2000, 1200, CV_8UC3, cv::Scalar(1, 2, 3));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(large.data) % (size_t{2} << 20), 0u);
  cv::Mat copy = large.clone();
  EXPECT_EQ(cv::norm(copy, large, cv::NORM_INF), 0);
  const cv::Mat small(10, 10, CV_8UC1, cv::Scalar(7));
  EXPECT_EQ(small.at<uchar>(9, 9), 7);
  cv::Mat view = large(cv::Rect(10, 10, 5, 5));
  large.release();
  EXPECT_EQ(view.at<cv::Vec3b>(0, 0), cv::Vec3b(1, 2, 3));
}

}  // namespace
