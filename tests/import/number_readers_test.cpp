// The text number readers: accepted forms, the float range limits, and the look-ahead they leave.
#include <gtest/gtest.h>

#include <bit>
#include <cctype>
#include <cmath>
#include <random>
#include <string>

#include "import/number_readers.h"
#include "streams/pseudo_read_seek_file.h"

// GCC 12 sees overlapping copies in string concatenation at -O3 that are not there.
#pragma GCC diagnostic ignored "-Wrestrict"

namespace {

// Holds the characters and a file reading them. bytes must stay declared before file: members are
// initialised in declaration order, and file is built from the data pointer of bytes.
struct Text {
  std::string bytes;
  PseudoReadSeekFile file;
  explicit Text(std::string s)
      : bytes(std::move(s)), file(CArrRef<bit8>(reinterpret_cast<const bit8*>(bytes.data()), nat(bytes.size()))) {}
};

// One input with its expected outcome; value is ignored when ok is false.
struct FloatCase {
  const char* text;
  bool ok;
  float value;
};

TEST(ReadFloat, AcceptsAndRejectsAtTheLimits) {
  const FloatCase cases[] = {
      {"1e39", false, 0},
      {"3e38", true, 3e38f},
      {"1e-38", false, 0},
      {"0e-1", true, 0},
      {"0.0e-5", true, 0},
      {"-0.000000e-01", true, -0.0f},
      {"0e-2000000000", true, 0},
      {"0e+00", true, 0},
      {"0.0e0", true, 0},
      {"5.", true, 5},
      {".5", true, 0.5f},
      {"-.8e-1", true, -0.08f},
      {"+.5", true, 0.5f},
      {"-.7e+2", true, -70},
      {".", false, 0},
      {"-.", false, 0},
      {".e3", false, 0},
      {"e3", false, 0},
      {"+", false, 0},
      {"  \n\t1.5", true, 1.5f},
      {"1.5e 3", true, 1500},
      {"2.e+1", true, 20},
      {"1E2", true, 100},
      {"-0", true, -0.0f},
      {"\f1", false, 0},
      {"1e", false, 0},
      {"0e+2000000000", true, 0},
      {"1e+2000000000", false, 0},
      {"1e-2000000000", false, 0},
      {"340282346638528859811704183484516925440", false, 0},
  };
  for (const FloatCase& c : cases) {
    Text t(c.text);
    bit8 look = 0;
    float v = -1;
    EXPECT_EQ(readFloat(t.file, look, v), c.ok) << c.text;
    // Zeros are compared by bit pattern because -0.0f == 0.0f holds, so only the bits show whether
    // "-0" kept its sign. Values that go through inexact scaling get a relative tolerance of 1e-6.
    if (c.ok) {
      // Exact where no digit step rounds; the repeated scaling by ten rounds at each step.
      if (c.value == 0 || std::fabs(c.value) == 0.5f || std::fabs(c.value) == 1.5f || std::fabs(c.value) == 5.0f)
        EXPECT_EQ(std::bit_cast<nat>(v), std::bit_cast<nat>(c.value)) << c.text << " read as " << v;
      else
        EXPECT_NEAR(v, c.value, std::fabs(c.value) * 1e-6) << c.text;
    }
  }
}

TEST(ReadFloat, RoundsDigitsAsSinglePrecision) {
  // Each digit step is rounded to single precision, so long mantissas are not correctly
  // rounded decimal conversions; these values follow the digit-by-digit rule.
  Text t("0.1 1.23456789 16777217 0.000001");
  bit8 look;
  float a, b, c, d;
  // The four reads share one file and must stay in text order, each going on where the last one
  // stopped.
  ASSERT_TRUE(readFloat(t.file, look, a));
  ASSERT_TRUE(readFloat(t.file, look, b));
  ASSERT_TRUE(readFloat(t.file, look, c));
  ASSERT_TRUE(readFloat(t.file, look, d));
  EXPECT_EQ(a, 1.0f / 10.0f);
  // The eight fraction digits are gathered as one number and divided once by 10^8. 23456789 is
  // above 2^24, so it already rounds to 23456788 before the division.
  EXPECT_EQ(b, 1.0f + 23456789.0f / 100000000.0f);
  EXPECT_EQ(c, 16777216.0f);  // 2^24 + 1 rounds to even
  EXPECT_EQ(d, 1.0f / 1000000.0f);
}

// The digit-by-digit rule written out plainly, for numbers whose steps stay below 2^53 (where
// double arithmetic is exact before the one rounding to single precision).
bool referenceFloat(const std::string& t, float& out) {
  std::size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) negative = t[i++] == '-';
  float value = 0;
  bool digits = false;
  while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) {
    if (value > std::bit_cast<float>(0x7DCCCCCCu)) return false;
    // The product and the sum are formed in double and rounded once. For 16777217 the last step is
    // 1677721 * 10 + 7, exact in double, then rounded to 16777216.
    value = float(double(value) * 10.0 + (t[i++] - '0'));
    digits = true;
  }
  if (i < t.size() && t[i] == '.') {
    ++i;
    float fraction = 0, divisor = 1;
    bool fractionDigits = false;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) {
      fractionDigits = true;
      // Once the divisor reaches 1e38, further digits are skipped but still consumed, which keeps
      // the divisor finite.
      if (double(divisor) < 1e38) {
        divisor = divisor * 10.0f;
        fraction = float(double(fraction) * 10.0 + (t[i] - '0'));
      }
      ++i;
    }
    // A lone point is refused, while "5." and ".5" each have digits on one side and pass.
    if (!digits && !fractionDigits) return false;
    value = value + fraction / divisor;
  } else if (!digits) {
    return false;
  }
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    // std::stoi throws when no number follows the "e", so callers must supply a complete exponent.
    const int n = std::stoi(t.substr(i + 1));
    // At most one of the two loops runs, depending on the sign of n. A zero value leaves at once,
    // so a zero mantissa is accepted with any exponent.
    for (int k = 0; k < n && value != 0; ++k) {
      if (value > std::bit_cast<float>(0x7DCCCCCCu)) return false;
      value = value * 10.0f;
    }
    for (int k = 0; k < -n && value != 0; ++k) {
      if (value < std::bit_cast<float>(0x02200000u)) return false;
      // Multiplying by 0.1f is not the same as dividing by 10, since 0.1f is inexact. The bitwise
      // comparison depends on this form: "5e-2" is 5 * 0.1f * 0.1f, rounded after each step.
      value = value * 0.1f;
    }
  }
  // The sign is applied last, so the limits above only deal with magnitudes and "-0" yields
  // negative zero.
  out = negative ? -value : value;
  return true;
}

