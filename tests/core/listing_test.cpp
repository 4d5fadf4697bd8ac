/*
 * Checks the text form of programs in both directions: how floats are written, how lines are read,
 * and whether a program survives the trip through text. In most tests parseListing fills a
 * GraRecorder, which is then played into a ListingWriter, so the text that comes out shows what
 * was understood. The round trip test goes further and compares the bytes of two saved files. The
 * random engines have fixed seeds, so a failing case comes back on the next run.
 */
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cstdio>
#include <cmath>
#include <limits>
#include <random>

#include "core/gra_file.h"
#include "core/gra_recorder.h"
#include "core/gra_writer.h"
#include "core/listing.h"
#include "core/operand_decoding.h"
#include "core/operation_info.h"
#include "support/test_support.h"
#include "support/saved.h"

using namespace kavelo;
using namespace kavelo::test;

// The expected texts are the shorter of plain and exponent notation: 100 stays plain, while 1e-04
// is one character shorter than 0.0001. A NaN is written with its bits, because its sign and
// payload would otherwise be lost in text.
TEST(Listing, FloatsAreShortestAndRoundTripBitForBit) {
  const std::vector<std::pair<float, const char*>> cases = {{0.5f, "0.5"},
                                                            {-1.0f, "-1"},
                                                            {100.0f, "100"},
                                                            {1e-45f, "1e-45"},
                                                            {3.4028235e38f, "3.4028235e+38"},
                                                            {1e-4f, "1e-04"},
                                                            {-0.0f, "-0"},
                                                            {std::numeric_limits<float>::infinity(), "inf"},
                                                            {-std::numeric_limits<float>::infinity(), "-inf"},
                                                            {std::bit_cast<float>(0x7fc00000u), "nan:0x7fc00000"},
                                                            {std::bit_cast<float>(0xffa00001u), "nan:0xffa00001"}};
  for (auto [value, text] : cases) {
    // A new string for each case, because appendFloat adds to what is there.
    std::string s;
    appendFloat(s, value);
    EXPECT_EQ(s, text);
  }
}

namespace {

// Random valid programs over every operation, built through the operation table.
void recordRandomProgram(GraphicInterface& target, std::mt19937& random, int instructions) {
  // Both buffers exceed the largest payload drawn below: 128 bytes for the stipple, and 4 * 3 = 12
  // words for an array.
  std::vector<bit8> bytes(4096);
  std::vector<nat> words(64);
  // Mixes small counts, negatives down to -999, fractions within about 32768 of zero, and raw
  // bits, so a word may look like an integer or a float whatever its operand kind.
  auto anyWord = [&] {
    switch (random() % 4) {
      case 0: return nat(random() % 5);
      case 1: return nat(-std::int32_t(random() % 1000));
      case 2: return std::bit_cast<nat>(float(std::int32_t(random())) / 65536.0f);
      default: return nat(random());  // any bits, NaNs included
    }
  };
  for (int n = 0; n < instructions; ++n) {
    const OperationInfo& op = kOperations[random() % kOperationCount];
    nat operands[8];
    // Flags are kept to 0 and 1, because the parser refuses a flag of 2 and the program could not
    // be read back.
    for (int k = 0; k < op.operandCount; ++k)
      operands[k] = op.kinds[k] == OperandKind::b ? nat(random() % 2) : anyWord();
    // Filled anew for each instruction, so that a payload mixed up with an earlier one shows as a
    // difference.
    for (auto& b : bytes) b = bit8(random());
    for (auto& w : words) w = anyWord();
    const std::int32_t small = std::int32_t(random() % 5);
    // Payload operations are called directly, because the sizes passed must agree with the buffer
    // behind the pointer; the rest take their operand words through callOperation.
    switch (op.opcode) {
      case 69: target.polygonStipple(bytes.data()); break;
      case 114: target.buildMipmaps(small, small + 1, bytes.data()); break;
      // Sizes of 0, 7, 14, 21 or 28 bytes, so that some streams end inside a word: 7 bytes take
      // two words with one byte left over.
      case 197: target.buildMipmapsBtpc(small * 7, bytes.data()); break;
      // The second argument is the count, here 0 to 12 values, so empty arrays are drawn too.
      case 189: target.loadIntArray(small, small * 3, reinterpret_cast<const std::int32_t*>(words.data())); break;
      case 190: target.loadFloatArray(small, small * 3, reinterpret_cast<const float*>(words.data())); break;
      default: callOperation(target, op.opcode, operands); break;
    }
  }
}

}  // namespace

