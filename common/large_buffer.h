// Large work buffers (the phase-map makers' transform grid and decoded
// images, the fringe-scan programs' images and sums). A buffer of 2 MiB and
// more is mapped straight from the system, 2 MiB-aligned, with huge pages
// asked for: fresh pages are already zero (no clearing pass), and huge pages
// save most of the page faults, which are dear when a process touches
// hundreds of megabytes once, and most of the TLB misses of the transform's
// column passes. Smaller buffers, and all buffers in sanitizer builds (so
// that the checks see them), live on the heap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PCT_LARGE_BUFFER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(PCT_LARGE_BUFFER_ASAN)
#define PCT_LARGE_BUFFER_MAP 0
#elif defined(__unix__)
#include <sys/mman.h>
#define PCT_LARGE_BUFFER_MAP 1
#else
#define PCT_LARGE_BUFFER_MAP 0
#endif

class LargeBuffer {
 public:
  LargeBuffer() = default;
  LargeBuffer(const LargeBuffer&) = delete;
  LargeBuffer& operator=(const LargeBuffer&) = delete;
  ~LargeBuffer() { Release(); }

  // `bytes` zeroed bytes; nullptr when they cannot be had. When mapped,
  // the byte at `aligned_offset` (below 2 MiB) starts a huge page, so a
  // caller whose first bytes are never touched keeps them out of the huge
  // pages it uses. Any earlier buffer is released first.
  void* Allocate(std::size_t bytes, std::size_t aligned_offset = 0) {
    Release();
#if PCT_LARGE_BUFFER_MAP
    if (bytes >= kHugePage && aligned_offset < kHugePage) {
      if (bytes > SIZE_MAX - 3 * kHugePage) return nullptr;
      const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
      // Room to move the start to the boundary, and the page before it.
      const std::size_t length = rounded + 2 * kHugePage;
      void* mapping = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (mapping == MAP_FAILED) return nullptr;
      mapping_ = mapping;
      mapping_bytes_ = length;
      const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(mapping);
      const std::uintptr_t boundary = (start + kHugePage + kHugePage - 1) / kHugePage * kHugePage;
#ifdef MADV_HUGEPAGE
      madvise(reinterpret_cast<void*>(boundary - kHugePage), rounded + kHugePage, MADV_HUGEPAGE);  // a hint only
#endif
      data_ = reinterpret_cast<void*>(boundary - aligned_offset);
      return data_;
    }
#else
    (void)aligned_offset;
#endif
    try {
      heap_.assign((bytes + sizeof(double) - 1) / sizeof(double), 0.0);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
    data_ = heap_.data();
    return data_;
  }

  void* data() const { return data_; }

  // Gives the memory from byte `offset` on back to the system (the buffer
  // keeps its size; those bytes must not be used again). Only mapped
  // buffers give anything back.
  void ReleaseFrom(std::size_t offset) {
#if PCT_LARGE_BUFFER_MAP
    if (mapping_ == nullptr) return;
    constexpr std::size_t kPage = 4096;
    const std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(data_) + offset + kPage - 1) / kPage * kPage;
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(mapping_) + mapping_bytes_;
    if (from < end) madvise(reinterpret_cast<void*>(from), end - from, MADV_DONTNEED);
#else
    (void)offset;
#endif
  }

  void Release() {
#if PCT_LARGE_BUFFER_MAP
    if (mapping_ != nullptr) munmap(mapping_, mapping_bytes_);
    mapping_ = nullptr;
    mapping_bytes_ = 0;
#endif
    std::vector<double>().swap(heap_);
    data_ = nullptr;
  }

 private:
  static constexpr std::size_t kHugePage = std::size_t{2} << 20;

  void* data_ = nullptr;
  void* mapping_ = nullptr;
  std::size_t mapping_bytes_ = 0;
  std::vector<double> heap_;
};
