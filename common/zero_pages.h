// A buffer of pages mapped straight from the system and never cleared by
// hand: every byte reads 0 until it is written, and a page takes memory
// only once something is written to it. For a large block that is filled
// piece by piece and may be given up early (rawweave's sinogram): a run
// that fails before it stores anything has spent neither time nor memory on
// the block. Unlike LargeBuffer (large_buffer.h) the pages are mapped in
// sanitizer builds too, so that those builds behave the same way; the
// sanitizers see the mapping as ordinary memory.
#pragma once

#include <sys/mman.h>

#include <cstddef>

class ZeroPages {
 public:
  ZeroPages() = default;
  ZeroPages(const ZeroPages&) = delete;
  ZeroPages& operator=(const ZeroPages&) = delete;
  ~ZeroPages() { Release(); }

  // Maps `bytes` bytes, all 0. Returns 0, or -1 when the system will not
  // give them (the buffer is then empty). Zero bytes map nothing: data() is
  // nullptr. Any earlier mapping is released first.
  int Allocate(std::size_t bytes) {
    Release();
    if (bytes == 0) return 0;
    void* mapping = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) return -1;
    data_ = mapping;
    bytes_ = bytes;
    return 0;
  }

  void* data() const { return data_; }
  std::size_t size() const { return bytes_; }

  void Release() {
    if (data_ != nullptr) munmap(data_, bytes_);
    data_ = nullptr;
    bytes_ = 0;
  }

 private:
  void* data_ = nullptr;
  std::size_t bytes_ = 0;
};
