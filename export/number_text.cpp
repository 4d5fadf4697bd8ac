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

bool writeText(IWriteFile& destination, const char* text) { return put(destination, text, std::strlen(text)); }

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
    digits[n++] = char('0' + int((v - t) * 10 + 0.5));  // NOLINT(bugprone-incorrect-roundings): 0 <= digit < 10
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

// "00" ... "99".
constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> t{};
  for (std::size_t k = 0; k < 100; ++k) {
    t[2 * k] = char('0' + k / 10);
    t[2 * k + 1] = char('0' + k % 10);
  }
  return t;
}();

void putPair(char* out, unsigned pair) { std::memcpy(out, &kDigitPairs[2 * pair], 2); }

// The ten significant digits of a normal float's value m * 2^e (m has its top bit, bit 23,
// set), rounded to nearest with ties to even, as digits * 10^(exponent - 9); false where
// 128-bit arithmetic does not hold the scaled value (magnitudes below about 1e-22).
bool floatDigits(std::uint32_t m, int e, std::uint64_t& digits, int& exponent) {
  // floor(log10(2^(e + 23))): the value lies in [2^(e+23), 2^(e+24)), so its decimal exponent
  // is k or k + 1, and value * 10^(9 - k) has 10 or 11 digits.
  const int k = ((e + 23) * 78913) >> 18;
  const int p = 9 - k;
  u128 q, remainder, half;  // remainder / half is twice the fraction dropped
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
    const int shift = -e;
    if (p < 0 || p > 31 || shift > 126) return false;
    const u128 numerator = u128(m) * powerOfTen(p);
    q = numerator >> shift;
    remainder = (numerator & ((u128(1) << shift) - 1)) << 1;
    half = u128(1) << shift;
  }
  std::uint64_t d = std::uint64_t(q);
  exponent = k;
  bool up;
  if (d >= kTenTo10) {  // one digit too many: it joins the fraction that rounding looks at
    const unsigned dropped = unsigned(d % 10);
    d /= 10;
    ++exponent;
    up = dropped > 5 || (dropped == 5 && (remainder != 0 || (d & 1)));
  } else {
    up = remainder > half || (remainder == half && (d & 1));
  }
  if (up && ++d == kTenTo10) {
    d = kTenTo9;
    ++exponent;
  }
  digits = d;
  return true;
}

}  // namespace

std::size_t formatExp9(char* out, double value) {
  // Floats widened to double, the values of the statement texts, are formatted exactly with
  // integer arithmetic; anything else by to_chars, which rounds the exact binary value to
  // nearest, ties to even, as the C library's formatted output does.
  const float f = float(value);
  if (double(f) == value) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(f);
    const std::uint32_t biased = (bits >> 23) & 0xFF;
    std::uint64_t digits;
    int exponent;
    // Normal and finite: subnormals, zeros, infinities and NaNs take the general path.
    if (biased != 0 && biased != 0xFF &&
        floatDigits((bits & 0x7FFFFF) | 0x800000, int(biased) - 150, digits, exponent)) {
      char* p = out;
      *p++ = bits >> 31 ? '-' : '+';
      const unsigned high = unsigned(digits / 100000000);  // the first two digits, 10 ... 99
      std::uint32_t low = std::uint32_t(digits % 100000000);
      *p++ = char('0' + high / 10);
      *p++ = '.';
      *p++ = char('0' + high % 10);
      putPair(p + 6, low % 100);
      low /= 100;
      putPair(p + 4, low % 100);
      low /= 100;
      putPair(p + 2, low % 100);
      putPair(p, low / 100);
      p += 8;
      *p++ = 'e';
      *p++ = exponent < 0 ? '-' : '+';
      const unsigned a = unsigned(exponent < 0 ? -exponent : exponent);
      if (a >= 100) *p++ = char('0' + a / 100);
      putPair(p, a % 100);
      return std::size_t(p + 2 - out);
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
