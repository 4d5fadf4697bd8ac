#include "export/number_text.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

namespace kavelo {
namespace {

bool put(IWriteFile& out, const char* text, std::size_t n) {
  return n == 0 || out.write(text, nat(n), 1) == 1;  // one item of n bytes
}
bool putChar(IWriteFile& out, char c) {
  const bit8 b = bit8(c);
  return out.putByte(&b);
}

// The fixed texts of infinities and NaNs, told apart by the bits of the double; null for a
// finite value.
const char* specialText(double x) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
  const bool negative = bits >> 63;
  const std::uint64_t exponent = (bits >> 52) & 0x7FF;
  const std::uint64_t fraction = bits & 0xFFFFFFFFFFFFFull;
  if (exponent != 0x7FF) return nullptr;
  if (fraction == 0) return negative ? "-1.#INF" : "+1.#INF";
  if (!negative) return "+1.#QNAN";
  return fraction == 0x8000000000000ull ? "-1.#IND" : "-1.#QNAN";
}

}  // namespace

bool writeText(IWriteFile& destination, const char* text) {
  return put(destination, text, std::strlen(text));
}

bool writeInt(IWriteFile& destination, std::int32_t value, int minDigits, bool forceSign) {
  if (value == INT32_MIN) return put(destination, "-2147483648", 11);
  if (value < 0) {
    if (!putChar(destination, '-')) return false;
    value = -value;
  } else if (forceSign && !putChar(destination, '+')) {
    return false;
  }
  if (minDigits < 1) minDigits = 1;
  if (minDigits > 10) minDigits = 10;
  char digits[10];
  int n = 0;
  nat v = nat(value);
  while (v > 0 || n < minDigits) {
    digits[9 - n++] = char('0' + v % 10);
    v /= 10;
  }
  return put(destination, digits + 10 - n, std::size_t(n));
}

bool writeFixed(IWriteFile& destination, double x, unsigned decimals, bool forceSign) {
  // Not a number of digits: the same fixed texts as the exponent form.
  if (const char* special = specialText(x)) return writeText(destination, special);
  if (x < 0) {
    if (!putChar(destination, '-')) return false;
    x = -x;
  } else if (forceSign && !putChar(destination, '+')) {
    return false;
  }
  if (decimals < 308) {
    double r = 2;
    for (unsigned k = 0; k < decimals; ++k) r *= 10;
    x += 1 / r;  // half a unit of the last decimal: halves round up
  }
  double ip = std::floor(x);
  double f = x - ip;

  // A finite double has at most 309 integer digits.
  char digits[320];
  std::size_t n = 0;
  while (ip > 4294967295.0) {
    const double v = ip * 0.1;
    const double t = std::floor(v);
    digits[n++] = char('0' + int((v - t) * 10 + 0.5));
    ip = t;
  }
  for (nat u = nat(ip); u != 0; u /= 10) digits[n++] = char('0' + u % 10);
  if (n == 0) {
    if (!putChar(destination, '0')) return false;
  } else {
    for (std::size_t a = 0, b = n - 1; a < b; ++a, --b) std::swap(digits[a], digits[b]);
    if (!put(destination, digits, n)) return false;
  }
  if (!putChar(destination, '.')) return false;
  if (decimals == 0) return true;

  if (decimals > 310) decimals = 310;
  char fraction[310];
  for (unsigned k = 0; k < decimals; ++k) {
    f *= 10;
    const double digit = std::floor(f);
    fraction[k] = char('0' + int(digit));
    f -= digit;
  }
  return put(destination, fraction, decimals);
}

bool writeExp(IWriteFile& destination, double x, unsigned decimals, bool forceSign) {
  if (const char* special = specialText(x)) return writeText(destination, special);
  if (x == 0) return writeFixed(destination, x, decimals, forceSign) && put(destination, "e+000", 5);
  double m = std::fabs(x);
  int e = 0;
  while (m >= 10) {
    m *= 0.1;
    ++e;
  }
  while (m < 1) {
    m *= 10;
    --e;
  }
  if (x < 0) m = -m;
  return writeFixed(destination, m, decimals, forceSign) && putChar(destination, 'e') &&
         writeInt(destination, e, 3, true);
}

