// The listing read from a file a block at a time parses as the whole text does, and refuses lines
// that could only grow without end.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/gra_recorder.h"
#include "core/listing.h"

using namespace kavelo;

namespace {

struct Parsed {
  bool ok;
  Failure error;
  std::string listing;  // what was parsed, listed again
};

Parsed parseText(const std::string& text) {
  GraRecorder program;
  Parsed p{};
  const auto failure = parseListing(text, program);
  p.ok = !failure;
  if (failure) p.error = *failure;
  ListingWriter out(nullptr);
  program.play(out);
  p.listing = out.text();
  return p;
}

Parsed parseStream(const std::string& text) {
  std::string copy = text.empty() ? std::string("\n") : text;
  std::FILE* in = fmemopen(copy.data(), copy.size(), "r");
  EXPECT_NE(in, nullptr);
  GraRecorder program;
  Parsed p{};
  const auto failure = parseListingFile(in, program);
  p.ok = !failure;
  if (failure) p.error = *failure;
  std::fclose(in);
  ListingWriter out(nullptr);
  program.play(out);
  p.listing = out.text();
  return p;
}

std::string repeat(const std::string& piece, std::size_t times) {
  std::string s;
  s.reserve(piece.size() * times);
  for (std::size_t k = 0; k < times; ++k) s += piece;
  return s;
}

}  // namespace

TEST(ListingStream, ParsesAsTheWholeTextDoes) {
  // Lines that cross the read blocks (a megabyte) in every way: a long array, a long comment, a
  // long run of blanks, a texture line, and a last line without its newline.
  std::string longArray = "loadFloatArray 0 300000";
  for (int k = 0; k < 300000; ++k) {
    longArray += ' ';
    longArray += std::to_string(k % 97);
    longArray += ".25";
  }
  const std::string texture = "buildMipmaps 512 512 " + repeat("a1", 512 * 512 * 3);
  const std::vector<std::string> cases = {
      "clearColorBuffer\nvertex3f 1 2 3\n",
      "  clearColor\t0x0 -0x1 1.5e0 inf   # trailing comment\r\nsetTimer +40\nifFloat 0 1 nan:0x7fc00000",
      longArray + "\n" + "# " + repeat("comment ", 200000) + "\nvertex3f 1 2 3\n",
      "vertex3f 1" + repeat(" \t", 400000) + "2 3\n" + texture + "\n" + texture + "\nend",
      repeat("normal3f 0 0 1\nvertex3f 0.5 -1e-3 7\n", 60000),
      repeat("doLoop\n", 8) + repeat("whileInt 0 0 1\n", 8) + repeat("doLoop\n", 8),
      // Faults, also beyond the first block.
      repeat("vertex3f 1 2 3\n", 100000) + "vertex3f 1 2\n",
      repeat("doLoop\n", 9),
      repeat("doLoop\n", 8) + "whileIntReg 0 0 1\ndoLoop\ndoLoop\n",
      "clearColor 1 2 3 x\n",
      "buildMipmaps 1 1 aabb\n",
  };
  for (const std::string& text : cases) {
    const Parsed whole = parseText(text), streamed = parseStream(text);
    EXPECT_EQ(streamed.ok, whole.ok) << text.substr(0, 60);
    EXPECT_EQ(streamed.error.place, whole.error.place) << text.substr(0, 60);
    EXPECT_EQ(streamed.error.text, whole.error.text) << text.substr(0, 60);
    EXPECT_EQ(streamed.listing, whole.listing) << text.substr(0, 60);
  }
  EXPECT_EQ(parseText(repeat("doLoop\n", 9)).error.text, "more than 8 nested loops");
}

TEST(ListingStream, RefusesLinesLongerThanTheirOperationCanHold) {
  // Endless inputs (NUL bytes as from /dev/zero, a field that never ends, values beyond a
  // declared count) stop after a bounded read, at their line. Only lines that outgrow a read
  // block are held to this; 3 MB is beyond every block.
  const std::size_t huge = 3 << 20;
  const std::vector<std::pair<std::string, long>> cases = {
      {std::string(huge, '\0'), 1},
      {"clearColorBuffer\nvertex3f 1 2 " + std::string(huge, '7') + "\n", 2},
      {"loadIntArray 0 2" + repeat(" 1", huge / 2) + "\n", 1},
      {"buildMipmaps 2 2 " + repeat("00", huge / 2) + "\n", 1},
      {"end\nend\nnoSuchOperation" + std::string(huge, 'x'), 3},
  };
  for (const auto& [text, line] : cases) {
    const Parsed streamed = parseStream(text);
    EXPECT_FALSE(streamed.ok) << text.substr(0, 40);
    EXPECT_EQ(streamed.error.place, Place::line(std::uint64_t(line))) << text.substr(0, 40);
    EXPECT_EQ(streamed.error.text, "line too long for what it holds") << text.substr(0, 40);
  }
}
