// The mesh an STL file is read into: distinct vertices and triangles that index them.
#pragma once

#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "core/arrays.h"

struct Vec3f {
  float x, y, z;
};

// One triangle: vertex indexes in file order and the facet normal exactly as the file gives it.
struct TriFacet {
  nat i0, i1, i2;
  Vec3f normal;
};
static_assert(sizeof(TriFacet) == 24);

// An owned array of plain elements. reset(n) drops the contents and makes room for n new,
// uninitialised elements; extend(n) keeps them and adds n more, growing the storage
// geometrically, so that a reader appending piece by piece stays linear.
// Allocation failure throws std::bad_alloc.
template <class T>
class DynArray {
  static_assert(std::is_trivially_copyable_v<T>, "DynArray holds plain data");

 public:
  DynArray() = default;
  DynArray(const DynArray&) = delete;
  DynArray& operator=(const DynArray&) = delete;
  ~DynArray() { std::free(data_); }

  nat size() const { return count_; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  T& operator[](nat i) { return data_[i]; }
  const T& operator[](nat i) const { return data_[i]; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + count_; }

  void reset(nat n) {
    std::free(data_);
    data_ = nullptr;
    count_ = capacity_ = 0;
    if (n == 0) return;
    data_ = static_cast<T*>(std::malloc(sizeof(T) * std::size_t(n)));
    if (!data_) throw std::bad_alloc();
    count_ = capacity_ = n;
  }

  // Keeps the first n elements (n ≤ size()) in the same storage.
  void truncate(nat n) {
    if (n < count_) count_ = n;
  }
  void swap(DynArray& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(count_, other.count_);
    std::swap(capacity_, other.capacity_);
  }

  // Adds n elements after the present ones and returns the first of them.
  T* extend(nat n) {
    const std::size_t needed = std::size_t(count_) + n;
    if (needed > 0xFFFFFFFFu) throw std::bad_alloc();
    if (needed > capacity_) {
      std::size_t c = capacity_ ? std::size_t(capacity_) * 2 : 16;
      if (c < needed) c = needed;
      if (c > 0xFFFFFFFFu) c = 0xFFFFFFFFu;
      void* p = std::realloc(data_, sizeof(T) * c);
      if (!p) throw std::bad_alloc();
      data_ = static_cast<T*>(p);
      capacity_ = nat(c);
    }
    T* first = data_ + count_;
    count_ = nat(needed);
    return first;
  }

 private:
  T* data_ = nullptr;
  nat count_ = 0;
  nat capacity_ = 0;
};

struct TriMesh {
  DynArray<Vec3f> vertices;
  DynArray<TriFacet> facets;
};