// random program -> GraWriter -> GraFile -> listing -> parse -> GraWriter gives the same bytes.
TEST(Listing, RandomProgramsRoundTripThroughText) {
  TempDir dir;
  std::mt19937 random(2024);
  for (int round = 0; round < 20; ++round) {
    // The same two names serve every round, so each round writes over the files of the one before.
    const std::string first = dir.file("first.gra"), second = dir.file("second.gra");
    {
      // The inner block ends the writer before the file is opened for reading, and close() is
      // asserted so that a failed save stops the test here and not at a later comparison.
      GraWriter w(first, "Kavelo");
      recordRandomProgram(w, random, 300);
      ASSERT_TRUE(saved(w.close()));
    }
    GraFile file(first, nullptr);
    ListingWriter listing(nullptr);
    ASSERT_TRUE(file.play(listing));
    const std::string text = listing.text();

    GraRecorder parsed;
    const auto failure = parseListing(text, parsed);
    ASSERT_FALSE(failure) << failure->place.index << ": " << failure->text;
    {
      GraWriter w(second, "Kavelo");
      ASSERT_TRUE(parsed.play(w));
      ASSERT_TRUE(saved(w.close()));
    }
    // The bytes are compared as well as the text: something the listing left out would be absent
    // from both listings, and they would still agree.
    ASSERT_EQ(readBytes(first), readBytes(second)) << "round " << round;
    ListingWriter again(nullptr);
    GraFile reread(second, nullptr);
    reread.play(again);
    EXPECT_EQ(again.text(), text);
  }
}

// Float fields read as from_chars reads them, bit for bit: the shortest forms the writer prints
// of random floats, and random decimals of every length and exponent, halfway points included.
TEST(Listing, FloatFieldsReadAsFromCharsReadsThem) {
  std::mt19937 random(11);
  // Values at the edges of rounding and range. 16777217 lies halfway between 16777216 and 16777218
  // and goes to the even 16777216, while 16777219 goes up to 16777220. 1.17549435e-38 is the
  // smallest normal float, and 3.4028236e38 is just too large for a float.
  std::vector<std::string> texts = {"0",
                                    "-0",
                                    "1",
                                    "0.1",
                                    "1e-22",
                                    "1e22",
                                    "1e23",
                                    "123456789012345",
                                    "1234567890123456",
                                    "1.17549435e-38",
                                    "1.1754942e-38",
                                    "3.4028235e+38",
                                    "3.4028236e38",
                                    "0.000000000000000000000001",
                                    "16777217",
                                    "16777219",
                                    "33554431",
                                    "1.00000005960464477539",
                                    "0.30000001192092896"};
  for (int k = 0; k < 20000; ++k) {
    std::string s;
    // Any bit pattern may come up. A NaN is written as nan:0x and its bits, of which from_chars
    // reads only the first three letters, so the check on r.ptr below passes over it.
    appendFloat(s, std::bit_cast<float>(std::uint32_t(random())));
    texts.push_back(s);
    std::string d = random() % 2 ? "-" : "";
    const int whole = int(random() % 10), fraction = int(random() % 12);
    // The <= gives at least one digit before the point, so the counts run from 1 to 10; leading
    // zeros are possible.
    for (int i = 0; i <= whole; ++i) d += char('0' + random() % 10);
    if (fraction) d += '.';
    for (int i = 0; i < fraction; ++i) d += char('0' + random() % 10);
    if (random() % 2) {
      d += 'e';
      // Exponents run from -45 to 44, which reaches past both ends of the float range.
      d += std::to_string(int(random() % 90) - 45);
    }
    texts.push_back(d);
  }
  // Halfway between two floats, exact in decimal: 1 + (2k + 1) 2^-24 and 0.5 + (2k + 1) 2^-25.
  for (int k = 0; k < 100; ++k) {
    // A double holds these sums exactly, and they need at most 25 significant digits, so %.30g
    // prints them without rounding. For k = 0 the first is 1.000000059604644775390625, midway
    // between 1 and the next float.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.30g", 1.0 + (2 * k + 1) * 0x1p-24);
    texts.push_back(buffer);
    std::snprintf(buffer, sizeof buffer, "%.30g", 0.5 + (2 * k + 1) * 0x1p-25);
    texts.push_back(buffer);
  }
  for (const std::string& t : texts) {
    float expected = 0;
    const auto r = std::from_chars(t.data(), t.data() + t.size(), expected);
    if (r.ec != std::errc() || r.ptr != t.data() + t.size()) continue;  // left to strtof
    GraRecorder recorder;
    // Only the first operand is under test; the two zeros complete the three that normal3f takes.
    std::string line = "normal3f ";
    line += t;
    line += " 0 0\n";
    ASSERT_FALSE(parseListing(line, recorder).has_value()) << t;
    ListingWriter out(nullptr);
    recorder.play(out);
    std::string shortest = "normal3f ";
    appendFloat(shortest, expected);
    ASSERT_EQ(out.text(), shortest + " 0 0\n") << t;  // the shortest text names one float
  }
}

