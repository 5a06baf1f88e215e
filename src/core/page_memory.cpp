// Memory for page-sized buffers and images, faulted in at once and in
// transparent huge pages.
#include "page_memory.h"

#include <cstdint>
#include <cstdlib>

#include <opencv2/core.hpp>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

constexpr size_t kHugePage = 2u << 20;  // x86-64 and arm64 with 4 KiB base pages
constexpr size_t kBasePage = 4096;
constexpr size_t kMappedFrom = 256u << 10;  // blocks mapped by themselves and faulted in at once

// Rounds up to a multiple of a power of two.
size_t RoundUp(size_t size, size_t unit) { return (size + unit - 1) & ~(unit - 1); }

// Whether a block is mapped by itself rather than taken from malloc.
bool Mapped(size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  return size >= kMappedFrom;
#else
  (void)size;
  return false;
#endif
}

// OpenCV's standard allocator, with large blocks from ThermalPageAlloc.
class HugePageMatAllocator : public cv::MatAllocator {
 public:
  // Steps and size as OpenCV's standard allocator computes them.
  cv::UMatData* allocate(int dims, const int* sizes, int type, void* data0, size_t* step, cv::AccessFlag,
                         cv::UMatUsageFlags) const override {
    size_t total = CV_ELEM_SIZE(type);
    for (int i = dims - 1; i >= 0; i--) {
      if (step) {
        if (data0 && step[i] != cv::Mat::AUTO_STEP) {
          CV_Assert(total <= step[i]);
          total = step[i];
        } else {
          step[i] = total;
        }
      }
      total *= static_cast<size_t>(sizes[i]);
    }
    uchar* data = static_cast<uchar*>(data0);
    if (!data && !Mapped(total)) {
      data = static_cast<uchar*>(cv::fastMalloc(total));  // aligned as OpenCV's own images, throws when out of memory
    } else if (!data) {
      data = static_cast<uchar*>(ThermalPageAlloc(total));
      if (!data) CV_Error_(cv::Error::StsNoMem, ("Failed to allocate %zu bytes", total));
    }
    cv::UMatData* u = new cv::UMatData(this);
    u->data = u->origdata = data;
    u->size = total;
    if (data0) u->flags |= cv::UMatData::USER_ALLOCATED;
    return u;
  }

  bool allocate(cv::UMatData* u, cv::AccessFlag, cv::UMatUsageFlags) const override { return u != nullptr; }

  void deallocate(cv::UMatData* u) const override {
    if (!u) return;
    CV_Assert(u->urefcount == 0);
    CV_Assert(u->refcount == 0);
    if (!(u->flags & cv::UMatData::USER_ALLOCATED)) {
      if (Mapped(u->size)) {
        ThermalPageFree(u->origdata, u->size);
      } else {
        cv::fastFree(u->origdata);
      }
      u->origdata = nullptr;
    }
    delete u;
  }
};

}  // namespace

// Blocks of 256 KiB and more: a private mapping populated at once, since
// every byte of a page buffer or image is written. From 2 MiB its start is
// aligned to 2 MiB, so every whole 2 MiB inside it can be one huge page; its
// length is the block's (rounded to base pages), so a short tail stays in
// base pages and costs no more resident memory than it holds.
void* ThermalPageAlloc(size_t size) {
  if (!Mapped(size)) return malloc(size > 0 ? size : 1);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  const size_t length = RoundUp(size, kBasePage);
  if (length < kHugePage) {
    // MAP_POPULATE: one system call instead of a fault per page.
    void* block = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    return block == MAP_FAILED ? nullptr : block;
  }
  const size_t reserved = length + kHugePage;
  void* region = mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (region == MAP_FAILED) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(region);
  const uintptr_t aligned = RoundUp(start, kHugePage);
  // Hand back the unaligned head and the unused tail of the reservation.
  if (aligned > start) munmap(region, aligned - start);
  const size_t tail = reserved - (aligned - start) - length;
  if (tail > 0) munmap(reinterpret_cast<void*>(aligned + length), tail);
  void* block = reinterpret_cast<void*>(aligned);
  // Only advice: where huge pages are off, the block is an ordinary mapping.
  madvise(block, length, MADV_HUGEPAGE);
  // Populated after the advice, so in huge pages (Linux 5.14 and later; an
  // older kernel refuses the advice and the block faults in as it is used).
#if defined(MADV_POPULATE_WRITE)
  madvise(block, length, MADV_POPULATE_WRITE);
#endif
  return block;
#else
  return nullptr;
#endif
}

// Unmaps a mapped block, frees the others.
void ThermalPageFree(void* block, size_t size) {
  if (!block) return;
  if (!Mapped(size)) {
    free(block);
    return;
  }
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  munmap(block, RoundUp(size, kBasePage));
#endif
}

// One allocator for the process, never destroyed: images may outlive any
// scope that could own it.
void ThermalUseHugePagesForImages() {
  static HugePageMatAllocator* allocator = new HugePageMatAllocator();
  cv::Mat::setDefaultAllocator(allocator);
}

// Every image step allocates a new page image and frees the last one. By
// default glibc hands such blocks back to the kernel at once, and faulting
// them in again costs more than the step itself (several times the whole
// threshold binarisation of a colour receipt); they are kept for reuse.
// OpenCV's thread pool, started by the first parallel step, would load its
// allocator and runtime libraries and a worker per core, which costs a
// page's whole threshold binarisation and more; the filter runs one job and
// exits, and a printer application runs each job on a thread of its own,
// while on a print server the other cores are busy with other jobs anyway.
void ThermalTuneProcess() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
#endif
  ThermalUseHugePagesForImages();
  cv::setNumThreads(0);
}
