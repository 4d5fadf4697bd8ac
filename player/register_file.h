// One register file of the player's virtual machine: grows by doubling from 16 and never
// shrinks; registers that do not exist read as 0 and are never touched.
#pragma once

#include <cstdint>
#include <new>

#include "core/arrays.h"
#include "core/limits.h"

namespace kavelo {

template <class T>
class RegisterFile {
 public:
  nat count() const { return values_.size(); }
  const T* data() const { return values_.data(); }

  // Register i, or 0 when it does not exist.
  T read(std::uint64_t i) const { return i < values_.size() ? values_[nat(i)] : T(0); }
  // Register i when it exists; null otherwise.
  T* existing(std::uint64_t i) { return i < values_.size() ? values_.data() + i : nullptr; }
  // The n registers from first when all of them exist; null otherwise.
  T* existingSpan(std::uint64_t first, nat n) { return first + n <= values_.size() ? values_.data() + first : nullptr; }

  // Register i for writing, after growing the file to i + 1; null when that passes the cap.
  T* writable(std::uint64_t i) {
    if (i < values_.size()) return values_.data() + i;
    return cover(i + 1) ? values_.data() + i : nullptr;
  }
  // The n registers from first for writing, after growing the file to first + n (grown only
  // when that is above the count); null when that passes the cap.
  T* writableSpan(std::uint64_t first, nat n) { return cover(first + n) ? values_.data() + first : nullptr; }

  // Grows the file so that at least need registers exist. The count starts at 16 and doubles
  // while below need; new registers are 0. False (and nothing changes) when need passes the
  // cap or memory runs out.
  bool cover(std::uint64_t need) {
    if (need <= values_.size()) return true;
    if (need > kMaxRegisters) return false;
    std::uint64_t n = values_.size() ? values_.size() : 16;
    while (n < need) n *= 2;
    try {
      values_.resize(nat(n));  // reallocates to exactly n, keeps the old values, zeroes the new
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }

 private:
  Suite<T> values_;
};

}  // namespace kavelo
