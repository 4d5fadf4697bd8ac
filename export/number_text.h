// Number-to-text routines of the C++ export.
//
// The data arrays are written through a byte stream with writeText, writeInt, writeFixed and
// writeExp, whose digits come from plain IEEE double arithmetic, step by step, so the text is the
// same on every machine. The statement texts use formatExp9, the characters of the standard
// formatted output's "%+.9e" (two exponent digits at least), made without stdio.
#pragma once

#include <cstddef>
#include <cstdint>

#include "streams/streams.h"

namespace kavelo {

// Each writes through destination and returns true when every write succeeded; it stops at the
// first failed write, leaving what was written so far.

// The text without its terminator, as one block.
bool writeText(IWriteFile& destination, const char* text);
// value in decimal, padded with leading zeros to minDigits (clamped to 1 ... 10); a "+" in front
// of non-negative values when forceSign is set.
bool writeInt(IWriteFile& destination, std::int32_t value, int minDigits, bool forceSign);
// x in fixed-point form with decimals digits after the point (which is always written);
// halves round up.
bool writeFixed(IWriteFile& destination, double x, unsigned decimals, bool forceSign);
// x as a mantissa in fixed-point form, "e" and a signed exponent of at least three digits;
// infinities and NaNs as their fixed texts ("+1.#INF", "-1.#IND", "+1.#QNAN", ...).
bool writeExp(IWriteFile& destination, double x, unsigned decimals, bool forceSign);

// The longest text of formatExp9: sign, digit, point, 9 digits, "e", sign, 3 digits.
inline constexpr std::size_t kExp9MaxLength = 17;
// Writes value as "%+.9e" does and returns the number of characters written (no terminator).
// out must have room for kExp9MaxLength characters.
std::size_t formatExp9(char* out, double value);
// Writes value in decimal as "%d" does; returns the number of characters (at most 11).
std::size_t formatInt(char* out, std::int32_t value);

}  // namespace kavelo
