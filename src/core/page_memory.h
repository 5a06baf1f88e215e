// Memory for page-sized buffers and images, faulted in at once and in
// transparent huge pages.
//
// A page buffer or image is hundreds of kilobytes to megabytes that are
// written once; in 4 KiB pages the kernel takes a fault, a zeroing and a
// mapping for each of them, which costs more than the image work itself.
// Blocks of 256 KiB and more are mapped on their own and populated in one
// call; from 2 MiB they are also asked for in 2 MiB pages where the kernel
// hands them out on request (transparent_hugepage "madvise", the Debian
// default): one fault per 2 MiB, or none. Smaller blocks come from the C
// allocator as before.
#pragma once

#include <cstddef>

// A block of size bytes (uninitialised), or null when memory runs out.
void* ThermalPageAlloc(size_t size);

// Releases a block of ThermalPageAlloc with the same size; null is ignored.
void ThermalPageFree(void* block, size_t size);

// Makes OpenCV allocate every new image through ThermalPageAlloc. Process
// wide: a program calls it once at start-up, before it makes any image
// (images made before keep their allocator, which releases them).
void ThermalUseHugePagesForImages();

// Tunes the process for converting pages, once at start-up, before it makes
// any image; the filter, the printer application's server and the
// benchmarks call it alike, so what is measured is what runs:
// - freed page-sized memory stays in the process for the next image step;
// - images of 256 KiB and more come from ThermalPageAlloc (as
//   ThermalUseHugePagesForImages);
// - OpenCV runs its image steps on the calling thread alone.
void ThermalTuneProcess();