TEST(ReadFloat, MatchesTheDigitByDigitRuleOnRandomNumbers) {
  std::mt19937 random(7);
  for (int k = 0; k < 20000; ++k) {
    std::string t;
    if (random() % 3 == 0) t += random() % 2 ? '-' : '+';
    const int intDigits = int(random() % 12), fracDigits = int(random() % 15);
    for (int d = 0; d < intDigits; ++d) t += char('0' + random() % 10);
    // Without integer digits the point is always written. If both counts are 0 the text has a lone
    // point and no digits, which both sides must reject.
    if (fracDigits > 0 || intDigits == 0) t += '.';
    for (int d = 0; d < fracDigits; ++d) t += char('0' + random() % 10);
    // Exponents run from -45 to 45, wide enough to reach the overflow and underflow refusals as
    // well as ordinary values.
    if (random() % 2) t += "e" + std::to_string(int(random() % 91) - 45);
    float expected = 0, got = 0;
    const bool ok = referenceFloat(t, expected);
    // The added blank ends the number, so the reader stops at a separator and not at the end of
    // the data.
    Text text(t + " ");
    bit8 look;
    ASSERT_EQ(readFloat(text.file, look, got), ok) << t;
    if (ok) {
      // Comparing bits demands the same rounding at every step and tells the two zeros apart.
      ASSERT_EQ(std::bit_cast<nat>(got), std::bit_cast<nat>(expected)) << t;
    }
  }
}

TEST(ReadFloat, AtMost38FractionDigitsCount) {
  Text t("0." + std::string(38, '0') + "9");  // the 39th digit is ignored
  bit8 look;
  // Starting at -1 shows that the reader really stored the zero.
  float v = -1;
  ASSERT_TRUE(readFloat(t.file, look, v));
  EXPECT_EQ(v, 0.0f);
}

TEST(NumberReaders, AnySingleByteSeparatesAndStaysAsLookAhead) {
  Text t("1,2-3\n");
  bit8 look = 0;
  float a, b;
  std::int32_t c;
  ASSERT_TRUE(readFloat(t.file, look, a));
  EXPECT_EQ(look, ',');
  ASSERT_TRUE(readFloat(t.file, look, b));
  EXPECT_EQ(look, '-');
  // The "-" was already consumed as the separator after 2, so this read starts at "3" and gives 3,
  // not -3.
  ASSERT_TRUE(readInt(t.file, look, c));
  EXPECT_EQ(look, '\n');
  EXPECT_EQ(a, 1.0f);
  EXPECT_EQ(b, 2.0f);
  EXPECT_EQ(c, 3);
  // At the end of data the look-ahead is the number's own last byte.
  Text e("42");
  std::uint32_t u;
  ASSERT_TRUE(readUnsigned(e.file, look, u));
  EXPECT_EQ(u, 42u);
  EXPECT_EQ(look, '2');
}

TEST(NumberReaders, IntegerLimits) {
  struct Case {
    const char* text;
    bool intOk, unsignedOk;
  };
  // The unsigned reader refuses any sign, even in "+7", and the signed range reaches one further
  // below zero than above.
  const Case cases[] = {{"2147483647", true, true},    {"2147483648", false, true}, {"-2147483648", true, false},
                        {"-2147483649", false, false}, {"4294967295", false, true}, {"4294967296", false, false},
                        {"+7", true, false},           {"-", false, false},         {"x", false, false}};
  for (const Case& c : cases) {
    bit8 look;
    std::int32_t i;
    std::uint32_t u;
    // Reading consumes the file, so each reader gets its own copy of the text.
    Text a(c.text), b(c.text);
    EXPECT_EQ(readInt(a.file, look, i), c.intOk) << c.text;
    EXPECT_EQ(readUnsigned(b.file, look, u), c.unsignedOk) << c.text;
  }
  // The table checks only acceptance; this checks the value. The magnitude 2147483648 does not fit
  // a positive int32, which makes it the case most easily broken when the sign is applied.
  Text t("-2147483648");
  bit8 look;
  std::int32_t i = 0;
  ASSERT_TRUE(readInt(t.file, look, i));
  EXPECT_EQ(i, INT32_MIN);
}

}  // namespace