// The lines of plain operations in the forms the writer prints are read in one pass; every line
// reads as the same line with a comment after it, which goes field by field: the same words bit
// for bit, or the same failure at the same line. Random operations and operands, in the
// writer's forms and in the others (signs, hex, long mantissas, blanks, junk).
TEST(Listing, CommonLinesReadAsFieldByField) {
  std::mt19937 random(5);
  // The pointers lead into kOperations itself, so each name and list of kinds is the table's own.
  std::vector<const OperationInfo*> plain;
  for (const OperationInfo& op : kOperations)
    if (op.form != OperationForm::payload) plain.push_back(&op);
  // Each form is equally likely, so a form listed twice is drawn twice as often.
  auto pick = [&](std::initializer_list<const char*> forms) {
    return std::string(forms.begin()[random() % forms.size()]);
  };
  // May start with zeros, and gives an empty string for n = 0, which is how a number ending in its
  // point comes about below.
  auto digits = [&](int n) {
    std::string d;
    for (int i = 0; i < n; ++i) d += char('0' + random() % 10);
    return d;
  };
  auto floatText = [&] {
    switch (random() % 6) {
      case 0: {
        std::string s;
        appendFloat(s, std::bit_cast<float>(std::uint32_t(random())));
        return s;
      }
      case 1: {
        std::string s;
        // Quotients of everyday size whose shortest text is often long: 1 / 3 is written
        // 0.33333334.
        appendFloat(s, float(int(random() % 2001) - 1000) / float(1 + random() % 64));
        return s;
      }
      case 2: {  // mantissas of every length, leading zeros, exponents of every form
        std::string d = pick({"", "-", "+"});
        // With the fraction there may be up to 18 + 17 = 35 digits, more than a 64-bit integer can
        // hold.
        d += digits(1 + int(random() % 18));
        if (random() % 2) {
          d += '.';
          d += digits(int(random() % 18));
        }
        if (random() % 2) {
          d += pick({"e", "E"});
          d += pick({"", "-", "+"});
          // Up to four digits, so exponents such as 9999 lie far outside what a float can hold.
          d += digits(1 + int(random() % 4));
        }
        return d;
      }
      case 3:
        return pick(
            {"0", "-0", "00.000", "1.", ".5", "1e", "inf", "-inf", "nan:0x7fc00000", "0x1p3", "1e-45", "3.4028236e38"});
      case 4: {
        std::string d = "0.";
        // Up to 19 zeros after the point push the first significant digit far down without any
        // exponent.
        d.append(random() % 20, '0');
        d += digits(1 + int(random() % 8));
        return d;
      }
      default: return std::to_string(int(random() % 100000) - 50000);
    }
  };
  auto intText = [&] {
    switch (random() % 4) {
      case 0: return std::to_string(std::int32_t(random()));
      case 1: {
        std::string d = pick({"", "-", "+"});
        // Twelve digits go well past 2147483647, so both fitting and overflowing integers come up.
        d += digits(1 + int(random() % 12));
        return d;
      }
      case 2: return pick({"0x10", "-0x1", "0xffffffff", "+-5", "-", "2147483648", "-2147483648", "1.5", "007"});
      default: return std::to_string(int(random() % 20));
    }
  };
  // Both writers are reused and must be cleared each round, or the texts would pile up. They are
  // parsed into directly, with no recorder between.
  ListingWriter one(nullptr), other(nullptr);
  for (int k = 0; k < 40000; ++k) {
    const OperationInfo& op = *plain[random() % plain.size()];
    std::string line = op.name;
    for (int j = 0; j < op.operandCount; ++j) {
      // Operands that are not words have no field in a listing; a field written for one would be
      // refused, as in "label 5".
      if (!isWordKind(op.kinds[j]) || random() % 200 == 0) continue;  // now and then one missing
      line += random() % 100 == 0 ? pick({"  ", "\t"}) : " ";
      if (op.kinds[j] == OperandKind::f)
        line += floatText();
      else if (op.kinds[j] == OperandKind::b)
        line += pick({"0", "1", "1", "0", "2", "01"});
      else
        line += intText();
    }
    // Now and then an operand too many, a trailing blank, a carriage return, or a character stuck
    // to the last field.
    if (random() % 100 == 0) line += pick({" 1", " ", "x", "\r", "#"});
    const std::string text = "clearColorBuffer\n" + line + "\n";
    one.clear();
    other.clear();
    const auto failure = parseListing(text, one);
    const auto fieldByField = parseListing("clearColorBuffer\n" + line + " # a comment\n", other);
    ASSERT_EQ(failure.has_value(), fieldByField.has_value()) << line;
    if (failure) {
      EXPECT_EQ(failure->text, fieldByField->text) << line;
      EXPECT_EQ(failure->place, Place::line(2)) << line;
      EXPECT_EQ(fieldByField->place, Place::line(2)) << line;
    }
    // Compared after failures too: what was delivered before the bad line must also be the same.
    ASSERT_EQ(one.text(), other.text()) << line;
  }
}