namespace {

using u128 = unsigned __int128;

constexpr std::uint64_t kTenTo9 = 1000000000ull, kTenTo10 = 10000000000ull;

// 10^0 ... 10^38, all below 2^128.
constexpr auto kPowersOfTen = [] {
  std::array<u128, 39> t{};
  t[0] = 1;
  for (std::size_t k = 1; k < t.size(); ++k) t[k] = t[k - 1] * 10;
  return t;
}();
u128 powerOfTen(int n) { return kPowersOfTen[std::size_t(n)]; }

// The ten significant digits of m * 2^e (m > 0 below 2^24, as a float holds), rounded to
// nearest with ties to even, as digits * 10^(exponent - 9); false outside the range that
// 128-bit arithmetic covers exactly (values below about 1e-22).
bool tenDigits(std::uint32_t m, int e, std::uint64_t& digits, int& exponent) {
  const int bits = 32 - std::countl_zero(m);
  // floor(log10(value)), possibly one too small; corrected below.
  int k = int(std::floor((e + bits - 1) * 0.30102999566398120));
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int p = 9 - k;  // digits = value * 10^p
    // q = floor(value * 10^p); remainder / half is the fraction dropped, doubled.
    u128 q, remainder, half;
    if (e >= 0) {
      const u128 value = u128(m) << e;
      if (p >= 0) {
        q = value * powerOfTen(p);
        remainder = 0;
        half = 1;
      } else {
        const u128 divisor = powerOfTen(-p);
        q = value / divisor;
        remainder = 2 * (value % divisor);
        half = divisor;
      }
    } else {
      const int s = -e;
      if (p < 0 || p > 31 || s > 126) return false;
      const u128 numerator = u128(m) * powerOfTen(p);
      q = numerator >> s;
      remainder = (numerator & ((u128(1) << s) - 1)) << 1;
      half = u128(1) << s;
    }
    if (q < kTenTo9) {
      --k;
      continue;
    }
    if (q >= kTenTo10) {
      ++k;
      continue;
    }
    std::uint64_t d = std::uint64_t(q);
    if (remainder > half || (remainder == half && (d & 1))) ++d;
    if (d == kTenTo10) {
      d = kTenTo9;
      ++k;
    }
    digits = d;
    exponent = k;
    return true;
  }
  return false;
}

}  // namespace

std::size_t formatExp9(char* out, double value) {
  // Floats widened to double, the values of the statement texts, are formatted exactly with
  // integer arithmetic; anything else by to_chars, which rounds the exact binary value to
  // nearest, ties to even, as the C library's formatted output does.
  const float f = float(value);
  if (double(f) == value && std::isfinite(value) && value != 0) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(f);
    const std::uint32_t biased = (bits >> 23) & 0xFF;
    if (biased != 0) {  // normal: subnormals take the general path
      const std::uint32_t m = (bits & 0x7FFFFF) | 0x800000;
      std::uint64_t digits;
      int exponent;
      if (tenDigits(m, int(biased) - 150, digits, exponent)) {
        char* p = out;
        *p++ = bits >> 31 ? '-' : '+';
        char text[10];
        for (int k = 9; k >= 0; --k) {
          text[k] = char('0' + digits % 10);
          digits /= 10;
        }
        *p++ = text[0];
        *p++ = '.';
        std::memcpy(p, text + 1, 9);
        p += 9;
        *p++ = 'e';
        *p++ = exponent < 0 ? '-' : '+';
        const int a = exponent < 0 ? -exponent : exponent;
        if (a >= 100) *p++ = char('0' + a / 100);
        *p++ = char('0' + a / 10 % 10);
        *p++ = char('0' + a % 10);
        return std::size_t(p - out);
      }
    }
  }
  char* p = out;
  if (!std::signbit(value)) *p++ = '+';
  // infinities and NaNs come out as "inf" and "nan".
  p = std::to_chars(p, out + kExp9MaxLength, value, std::chars_format::scientific, 9).ptr;
  return std::size_t(p - out);
}

std::size_t formatInt(char* out, std::int32_t value) {
  return std::size_t(std::to_chars(out, out + 11, value).ptr - out);
}

}  // namespace kavelo
