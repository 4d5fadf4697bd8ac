// A listing assembled in pieces on several threads gives the file and the failure that parsing
// it in one pass gives: the same words, the same line in the same message, also where loops,
// long lines and the blocks the file is read in cross the pieces.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/gra_writer.h"
#include "core/listing.h"
#include "support/test_support.h"
#include "support/saved.h"

using namespace kavelo;
using kavelo::test::saved;
using kavelo::test::TempDir;

namespace {

struct Assembled {
  std::optional<Failure> failure;
  std::string file;  // the words written, when there was no failure
};

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

Assembled assemble(const TempDir& dir, const std::string& text, WorkPool* pool) {
  const std::string listing = dir.file("in.lst"), output = dir.file(pool ? "pieces.gra" : "one.gra");
  std::ofstream(listing, std::ios::binary) << text;
  std::FILE* in = std::fopen(listing.c_str(), "rb");
  EXPECT_NE(in, nullptr);
  Assembled a;
  GraWriter writer(output, "listing");
  a.failure = pool ? assembleListingFile(in, writer, pool) : parseListingFile(in, writer);
  std::fclose(in);
  if (a.failure) {
    writer.discard();
  } else {
    EXPECT_TRUE(saved(writer.close()));
    a.file = readAll(output);
  }
  return a;
}

std::string repeat(const std::string& piece, std::size_t times) {
  std::string s;
  s.reserve(piece.size() * times);
  for (std::size_t k = 0; k < times; ++k) s += piece;
  return s;
}

// About bytes of mesh lines.
std::string mesh(std::size_t bytes) {
  std::string s;
  for (int k = 0; s.size() < bytes; ++k)
    s += "normal3f 0 " + std::to_string(k % 7) + " 1\nvertex3f " + std::to_string(k) + ".25 -1.5 3e-2\n";
  return s;
}

// Mesh lines, then a comment line, exactly bytes in all (at least a hundred), ending in a newline.
std::string exactly(std::size_t bytes) {
  std::string s = mesh(bytes - 100);
  if (s.size() > bytes - 100) s.resize(s.rfind('\n', bytes - 100) + 1);
  s += "#";
  s.append(bytes - s.size() - 1, 'c');
  s += "\n";
  return s;
}

// A comment line of exactly bytes.
std::string comment(std::size_t bytes) {
  std::string s(bytes, 'c');
  s.front() = '#';
  s.back() = '\n';
  return s;
}

std::string floatArray(int values) {
  std::string s = "loadFloatArray 3 ";
  s += std::to_string(values);
  for (int k = 0; k < values; ++k) {
    s += ' ';
    s += std::to_string(k);
    s += ".5";
  }
  s += '\n';
  return s;
}

}  // namespace

TEST(ListingAssembly, InPiecesIsAsInOnePass) {
  TempDir dir;
  WorkPool pool(3);
  const std::string body = mesh(4500 * 1024);                                                  // more than a round
  const std::string texture = "buildMipmaps 1200 600 " + repeat("a1", 1200 * 600 * 3) + "\n";  // longer than a round
  // A line of digits that crosses the first 1 MB read block, longer than its operation can hold.
  const std::string shortStart = mesh((1 << 20) - 1000);
  const std::string longNumber = "vertex3f 1 2 " + repeat("1", 70000) + "\n";
  const std::string tail = mesh(1200 * 1024);  // more than a piece
  const std::vector<std::string> cases = {
      body,
      body + repeat("doLoop\nvertex3f 1 2 3\n", 3) + body + repeat("whileInt 0 0 1\n", 3),
      body + "vertex3f 1 2\n" + shortStart,
      shortStart + "clearColor 1 2 3 x\n" + body,
      repeat("doLoop\n", 8) + body + "whileIntReg 0 0 1\ndoLoop\n" + body + "doLoop\n",
      repeat("doLoop\n", 8) + body + "doLoop\n" + shortStart,
      shortStart + texture + shortStart,
      shortStart + texture + "doLoop\n" + "vertex3f 1 2\n",
      repeat("doLoop\n", 8) + texture + "doLoop\n",
      shortStart + "buildMipmaps 2000 2000 " + repeat("a1", 2300 * 1000),       // cut short at the file's end
      shortStart + "vertex3f 1 2 " + repeat("7", 5 << 20) + "\n" + shortStart,  // an endless number
      shortStart + "# " + repeat("comment ", 600000) + "\nvertex3f 1 2 3",
      shortStart + longNumber + body,
      body + "vertex3f 1 2 3",
      body + "vertex3f 1 2",
      "",
      "vertex3f 1 2 3\n",
      // The pieces are the lines that start in each megabyte: lines and files that end at a
      // piece's last byte or its first, a line past the bytes read beyond a piece, and lines
      // across several pieces, sound and too long.
      exactly(1 << 20) + tail,
      exactly((1 << 20) - 1) + tail,
      exactly((1 << 20) + 1) + tail,
      exactly(3 << 20),
      exactly(3 << 20) + "vertex3f 1 2 3",
      exactly((1 << 20) - 50000) + floatArray(20000) + tail,
      exactly((1 << 20) - 50000) + floatArray(20000) + "vertex3f 1 2 3 4\n" + tail,
      exactly(1 << 20) + floatArray(400000) + "doLoop\n" + tail,
      exactly(1 << 20) + std::string("loadFloatArray 3 2 ") + repeat("1 ", 3 << 20) + "\n" + tail,
      exactly((1 << 20) - 10) + std::string("vertex3f 1 2 ") + repeat("7", 3 << 20) + "\n" + tail,
      exactly(1 << 20) + comment((1 << 20) - 1) + tail,  // one line through a piece, to its last bytes
      exactly(1 << 20) + comment((1 << 20) - 2) + tail,
      exactly(1 << 20) + comment(1 << 20) + tail,
      exactly((1 << 20) - 1) + comment((1 << 20) + 1) + tail,
      exactly((1 << 20) - 10) + comment((1 << 20) + 8) + tail,  // ending at a piece's last bytes
      exactly((1 << 20) - 10) + comment((1 << 20) + 9) + tail,
      exactly((1 << 20) - 10) + comment((1 << 20) + 10) + tail,
      repeat("doLoop\n", 7) + exactly((2 << 20) + 5) + "doLoop\n" + exactly(1 << 20) + "doLoop\n" + tail,
  };
  for (std::size_t c = 0; c < cases.size(); ++c) {
    const Assembled one = assemble(dir, cases[c], nullptr);
    {
      const Assembled pieces = assemble(dir, cases[c], &pool);
      ASSERT_EQ(pieces.failure.has_value(), one.failure.has_value()) << "case " << c;
      if (one.failure) {
        EXPECT_EQ(pieces.failure->text, one.failure->text) << "case " << c;
        EXPECT_EQ(pieces.failure->place.index, one.failure->place.index) << "case " << c;
        EXPECT_EQ(pieces.failure->kind, one.failure->kind) << "case " << c;
      }
      EXPECT_EQ(pieces.file.size(), one.file.size()) << "case " << c;
      EXPECT_TRUE(pieces.file == one.file) << "case " << c;
    }
  }
}
