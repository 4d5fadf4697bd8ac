// The small array vocabulary shared by every part of Kavelo and by exported code:
// bit8 and nat, the non-owning CArrRef and the growable Suite.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

using bit8 = std::uint8_t;
using nat = std::uint32_t;

// A non-owning view of count elements at data.
template <class T>
struct CArrRef {
  const T* data = nullptr;
  nat count = 0;

  CArrRef() = default;
  CArrRef(const T* d, nat n) : data(d), count(n) {}
  nat size() const { return count; }
  const T& operator[](nat i) const { return data[i]; }
  const T* begin() const { return data; }
  const T* end() const { return data + count; }
};

// A growable array of trivially copyable elements. Capacity starts at 16 on first use and
// doubles when an append finds it full; resize and reserve reallocate to exactly the size asked.
// Allocation failure throws std::bad_alloc, which the importers turn into a failed import.
template <class T>
class Suite {
  static_assert(std::is_trivially_copyable_v<T>, "Suite holds plain data");

 public:
  Suite() = default;
  explicit Suite(nat capacity) { reserve(capacity); }
  Suite(const Suite&) = delete;
  Suite& operator=(const Suite&) = delete;
  Suite(Suite&& o) noexcept : count_(o.count_), capacity_(o.capacity_), data_(o.data_) {
    o.count_ = o.capacity_ = 0;
    o.data_ = nullptr;
  }
  Suite& operator=(Suite&& o) noexcept {
    if (this != &o) {
      std::free(data_);
      count_ = o.count_;
      capacity_ = o.capacity_;
      data_ = o.data_;
      o.count_ = o.capacity_ = 0;
      o.data_ = nullptr;
    }
    return *this;
  }
  ~Suite() { std::free(data_); }

  nat size() const { return count_; }
  nat capacity() const { return capacity_; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  T& operator[](nat i) { return data_[i]; }
  const T& operator[](nat i) const { return data_[i]; }
  T* begin() { return data_; }
  T* end() { return data_ + count_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + count_; }
  operator CArrRef<T>() const { return CArrRef<T>(data_, count_); }

  // The count becomes n; storage grows to exactly n when n exceeds the capacity.
  // New elements are zero.
  void resize(nat n) {
    if (n > capacity_) reallocate(n);
    if (n > count_) std::memset(static_cast<void*>(data_ + count_), 0, sizeof(T) * (n - count_));
    count_ = n;
  }
  // Reallocates to exactly n elements, keeping those that fit.
  void reserve(nat n) {
    reallocate(n);
    if (count_ > n) count_ = n;
  }
  void clear() { count_ = 0; }

  T& append(const T& value) {
    if (count_ == capacity_) grow(count_ + 1);
    data_[count_] = value;
    return data_[count_++];
  }
  void appendAll(CArrRef<T> items) { appendAll(items.data, items.count); }
  void appendAll(const T* items, nat n) {
    if (n == 0) return;
    if (std::size_t(count_) + n > 0xFFFFFFFFu) throw std::bad_alloc();
    if (count_ + n > capacity_) grow(count_ + n);
    std::memcpy(static_cast<void*>(data_ + count_), items, sizeof(T) * n);
    count_ += n;
  }

 private:
  void grow(std::size_t needed) {
    std::size_t c = capacity_ ? capacity_ : 16;
    while (c < needed) c *= 2;
    if (c > 0xFFFFFFFFu) c = 0xFFFFFFFFu;
    if (c < needed) throw std::bad_alloc();
    reallocate(nat(c));
  }
  void reallocate(nat n) {
    if (n == capacity_) return;
    if (n == 0) {
      std::free(data_);
      data_ = nullptr;
      capacity_ = 0;
      return;
    }
    void* p = std::realloc(data_, sizeof(T) * std::size_t(n));
    if (!p) throw std::bad_alloc();
    data_ = static_cast<T*>(p);
    capacity_ = n;
  }

  nat count_ = 0;
  nat capacity_ = 0;
  T* data_ = nullptr;
};