TEST(Listing, ParserAcceptsItsLiberalForms) {
  // Seven lines give five instructions, because the comment line and the empty line yield none.
  // Tabs, a carriage return, upper case hex digits, hex integers and a plus sign are all taken,
  // and come out in the writer's one form.
  const char* text =
      "# a comment line\n"
      "\n"
      "  clearColor\t0x0 -0x1 1.5e0 inf   # trailing comment\r\n"
      "buildMipmaps 1 1 AaBbCc\n"
      "loadIntArray 2 3 1 0x10 -3\n"
      "setTimer +40\n"
      "ifFloat 0 1 nan:0x7fc00000\n";
  GraRecorder r;
  const auto failure = parseListing(text, r);
  ASSERT_FALSE(failure) << failure->text;
  ListingWriter out(nullptr);
  r.play(out);
  EXPECT_EQ(out.text(),
            "clearColor 0 -1 1.5 inf\n"  // floats take strtof forms, hex included
            "buildMipmaps 1 1 aabbcc\n"
            "loadIntArray 2 3 1 16 -3\n"
            "setTimer 40\n"
            "ifFloat 0 1 nan:0x7fc00000\n");
}

TEST(Listing, ParserRejectsMalformedLinesWithTheirNumber) {
  // Each line is paired with a part of the message expected. 2147483648 is one above the largest
  // 32-bit integer; 0x3f800000 holds the bits of 1.0 and so names no NaN; a 1 by 1 texture needs 1
  // * 1 * 3 = 3 bytes, and aabbzz has the length but not the digits.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"clearColorBuffer\nnoSuchOp\n", "unknown operation"},
      {"clearColor 1 2 3\n", "missing operand"},
      {"clearColorBuffer 1\n", "too many operands"},
      {"enableLight 1.5\n", "is not a integer"},
      {"enableLight 2147483648\n", "is not a integer"},
      {"clearColor 1 2 3 x\n", "is not a float"},
      {"quadricTexture 2\n", "flag"},
      {"ifFloat 0 1 nan:0x3f800000\n", "is not a float"},
      {"buildMipmaps 1 1 aabb\n", "must be 3 bytes"},
      {"buildMipmaps 1 1 aabbzz\n", "must be 3 bytes"},
      {"buildMipmaps -1 1 -\n", "negative texture size"},
      {"buildMipmapsBtpc 0 00\n", "must be 0 bytes"},
      {"polygonStipple -\n", "must be 128 bytes"},
      {"loadFloatArray 0 2 1\n", "count 2 but 1 values"},
      {"loadIntArray 0 -1\n", "negative count"},
      {"label 5\n", "too many operands"},
  };
  for (const auto& [text, reason] : cases) {
    GraRecorder r;
    const auto failure = parseListing(text, r);
    ASSERT_TRUE(failure) << text;
    EXPECT_EQ(failure->place, Place::line(text.rfind("noSuchOp") != std::string::npos ? 2 : 1)) << text;
    EXPECT_NE(failure->text.find(reason), std::string::npos) << text << " -> " << failure->text;
  }
}
