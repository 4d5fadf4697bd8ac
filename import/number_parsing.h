// The text number readers, written once over any byte source with `bool next(bit8&)` (which
// leaves its argument unchanged at the end of data). The public readers in number_readers.h
// run them over a stream; the STL and OBJ readers over their block buffers.
//
// Look-ahead protocol: a reader fetches its first byte itself; on success c holds the byte that
// ended the number (already consumed), or the number's last byte when the data ended there.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "core/arrays.h"

namespace kavelo::import {

// Tab, line feed, vertical tab, carriage return and space; form feed is not one of them.
inline bool isNumberSpace(bit8 c) { return c == 9 || c == 10 || c == 11 || c == 13 || c == 32; }
inline bool isDigit(bit8 c) { return c >= '0' && c <= '9'; }

// About the largest float divided by 10, and ten times the smallest normal float.
inline const float kGrowLimit = std::bit_cast<float>(0x7DCCCCCCu);
inline const float kShrinkLimit = std::bit_cast<float>(0x02200000u);

// value × 10 + digit, rounded once to single precision. The product is exact in double; so is
// the sum below 2^53, and above it a nonzero digit can only matter at a rounding midpoint,
// which a nudge of one double step decides the same way.
inline float timesTenPlus(float value, int digit) {
  const double s = double(value) * 10.0;
  if (s < 0x1p53) return float(s + digit);
  return float(digit ? std::nextafter(s, INFINITY) : s);
}

template <class Src>
bool skipNumberSpace(Src& src, bit8& c) {
  if (!src.next(c)) return false;
  while (isNumberSpace(c))
    if (!src.next(c)) return false;
  return true;
}

// Decimal digits starting at c (which must be one) into a magnitude of at most limit.
template <class Src>
bool readMagnitude(Src& src, bit8& c, std::uint64_t limit, std::uint64_t& magnitude) {
  if (!isDigit(c)) return false;
  std::uint64_t v = 0;
  do {
    v = v * 10 + std::uint64_t(c - '0');
    if (v > limit) return false;
    if (!src.next(c)) break;
  } while (isDigit(c));
  magnitude = v;
  return true;
}

template <class Src>
bool parseInt(Src& src, bit8& c, std::int32_t& result) {
  if (!skipNumberSpace(src, c)) return false;
  const bool negative = c == '-';
  if ((c == '-' || c == '+') && !src.next(c)) return false;
  std::uint64_t m;
  if (!readMagnitude(src, c, negative ? 2147483648u : 2147483647u, m)) return false;
  result = negative ? std::int32_t(-std::int64_t(m)) : std::int32_t(m);
  return true;
}

template <class Src>
bool parseUnsigned(Src& src, bit8& c, std::uint32_t& result) {
  if (!skipNumberSpace(src, c)) return false;
  std::uint64_t m;
  if (!readMagnitude(src, c, 0xFFFFFFFFu, m)) return false;
  result = std::uint32_t(m);
  return true;
}

template <class Src>
bool parseFloat(Src& src, bit8& c, float& result) {
  if (!skipNumberSpace(src, c)) return false;
  const bool negative = c == '-';
  if ((c == '-' || c == '+') && !src.next(c)) return false;
  float value = 0.0f;
  bool digits = false;
  if (isDigit(c)) {
    digits = true;
    do {
      if (value > kGrowLimit) return false;
      value = timesTenPlus(value, c - '0');
      if (!src.next(c)) break;
    } while (isDigit(c));
  } else if (c != '.') {
    return false;
  }
  if (c == '.') {
    // A number may also start at its point ('.5', '-.8e-1'), but it needs a digit somewhere.
    float fraction = 0.0f, divisor = 1.0f;
    bool fractionDigits = false;
    if (src.next(c)) {
      while (isDigit(c)) {
        fractionDigits = true;
        if (double(divisor) < 1e38) {
          divisor = divisor * 10.0f;
          fraction = timesTenPlus(fraction, c - '0');
        }
        if (!src.next(c)) break;
      }
    }
    if (!digits && !fractionDigits) return false;
    value = value + fraction / divisor;
  }
  if (c == 'e' || c == 'E') {
    std::int32_t exponent;
    if (!parseInt(src, c, exponent)) return false;
    if (exponent > 0) {
      // A zero stays zero: stop early so that a huge exponent cannot keep the reader busy.
      for (std::int32_t k = 0; k < exponent && value != 0.0f; ++k) {
        if (value > kGrowLimit) return false;
        value = value * 10.0f;
      }
    } else {
      for (std::int64_t k = 0; k < -std::int64_t(exponent); ++k) {
        if (value < kShrinkLimit) return false;
        value = value * 0.1f;
      }
    }
  }
  result = negative ? -value : value;
  return true;
}

}  // namespace kavelo::import
