// Memory of its own for a large array of plain elements: an anonymous mapping, zeros until
// written, given back whole.
#pragma once

#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <limits>
#include <new>
#include <utility>

namespace kavelo::import {

// How the mapping gets its pages.
// - Small: as they are first written, in small pages; for memory that several threads fill side
//   by side, where each large page would be cleared by one thread while the others wait for it.
// - Large: as they are first written, in large pages where the system gives them; for memory one
//   thread writes through from end to end (a five-hundredth of the page faults).
// - Populated: every page at once, when mapped; for memory read here and there before it is
//   written (a table), where each page would otherwise be mapped as the shared zero page at its
//   first read and copied at its first write: two faults, and in a process of several threads a
//   flush of every thread's address cache (measured at a third of the time of a 2 M-facet convert
//   on four threads).
enum class Backing { Small, Large, Populated };

template <class T, Backing kBacking>
class MappedArray {
 public:
  MappedArray() = default;
  explicit MappedArray(std::size_t n) { map(n); }
  MappedArray(const MappedArray&) = delete;
  MappedArray& operator=(const MappedArray&) = delete;
  MappedArray(MappedArray&& other) noexcept { *this = std::move(other); }
  MappedArray& operator=(MappedArray&& other) noexcept {
    if (this != &other) {
      release();
      std::swap(data_, other.data_);
      std::swap(bytes_, other.bytes_);
    }
    return *this;
  }
  ~MappedArray() { release(); }

  // Room for n elements (at least one), in place of what was mapped. Throws std::bad_alloc.
  void map(std::size_t n) {
    release();
    if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_alloc();
    const std::size_t bytes = std::max<std::size_t>(n, 1) * sizeof(T);
    int flags = MAP_PRIVATE | MAP_ANONYMOUS;
    if constexpr (kBacking == Backing::Small) flags |= MAP_NORESERVE;
    if constexpr (kBacking == Backing::Populated) flags |= MAP_POPULATE;
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, flags, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    if constexpr (kBacking == Backing::Large) ::madvise(p, bytes, MADV_HUGEPAGE);
#endif
    data_ = static_cast<T*>(p);
    bytes_ = bytes;
  }
  void release() {
    if (data_) ::munmap(data_, bytes_);
    data_ = nullptr;
    bytes_ = 0;
  }

  std::size_t size() const { return bytes_ / sizeof(T); }
  T* data() const { return data_; }
  T& operator[](std::size_t i) const { return data_[i]; }

 private:
  std::size_t bytes_ = 0;
  T* data_ = nullptr;
};

}  // namespace kavelo::import
