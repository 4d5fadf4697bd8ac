/*
 * Checks the export's number formatters against tables of expected text and, for formatExp9,
 * against snprintf. The writers that take a stream run through written(), which collects their
 * bytes in memory and expects them to report success; a stream that fails after zero to eight
 * writes then checks that they pass the failure on. formatExp9 and formatInt fill a char buffer
 * and return a length instead, so the last test builds its strings from that length.
 */
#include "export/number_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

#include "streams/suite_write_file.h"

namespace kavelo {
namespace {

std::string textOf(const Suite<bit8>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A writer that returns false fails the test without ending it, so the text written so far is
// still returned and compared.
template <class F>
std::string written(F write) {
  Suite<bit8> bytes;
  SuiteWriteFile out(&bytes);
  EXPECT_TRUE(write(out));
  return textOf(bytes);
}

TEST(WriteInt, Examples) {
  struct Case {
    std::int32_t value;
    // Minimum number of digits, not counting the sign: -5 with 3 gives "-005", while 1000 with 3
    // stays whole. Counts of 0 and -4 still give one digit, and 12 gives ten.
    int digits;
    bool sign;
    const char* text;
  };
  const Case cases[] = {
      {0, 3, true, "+000"},
      {-5, 3, true, "-005"},
      {123, 1, false, "123"},
      {0, 1, false, "0"},
      {0, 0, false, "0"},
      {7, -4, true, "+7"},
      {42, 12, false, "0000000042"},
      {INT32_MIN, 5, true, "-2147483648"},
      {INT32_MAX, 1, true, "+2147483647"},
      {-1, 1, false, "-1"},
      {1000, 3, false, "1000"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(written([&](IWriteFile& o) { return writeInt(o, c.value, c.digits, c.sign); }), c.text)
        << c.value << " " << c.digits;
}

TEST(WriteFixed, Examples) {
  // Ties round away from zero: 2.5 without decimals gives "3." and -1.25 with one gives "-1.3",
  // although both are exact in binary and half-to-even would give 2 and -1.2. The point stays when
  // there are no decimals, and negative zero loses its minus.
  struct Case {
    double value;
    unsigned decimals;
    bool sign;
    const char* text;
  };
  const Case cases[] = {
      {2.5, 0, false, "3."},
      {-1.25, 1, false, "-1.3"},
      {123.456, 2, true, "+123.46"},
      {-0.0, 2, true, "+0.00"},
      {-0.0, 2, false, "0.00"},
      {0.0, 0, false, "0."},
      {4294967296.0, 1, false, "4294967296.0"},
      {1e20, 0, false, "100000000000000000000."},
      {0.999, 2, false, "1.00"},
      // Not numbers: the texts of the exponent form, where digits would never end.
      {std::numeric_limits<double>::infinity(), 2, false, "+1.#INF"},
      {-std::numeric_limits<double>::quiet_NaN(), 0, false, "-1.#IND"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(written([&](IWriteFile& o) { return writeFixed(o, c.value, c.decimals, c.sign); }), c.text) << c.value;
}

TEST(WriteExp, Examples) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double value;
    const char* text;
  };
  // The value 9.9999999996 rounds up to ten while its exponent stays 0, which leaves two digits
  // before the point. Among the NaNs only the negative quiet one without further payload bits is
  // "#IND"; the others are "#QNAN" with the sign of their sign bit.
  const Case cases[] = {
      {0.0, "+0.000000000e+000"},
      {-0.0, "+0.000000000e+000"},
      {10.0, "+1.000000000e+001"},
      {double(0.1f), "+1.000000015e-001"},
      {double(std::numeric_limits<float>::denorm_min()), "+1.401298464e-045"},
      {double(5088.4453125f), "+5.088445313e+003"},  // the exact half rounds up
      {9.9999999996, "+10.000000000e+000"},
      {-2.5, "-2.500000000e+000"},
      {0.125, "+1.250000000e-001"},
      {double(std::numeric_limits<float>::max()), "+3.402823466e+038"},
      {1e300, "+1.000000000e+300"},
      {inf, "+1.#INF"},
      {-inf, "-1.#INF"},
      {-nan, "-1.#IND"},
      {std::bit_cast<double>(0xFFF8000000000001ull), "-1.#QNAN"},
      {std::bit_cast<double>(0xFFF4000000000000ull), "-1.#QNAN"},
      {nan, "+1.#QNAN"},
      {std::bit_cast<double>(0x7FF0000000000001ull), "+1.#QNAN"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(written([&](IWriteFile& o) { return writeExp(o, c.value, 9, true); }), c.text) << c.value;
  // Without the sign argument only the leading plus goes; the exponent keeps its plus and its
  // three digits.
  EXPECT_EQ(written([](IWriteFile& o) { return writeExp(o, 12345.0, 2, false); }), "1.23e+004");
  EXPECT_EQ(written([](IWriteFile& o) { return writeText(o, "abc") && writeText(o, ""); }), "abc");
}

// A stream that accepts a given number of writes and then fails.
class FailingWriteFile final : public IWriteFile {
 public:
  // Both write and putByte draw on this one budget, so it does not matter which of them a writer
  // calls.
  explicit FailingWriteFile(int writes) : left_(writes) {}
  nat write(const void*, nat, nat itemCount) override { return left_-- > 0 ? itemCount : 0; }
  bool putByte(const bit8*) override { return left_-- > 0; }
  void flush() override {}

 private:
  // Drops below zero once spent, so later calls keep failing.
  int left_;
};

TEST(NumberText, StopsAtTheFirstFailedWrite) {
  for (int allowed = 0; allowed < 9; ++allowed) {
    FailingWriteFile a(allowed), b(allowed), c(allowed), d(allowed);
    // writeExp of -1.5: sign, integer digits, point, fraction, "e", exponent sign, exponent digits.
    EXPECT_EQ(writeExp(a, -1.5, 9, true), allowed >= 7);
    // The thresholds pin the number of stream calls as well as the result: two for "-12" padded to
    // "-012", four for "+1.5". Splitting or joining writes moves them even if the text stays the
    // same.
    EXPECT_EQ(writeInt(b, -12, 3, false), allowed >= 2);
    EXPECT_EQ(writeFixed(c, 1.5, 1, true), allowed >= 4);
    EXPECT_EQ(writeText(d, "x"), allowed >= 1);
  }
}

std::string printfExp9(double v) {
  char text[64];
  // At most 17 characters come out: sign, digit, point, nine decimals, "e", exponent sign and
  // three exponent digits.
  std::snprintf(text, sizeof text, "%+.9e", v);
  return text;
}
std::string fastExp9(double v) {
  char text[kExp9MaxLength];
  return std::string(text, formatExp9(text, v));
}

TEST(FormatExp9, EqualsTheFormattedOutputOfTheCLibrary) {
  // A fixed seed gives the same values in every run, so a mismatch can be reproduced.
  std::mt19937_64 random(20261222);
  // Random float bit patterns (every exponent, NaNs, infinities and subnormals included),
  // random doubles, and values around ties of the ninth decimal.
  for (int k = 0; k < 300000; ++k) {
    const float f = std::bit_cast<float>(std::uint32_t(random()));
    // The bit pattern is printed because the decimal text of a NaN or a rounded value would not
    // identify the input.
    ASSERT_EQ(fastExp9(double(f)), printfExp9(double(f))) << std::bit_cast<std::uint32_t>(f);
    const double d = std::bit_cast<double>(random());
    ASSERT_EQ(fastExp9(d), printfExp9(d)) << std::bit_cast<std::uint64_t>(d);
    const double tie = double(std::int64_t(random() % 20000000000ull) - 10000000000) / 2048.0 + 0.0000000005;
    ASSERT_EQ(fastExp9(tie), printfExp9(tie)) << tie;
  }
  // Floats of 24-bit mantissas over 2^4 ... 2^8 have 11 to 15 significant digits, many of them
  // exact ties at the tenth; and floats of the range that scenes use.
  for (int k = 0; k < 300000; ++k) {
    const std::uint32_t m = (1u << 23) | std::uint32_t(random() & 0x7FFFFF);
    const float tie = std::ldexp(float(m), -int(4 + random() % 5)) * (random() % 2 ? 1.0f : -1.0f);
    ASSERT_EQ(fastExp9(double(tie)), printfExp9(double(tie))) << tie;
    // The exponents -60 to -1 spread the values from 2^-37 to just under 2^23.
    const float scene = std::ldexp(float(m), int(random() % 60) - 60);
    ASSERT_EQ(fastExp9(double(scene)), printfExp9(double(scene))) << scene;
  }
  // formatExp9 follows printf here and not writeExp: negative zero keeps its minus, and infinity
  // and NaN have the C library's spelling.
  for (double v : {0.0, -0.0, 1.0, -1.0, 9.9999999995, 5088.4453125, 1e-320, 1.7976931348623157e308,
                   std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::quiet_NaN()})
    EXPECT_EQ(fastExp9(v), printfExp9(v)) << v;
  char text[16];
  for (std::int32_t v : {0, -1, 7, INT32_MIN, INT32_MAX})
    EXPECT_EQ(std::string(text, formatInt(text, v)), std::to_string(v));
}

}  // namespace
}  // namespace kavelo
