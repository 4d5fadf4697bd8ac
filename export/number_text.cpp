#include "export/number_text.h"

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

std::size_t formatExp9(char* out, double value) {
  char* p = out;
  if (!std::signbit(value)) *p++ = '+';
  // to_chars with a precision rounds the exact binary value to nearest, ties to even, exactly as
  // the C library's formatted output does; infinities and NaNs come out as "inf" and "nan".
  p = std::to_chars(p, out + kExp9MaxLength, value, std::chars_format::scientific, 9).ptr;
  return std::size_t(p - out);
}

std::size_t formatInt(char* out, std::int32_t value) {
  return std::size_t(std::to_chars(out, out + 11, value).ptr - out);
}

}  // namespace kavelo
