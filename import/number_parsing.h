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

// Eight bytes of text read at once (the first in the lowest byte), less '0' each by this
// exclusive or: how many of them, from the first, were digits (0 to 8). A digit is then below
// 10; any other byte has a high bit or exceeds 9, and adding 6 shows it (a carry out of such a
// byte only reaches bytes after it).
constexpr std::uint64_t kZeroDigits = 0x3030303030303030ull;
inline int leadingDigitCount(std::uint64_t lessZeros) {
  const std::uint64_t other = (lessZeros | (lessZeros + 0x0606060606060606ull)) & 0xF0F0F0F0F0F0F0F0ull;
  return other ? std::countr_zero(other) >> 3 : 8;
}

// The value of eight digits, a byte 0 to 9 each, the first (most significant) in the lowest
// byte: pairs, then fours, then all eight.
inline std::uint32_t eightDigitsValue(std::uint64_t digits) {
  std::uint64_t v = (digits * 10 + (digits >> 8)) & 0x00FF00FF00FF00FFull;
  v = (v * 100 + (v >> 16)) & 0x0000FFFF0000FFFFull;
  return std::uint32_t((v * 10000 + (v >> 32)) & 0xFFFFFFFFull);
}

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
inline __attribute__((always_inline)) bool skipNumberSpace(Src& src, bit8& c) {
  bit8 ch;
  if (!src.next(ch)) return false;
  while (isNumberSpace(ch))
    if (!src.next(ch)) {
      c = ch;
      return false;
    }
  c = ch;
  return true;
}

// Decimal digits starting at c (which must be one) into a magnitude of at most limit.
// (The loops below work on a local copy of the look-ahead: a byte written through a reference
// may alias anything, which would keep the buffer's position out of registers.)
template <class Src>
inline __attribute__((always_inline)) bool readMagnitude(Src& src, bit8& c, std::uint64_t limit,
                                                         std::uint64_t& magnitude) {
  bit8 ch = c;
  if (!isDigit(ch)) return false;
  std::uint64_t v = 0;
  bool ok = true;
  do {
    v = v * 10 + std::uint64_t(ch - '0');
    if (v > limit) {
      ok = false;
      break;
    }
    if (!src.next(ch)) break;
  } while (isDigit(ch));
  c = ch;
  magnitude = v;
  return ok;
}

#define KAVELO_INLINE inline __attribute__((always_inline))

template <class Src>
KAVELO_INLINE bool parseIntLocal(Src& src, bit8& c, std::int32_t& result) {
  if (!skipNumberSpace(src, c)) return false;
  const bool negative = c == '-';
  if ((c == '-' || c == '+') && !src.next(c)) return false;
  std::uint64_t m;
  if (!readMagnitude(src, c, negative ? 2147483648u : 2147483647u, m)) return false;
  result = negative ? std::int32_t(-std::int64_t(m)) : std::int32_t(m);
  return true;
}

template <class Src>
bool parseInt(Src& src, bit8& c, std::int32_t& result) {
  bit8 ch = c;
  const bool ok = parseIntLocal(src, ch, result);
  c = ch;
  return ok;
}

template <class Src>
bool parseUnsigned(Src& src, bit8& c, std::uint32_t& result) {
  if (!skipNumberSpace(src, c)) return false;
  std::uint64_t m;
  if (!readMagnitude(src, c, 0xFFFFFFFFu, m)) return false;
  result = std::uint32_t(m);
  return true;
}

// The divisors of the fraction digits: 10^k, each step rounded to single precision, for as long
// as the divisor stays below 1e38 (so at most kFractionDigits digits count).
struct FractionDivisors {
  float value[48];
  int count = 0;  // digits that count
  FractionDivisors() {
    value[0] = 1.0f;
    while (double(value[count]) < 1e38) {
      value[count + 1] = value[count] * 10.0f;
      ++count;
    }
  }
};
inline const FractionDivisors kFractionDivisors;

// Digits accumulate in an integer while every step is exact in single precision (below 2^24);
// from the first step that rounds on, in single precision digit by digit.
template <class Src>
KAVELO_INLINE bool readDigitRun(Src& src, bit8& c, float& value, int maxDigits, int& counted, bool checkGrowth) {
  bit8 ch = c;
  std::uint64_t m = 0;
  bool exact = true;
  int n = 0;
  bool ok = true;
  do {
    if (n < maxDigits) {
      const int d = ch - '0';
      if (exact) {
        const std::uint64_t next = m * 10 + std::uint64_t(d);
        if (next < (std::uint64_t(1) << 24)) {
          m = next;
        } else {
          value = float(next);  // the first rounding step: below 2^28, so this rounds once
          exact = false;
        }
      } else {
        if (checkGrowth && value > kGrowLimit) {
          ok = false;
          break;
        }
        value = timesTenPlus(value, d);
      }
      ++n;
    }
    if (!src.next(ch)) break;
  } while (isDigit(ch));
  if (exact) value = float(m);
  c = ch;
  counted = n;
  return ok;
}

template <class Src>
KAVELO_INLINE bool parseFloatLocal(Src& src, bit8& c, float& result) {
  if (!skipNumberSpace(src, c)) return false;
  const bool negative = c == '-';
  if ((c == '-' || c == '+') && !src.next(c)) return false;
  float value = 0.0f;
  bool digits = false;
  if (isDigit(c)) {
    digits = true;
    int counted;
    if (!readDigitRun(src, c, value, 1 << 30, counted, true)) return false;
  } else if (c != '.') {
    return false;
  }
  if (c == '.') {
    // A number may also start at its point ('.5', '-.8e-1'), but it needs a digit somewhere.
    bool fractionDigits = false;
    if (src.next(c) && isDigit(c)) {
      fractionDigits = true;
      float fraction = 0.0f;
      int counted;
      readDigitRun(src, c, fraction, kFractionDivisors.count, counted, false);
      value = value + fraction / kFractionDivisors.value[counted];
    }
    if (!digits && !fractionDigits) return false;
  }
  if (c == 'e' || c == 'E') {
    std::int32_t exponent;
    if (!parseIntLocal(src, c, exponent)) return false;
    if (exponent > 0) {
      // A zero stays zero: stop early so that a huge exponent cannot keep the reader busy.
      for (std::int32_t k = 0; k < exponent && value != 0.0f; ++k) {
        if (value > kGrowLimit) return false;
        value = value * 10.0f;
      }
    } else {
      // A zero is no underflow: '0e-1' and '0.0e-5' read as 0.
      for (std::int64_t k = 0; k < -std::int64_t(exponent) && value != 0.0f; ++k) {
        if (value < kShrinkLimit) return false;
        value = value * 0.1f;
      }
    }
  }
  result = negative ? -value : value;
  return true;
}

template <class Src>
bool parseFloat(Src& src, bit8& c, float& result) {
  bit8 ch = c;
  const bool ok = parseFloatLocal(src, ch, result);
  c = ch;
  return ok;
}

}  // namespace kavelo::import
