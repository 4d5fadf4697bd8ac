// Imports on one thread and on several record the program of the readers that take one facet
// (or line) after the other, word for word, and fail with their message: every fixture, and
// generated files whose chunk and window edges fall inside facets, solids, CR LF line ends and
// empty lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/gra_writer.h"
#include "core/instruction_encoder.h"
#include "import/mesh_import.h"
#include "import_fixture.h"

namespace {

using kavelo::test::meshFixture;
using kavelo::test::TempDir;
using kavelo::test::writeText;

// Every word a program plays, opcodes and operands alike.
class Words final : public kavelo::InstructionEncoder {
 public:
  std::vector<nat> words;

 protected:
  void instruction(const nat* w, nat count) override { words.insert(words.end(), w, w + count); }
  void payloadInstruction(const kavelo::PayloadInstruction&) override { words.push_back(0xFFFFFFFFu); }
};

struct Outcome {
  std::vector<nat> words;
  std::vector<nat> blocks;  // every word of the recorder's blocks, block jumps and unused words too
  std::string failure;
};

// threads 0: the STL readers that take one facet after the other (an OBJ file in one pass).
Outcome imported(const std::string& path, bool flat, unsigned threads) {
  const bool obj = path.size() > 4 && path.compare(path.size() - 4, 4, ".obj") == 0;
  ImportResult r = obj            ? importObj(path, {}, threads == 0 ? 1 : threads)
                   : threads == 0 ? importStlOneByOne(path, flat)
                                  : importStl(path, flat, {}, threads);
  Outcome out;
  if (!r.ok()) {
    out.failure = r.failure->detail();
    return out;
  }
  Words w;
  r.program->play(w);
  out.words = std::move(w.words);
  for (std::size_t k = 0; k < r.program->blockCount(); ++k)
    out.blocks.insert(out.blocks.end(), r.program->block(k), r.program->block(k) + GraRecorder::kBlockWords);
  return out;
}

void expectSameOnEveryThreadCount(const std::string& path, const std::string& what) {
  const bool obj = path.size() > 4 && path.compare(path.size() - 4, 4, ".obj") == 0;
  for (bool flat : {false, true}) {
    const Outcome one = imported(path, flat, 0);
    // An STL file is also read where it is mapped on one thread.
    for (unsigned threads : {1u, 2u, 3u, 8u}) {
      if (obj && threads == 1) continue;
      const Outcome many = imported(path, flat, threads);
      EXPECT_EQ(many.failure, one.failure) << what << ", " << threads << " threads";
      EXPECT_TRUE(many.words == one.words)
          << what << (flat ? " flat" : " smooth") << ", " << threads << " threads: " << many.words.size()
          << " words against " << one.words.size();
      // An OBJ program is laid out in its blocks as one pass lays it out, block jumps and all.
      if (obj) {
        EXPECT_TRUE(many.blocks == one.blocks) << what << ", " << threads << " threads: " << many.blocks.size() / 500
                                               << " blocks against " << one.blocks.size() / 500;
      }
    }
  }
}

TEST(ParallelImport, EveryFixtureRecordsTheSameProgram) {
  const char* fixtures[] = {"stl-ascii-crlf-cube-pro2stl.stl",
                            "stl-ascii-crlf-tray-bottom.stl",
                            "stl-ascii-crlf-two-solids-multibody.stl",
                            "stl-ascii-two-solids-exponents.stl",
                            "stl-ascii-solid-then-empty-solid.stl",
                            "stl-ascii-empty-solid-only.stl",
                            "stl-ascii-spider.stl",
                            "stl-ascii-tab-name-sphere-with-hole.stl",
                            "stl-ascii-quoted-name-bwb.stl",
                            "stl-ascii-utf8-name-moon.stl",
                            "stl-binary-solid-header-rear-case.stl",
                            "stl-binary-solid-header-torus.stl",
                            "stl-binary-solid-header-trailing-byte-halfdonut.stl",
                            "stl-binary-spider.stl",
                            "stl-binary-3dsmax.stl",
                            "stl-binary-color-header-xyz-cube.stl",
                            "stl-binary-zero-header-counter.stl",
                            "obj-vn-fandisk.obj",
                            "obj-crlf-line-continuation-wallhole.obj",
                            "obj-negative-mixed-cornell-box.obj",
                            "obj-zero-index.obj"};
  for (const char* name : fixtures) expectSameOnEveryThreadCount(meshFixture(name), name);
  // Files below a megabyte are read on one thread whatever the count.
  EXPECT_EQ(importStl(meshFixture("stl-ascii-spider.stl"), false, {}, 8).phases.threads, 1u);
}

// A grid surface whose corners are shared by up to six facets, so that welding matters.
struct Grid {
  int side;
  std::string corner(int i, int j) const {
    char text[64];
    // -0 and 0 are different vertices; both occur.
    std::snprintf(text, sizeof text, "%s%g %g %g", (i + j) % 17 == 0 ? "-0 " : "", i * 0.25, j * 0.5,
                  (i * j % 7) * 0.1);
    std::string s = text;
    if ((i + j) % 17 == 0) s = s.substr(3).insert(0, "-0e0 ");
    return s;
  }
};

// An ASCII file of several megabytes, every few facets written differently: CR LF, empty lines,
// capitals, extra blanks, exponents, new solids (some empty) and names.
std::string largeAsciiStl(int side) {
  Grid g{side};
  std::string text = "solid first\n";
  int facet = 0;
  for (int i = 0; i + 1 < side; ++i)
    for (int j = 0; j + 1 < side; ++j)
      for (int half = 0; half < 2; ++half, ++facet) {
        const char* eol = facet % 3 == 0 ? "\r\n" : "\n";
        const bool capitals = facet % 11 == 0;
        const std::string a = g.corner(i, j), b = half ? g.corner(i + 1, j + 1) : g.corner(i + 1, j),
                          c = half ? g.corner(i, j + 1) : g.corner(i + 1, j + 1);
        text += std::string(capitals ? "  FACET NORMAL " : "  facet normal ") +
                (facet % 5 ? "0 0 1" : "0e0 0.0 1e+00") + eol;
        text += std::string(capitals ? "    OUTER LOOP" : "\touter  loop") + eol;
        for (const std::string* v : {&a, &b, &c})
          text += std::string(capitals ? "      VERTEX " : "      vertex ") + *v + eol;
        text += std::string("    endloop") + eol + "  endfacet" + (facet % 13 == 0 ? " trailing words" : "") + eol;
        if (facet % 7 == 0) text += eol;
        if (facet % 9 == 0) text += std::string(" \t") + eol + eol;
        if (facet % 5000 == 4999)
          text += std::string("endsolid first") + eol + "solid empty\nendsolid\n\nSOLID next" + eol;
      }
  return text + "endsolid";
}

TEST(ParallelImport, ChunkEdgesInsideFacetsSolidsAndLineEnds) {
  TempDir dir;
  const std::string path = dir.file("large.stl");
  writeText(path, largeAsciiStl(110));  // 23,762 facets, about 3.5 MB: many chunks, and windows for 2 threads
  expectSameOnEveryThreadCount(path, "large ASCII");
  ImportResult r = importStl(path, false, {}, 3);
  ASSERT_TRUE(r.ok()) << r.failure->detail();
  EXPECT_EQ(r.faceCount, 2u * 109 * 109);
  EXPECT_EQ(r.phases.threads, 3u) << "a regular file is read on all threads";

  // The same file broken far from its start, in a number, and in its structure: the message and
  // its line are the one-thread reader's.
  std::string text = largeAsciiStl(90);
  const std::size_t middle = text.find("vertex", text.size() / 2);
  for (const std::string& damage : {std::string("vertex 1 2 x"), std::string("vertex 1 2"), std::string("endloop")}) {
    std::string broken = text;
    broken.replace(middle, broken.find_first_of("\r\n", middle) - middle, damage);  // the whole vertex line
    writeText(path, broken);
    ASSERT_GE(broken.size(), std::size_t(1) << 20) << "large enough for the parallel reading";
    expectSameOnEveryThreadCount(path, "broken: " + damage);
    EXPECT_FALSE(importStl(path, false, {}, 8).ok());
  }
  // A facet normal that is not a number is left to the one-thread reader: the same program.
  std::string unusual = text;
  unusual.replace(unusual.find("facet normal 0 0 1", text.size() / 3), 18, "facet normal nan 0 1");
  writeText(path, unusual);
  expectSameOnEveryThreadCount(path, "a nan normal");
}

// Pieces in whose bytes no facet line begins are empty and belong to the piece before: a
// stretch of megabytes between two facets with only line ends and blanks in it, and a binary file
// under a "solid" header whose records hold a line feed every eleven bytes (no piece searches the
// rest of the file for a facet line; the text is left to the readers).
TEST(ParallelImport, StretchesWithoutFacetLines) {
  TempDir dir;
  const std::string path = dir.file("stretch.stl");
  const std::string facet =
      "facet normal 0 0 1\n outer loop\n  vertex 0 0 0\n  vertex 1 0 0\n  vertex 0 1 0\n endloop\nendfacet\n";
  std::string text = "solid stretch\n" + facet + facet;
  while (text.size() < (std::size_t(3) << 20)) text += "  \t\n\r\n\n";
  text += facet + "endsolid stretch\n";
  writeText(path, text);
  expectSameOnEveryThreadCount(path, "a stretch of empty lines");
  ImportResult r = importStl(path, true, {}, 8);
  ASSERT_TRUE(r.ok()) << r.failure->detail();
  EXPECT_EQ(r.faceCount, 3u);

  std::string binary = "solid but binary";
  binary.resize(80, ' ');
  const nat count = 65539;
  for (int k = 0; k < 4; ++k) binary.push_back(char(count >> (8 * k)));
  for (std::size_t k = 0; k < std::size_t(count) * 50; ++k) binary.push_back("  vm]rt2 x\n"[k % 11]);
  writeText(path, binary);
  expectSameOnEveryThreadCount(path, "line feeds in binary records under a solid header");
  EXPECT_TRUE(importStl(path, false, {}, 8).ok());
}

// A large ASCII file whose vertices spell their numbers in every way the number reader takes:
// the digits of printed floats at every precision, signs, points at either end, exponents of
// both cases and signs, blanks after an exponent's letter, digits beyond single precision, and
// any byte between numbers.
std::string asciiStlOfSpellings(const std::vector<std::string>& spellings, int facets) {
  std::string text = "solid spellings\n";
  std::uint32_t state = 12345;
  auto next = [&] { return (state = state * 1664525u + 1013904223u) >> 8; };  // the low bits repeat soon
  auto number = [&] {
    const std::string& form = spellings[next() % spellings.size()];
    if (form[0] != '%') return form;
    // A float of any magnitude from about 1e-6 to 1e6, its bits drawn at random.
    const float value = std::bit_cast<float>((next() % 40u + 107u) << 23 | (next() & 0x7FFFFFu));
    char out[64];
    std::snprintf(out, sizeof out, form.c_str(), next() % 2 ? double(value) : -double(value));
    return std::string(out);
  };
  for (int f = 0; f < facets; ++f) {
    text += "facet normal " + number() + " " + number() + " " + number() + "\n outer loop\n";
    for (int c = 0; c < 3; ++c) text += "  vertex " + number() + " " + number() + " " + number() + "\n";
    text += " endloop\nendfacet\n";
  }
  return text + "endsolid spellings\n";
}

TEST(ParallelImport, NumbersInEverySpellingReadAsOnOneThread) {
  TempDir dir;
  const std::string path = dir.file("spellings.stl");
  // clang-format off
  const std::vector<std::string> taken = {
      "%.8e", "%.8e", "%.7e", "%.9e", "%.1e", "%.0e", "%.8E", "%.6f", "%.9f", "%.12f", "%g", "%.9g", "0", "-0", "+0",
      "00012", "16777215", "16777216", "123456789", "1.", "-.5", ".5", "+.5e1", "5.e-1", "1e 5", "1e+00", "1E-0",
      "2.5e+0009", "1.0000000000000000001", "0.000000001", "7,5", "3\t\t4", "1e38", "1.5x", "1.2345678:",
      "1.234567/8", "0.1234567:9", "9.99999999e-01", "0e-1", "-0.000000e-01"};
  // clang-format on
  const std::string text = asciiStlOfSpellings(taken, 6000);
  ASSERT_GE(text.size(), std::size_t(1) << 20) << "large enough for the parallel reading";
  writeText(path, text);
  {
    ImportResult one = importStl(path, false, {}, 1);
    ASSERT_TRUE(one.ok()) << "every spelling is one the reader takes: " << one.failure->detail();
  }
  expectSameOnEveryThreadCount(path, "numbers in every spelling");
  EXPECT_EQ(importStl(path, false, {}, 3).phases.threads, 3u) << "read on all threads";
  // Bytes between numbers that spell nothing in a vertex but might in a normal, each file of its
  // own (a normal line with a letter leaves the whole file to the one-thread reader).
  for (const std::string letters : {"1n2", "3i", "4 inf"}) {
    writeText(path, asciiStlOfSpellings({"%.8e", "%.8e", "%.8e", "%.8e", "%.8e", "%.8e", "%.8e", letters}, 6000));
    expectSameOnEveryThreadCount(path, "the number " + letters);
  }
  // Spellings the reader refuses: the one-thread reader's message.
  for (const std::string refused : {"1e-38", "1e", "1.5e+", ".", "-", "1e99", "1e-99", "e5"}) {
    writeText(path, asciiStlOfSpellings({"%.8e", "%.8e", "%.8e", "%.8e", "%.8e", "%.8e", "%.8e", refused}, 6000));
    expectSameOnEveryThreadCount(path, "the number " + refused);
    EXPECT_FALSE(importStl(path, false, {}, 8).ok()) << refused;
  }
}

// An OBJ file of a few megabytes with what crosses piece edges: backslash continuations (LF and
// CR LF), relative indexes reaching back over many lines, normals, comments, CR LF, empty
// fields, polygons and concave faces.
std::string largeObj(int side) {
  std::string text = "# generated\r\nmtllib none.mtl\n";
  char line[160];
  for (int i = 0; i < side; ++i)
    for (int j = 0; j < side; ++j) {
      std::snprintf(line, sizeof line, (i + j) % 5 == 0 ? "v %d %d \\\n %g\r\n" : "v %d %d %g\n", i, j,
                    (i * j % 11) * 0.1);
      text += line;
      if ((i + j) % 3 == 0) {
        std::snprintf(line, sizeof line, "vn 0 %g 1\n", (i % 4) * 0.25);
        text += line;
      }
    }
  int normals = 0;
  for (int i = 0; i < side; ++i)
    for (int j = 0; j < side; ++j) normals += (i + j) % 3 == 0;
  const int total = side * side;
  for (int i = 0; i + 1 < side; ++i)
    for (int j = 0; j + 1 < side; ++j) {
      const int a = i * side + j + 1, b = a + side, c = b + 1, d = a + 1, k = i * side + j;
      if (k % 7 == 0)
        std::snprintf(line, sizeof line, "f %d %d %d %d\n", a - total - 1, b - total - 1, c - total - 1, d - total - 1);
      else if (k % 7 == 1)
        std::snprintf(line, sizeof line, "f %d//%d %d//%d \\\r\n %d//%d\r\n", a, 1 + k % normals, b, -1, c, -2);
      else if (k % 7 == 2)
        std::snprintf(line, sizeof line, "f %d/ %d/ %d/ %d/  # a quad\n", a, b, c, d);
      else if (k % 7 == 3)  // an arrow: concave, split into its ears
        std::snprintf(line, sizeof line, "f %d %d %d %d\n", a, b, d, c);
      else
        std::snprintf(line, sizeof line, "f %d/%d %d/%d %d/%d\ng group%d\n", a, a, b, b, c, c, k % 13);
      text += line;
    }
  return text;
}

TEST(ParallelImport, ObjPieceEdgesInsideContinuationsAndRelativeIndexes) {
  TempDir dir;
  const std::string path = dir.file("large.obj");
  writeText(path, largeObj(240));  // about 2.5 MB
  expectSameOnEveryThreadCount(path, "large OBJ");
  ImportResult r = importObj(path, {}, 3);
  ASSERT_TRUE(r.ok()) << r.failure->detail();
  EXPECT_EQ(r.faceCount, 239u * 239u);
  EXPECT_EQ(r.phases.threads, 3u) << "the file is read in pieces";
  // Broken far from the start: a bad token, an index beyond the vertices so far, a relative
  // index before the first vertex, a NUL byte.
  const std::string text = largeObj(200);
  for (const std::string& damage :
       {std::string("f 1 2 x"), std::string("f 1 2 99999999"), std::string("f -99999999 1 2"), std::string(1, '\0')}) {
    std::string broken = text;
    const std::size_t at = broken.find("\nf ", broken.size() * 2 / 3) + 1;
    broken.replace(at, broken.find('\n', at) - at, damage);
    writeText(path, broken);
    ASSERT_GE(broken.size(), std::size_t(1) << 20) << "large enough for the parallel reading";
    expectSameOnEveryThreadCount(path, "broken OBJ: " + damage.substr(0, 12));
    EXPECT_FALSE(importObj(path, {}, 8).ok());
  }
}

// Vertices and faces row by row, so that faces use vertices of earlier pieces and relative
// indexes reach back over piece edges: triangles and quads with and without normals, concave
// faces with and without normals (split into ears), polygons split into more words than a
// block holds, polygons too long to be split, and faces whose normals go unused.
std::string interleavedObj(int rows, int side) {
  std::string text = "o rows\n";
  char line[160];
  int vertices = 0, normals = 0;
  auto at = [&](int i, int j) { return i * side + j + 1; };
  // Numbers in every form the reader takes, each read as one pass reads it: exact digit runs,
  // runs too long to be exact, exponents, signs, points at either end, -0, and vertices with
  // a fourth coordinate, tabs or CR LF.
  const char* forms[] = {"v %d %d %g\n",
                         "v  %d.0000001\t%d.5  -%g\n",
                         "v %d.123456789 %d.00000000000000000001 %g\n",
                         "v %de0 %d.5E+1 1%ge-1\n",
                         "v +%d -%d.25 .%.0f\n",
                         "v -%d.0 %d. -0%.0f.0\n",
                         "v 123456789%d 000000000000000000000%d %g\n",
                         "v %d %d %g 1.0\n",
                         "v\t%d\t%d\t%g\r\n",
                         "v %d %d %g# no blank before the comment\n",
                         "v %d 1%d34567.8 %g\n"};
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < side; ++j) {
      const int k = i * side + j, n = int(sizeof forms / sizeof *forms);
      const unsigned r = unsigned(k) * 2654435761u;  // fraction digits of every kind
      if (k % (n + 1) == n)
        std::snprintf(line, sizeof line, "v %d.%07u -%d.%06u 0.%09u\n", i, r % 10000000, j, (r >> 8) % 1000000,
                      r % 16777216);
      else
        std::snprintf(line, sizeof line, forms[k % (n + 1)], i, j, ((i * 7 + j * 3) % 11) * 0.1);
      text += line;
      ++vertices;
      if (j % 2 == 0) {
        std::snprintf(line, sizeof line, "vn %g 0 1\n", (j % 8) * 0.125);
        text += line;
        ++normals;
      }
    }
    if (i == 0) continue;
    for (int j = 0; j + 1 < side; ++j) {
      const int a = at(i - 1, j), b = at(i - 1, j + 1), c = at(i, j + 1), d = at(i, j), k = i * side + j;
      const int r = vertices + 1;  // index x is written x - r relative
      switch (k % 8) {
        case 0: std::snprintf(line, sizeof line, "f %d %d %d %d\n", a - r, b - r, c - r, d - r); break;
        case 1:
          std::snprintf(line, sizeof line, "f %d//%d %d//-1 %d//%d %d//-%d\n", a, 1 + k % normals, b, c - r, normals, d,
                        1 + k % normals);
          break;
        case 2: std::snprintf(line, sizeof line, "f %d %d %d\n", a, b, c); break;
        case 3:  // crossed: concave, split into its ears, with normals of its own
          std::snprintf(line, sizeof line, "f %d//1 %d//2 %d//3 %d//-1\n", a, c, b, d);
          break;
        case 4:  // a pentagon with a notch, without normals
          std::snprintf(line, sizeof line, "f %d %d %d %d %d\n", a, b, c, d, i >= 2 ? at(i - 2, j) : a + 0);
          break;
        case 5:  // normals on some corners only: the face has none, and their indexes go unchecked
          std::snprintf(line, sizeof line, "f %d/1/99999999 %d/2 %d/3/-1\n", a, b, c);
          break;
        case 6:
          std::snprintf(line, sizeof line,
                        i % 2 ? "f %d/%d/%d %d/%d/%d %d/%d/%d\n" : "f\t%d/-%d/%d\t%d/%d/%d %d/%d/%d#c\n", a, a, 1, c, c,
                        2, d, d, 3);
          break;
        default: std::snprintf(line, sizeof line, "f %d %d %d\n", d - r, b - r, c); break;
      }
      text += line;
      if (k % 5 == 0 && normals >= 20) {
        // Corners whose normal index is written with the vertex index's digits, and with more
        // digits or leading zeros beside them.
        const int m = 1 + k % (normals / 10 - 1), e = k % 10;
        std::snprintf(line, sizeof line, "f %d//%d %d//%d%d 0%d%d//0%d%d 0%d//00%d\n", m, m, m, m, e, m, e, m, e, m, m);
        text += line;
      }
    }
    // A band over the last three rows with a notch in it: concave, split into more words than
    // a block holds (with normals on every other row); wider ones are too long to be split.
    if (i >= 2 && i % 3 == 0) {
      const int width = i % 2 ? 60 : 140;
      std::string face = "f";
      auto corner = [&](int index) {
        if (i % 4 == 3)
          std::snprintf(line, sizeof line, " %d//%d", index, 1 + index % normals);
        else
          std::snprintf(line, sizeof line, " %d", index);
        face += line;
      };
      for (int j = 0; j < width && j < side; ++j) corner(at(i - 2, j));
      for (int j = std::min(width, side) - 1; j >= 0; --j) {
        corner(at(i, j));
        if (j == width / 2) corner(at(i - 1, j));
      }
      text += face + "\n";
    }
  }
  return text;
}

TEST(ParallelImport, ObjFacesOverPieceAndBlockEdges) {
  TempDir dir;
  const std::string path = dir.file("rows.obj");
  const std::string text = interleavedObj(180, 160);  // about 1.5 MB
  ASSERT_GE(text.size(), std::size_t(1) << 20) << "large enough for the parallel reading";
  writeText(path, text);
  expectSameOnEveryThreadCount(path, "rows OBJ");
  ImportResult r = importObj(path, {}, 8);
  ASSERT_TRUE(r.ok()) << r.failure->detail();
  EXPECT_EQ(r.phases.threads, 8u);
  // Broken far from the start: a face using the vertex defined next (in a later piece), an
  // index of 0, a relative index before the first vertex, and an unused normal's relative
  // index before the first normal: each fails as in one pass.
  const std::size_t middle = text.find("\nf ", text.size() * 3 / 5) + 1;
  std::size_t defined = 0, normalsDefined = 0;
  for (std::size_t k = 0; k < middle; k = text.find('\n', k) + 1) {
    defined += text[k] == 'v' && (text[k + 1] == ' ' || text[k + 1] == '\t');
    normalsDefined += text.compare(k, 3, "vn ") == 0;
  }
  const std::string beyondNormals = std::to_string(normalsDefined + 1);
  for (const std::string& damage :
       {"f 1 2 " + std::to_string(defined + 1), std::string("f 1 0 2"), "f 1 2 -" + std::to_string(defined + 1),
        std::string("f 1/1/-99999999 2/2 3/3"), std::string("f 2//2 0//0 1//1"),
        "f 1//1 2//2 " + beyondNormals + "//" + beyondNormals}) {
    std::string broken = text;
    broken.replace(middle, broken.find('\n', middle) - middle, damage);
    writeText(path, broken);
    expectSameOnEveryThreadCount(path, "broken rows OBJ: " + damage);
    EXPECT_FALSE(importObj(path, {}, 8).ok()) << damage;
  }
}

// A grid of side × side vertices in two triangles per cell, some at −0 beside +0; scrambled, the
// facets come in an order that meets every vertex far apart in the file.
std::string binaryStl(const std::string& header, int side, nat announced = 0, bool scrambled = false) {
  std::string out = header;
  out.resize(80, ' ');
  std::vector<float> records;
  nat count = 0;
  for (int i = 0; i + 1 < side; ++i)
    for (int j = 0; j + 1 < side; ++j)
      for (int half = 0; half < 2; ++half, ++count) {
        const float z = (i + j) % 13 == 0 ? -0.0f : 0.0f;
        const float r[12] = {0,
                             0,
                             count % 4 ? 1.0f : 0.0f,
                             float(i),
                             float(j),
                             z,
                             float(i + 1),
                             float(j + half),
                             z,
                             float(i + half),
                             float(j + 1),
                             z};
        records.insert(records.end(), r, r + 12);
      }
  if (scrambled) {
    // Facet k takes the place of facet k · 7919 mod count (a prime that does not divide count).
    std::vector<float> moved(records.size());
    for (nat k = 0; k < count; ++k)
      std::copy_n(records.begin() + std::ptrdiff_t(k) * 12, 12,
                  moved.begin() + std::ptrdiff_t(std::uint64_t(k) * 7919 % count) * 12);
    records.swap(moved);
  }
  const nat n = announced ? announced : count;
  for (int k = 0; k < 4; ++k) out.push_back(char(n >> (8 * k)));
  for (nat f = 0; f < count; ++f) {
    for (int k = 0; k < 12; ++k) {
      const nat bits = std::bit_cast<nat>(records[f * 12 + k]);
      for (int b = 0; b < 4; ++b) out.push_back(char(bits >> (8 * b)));
    }
    out += std::string(2, '\0');
  }
  return out;
}

TEST(ParallelImport, BinaryFilesRecordTheSameProgram) {
  TempDir dir;
  const std::string path = dir.file("large.stl");
  writeText(path, binaryStl("binary grid", 210));  // 87,362 facets (4.4 MB) in two pages
  expectSameOnEveryThreadCount(path, "binary");
  ImportResult r = importStl(path, true, {}, 8);
  ASSERT_TRUE(r.ok()) << r.failure->detail();
  EXPECT_EQ(r.phases.threads, 8u);
  EXPECT_EQ(importStl(path, true, {}, 3).phases.threads, 3u) << "binary files take the parallel path from 2 threads";
  writeText(path, binaryStl("scrambled grid", 210, 0, true));
  expectSameOnEveryThreadCount(path, "binary, its vertices met all over the file");
  writeText(path, binaryStl("solid but binary", 120));
  expectSameOnEveryThreadCount(path, "binary with a solid header");
  writeText(path, binaryStl("announces more", 50, 5000));
  expectSameOnEveryThreadCount(path, "binary announcing more facets than it holds");
  EXPECT_FALSE(importStl(path, false, {}, 8).ok());
}

std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An import written straight into a .gra file gives the file that saving the imported program
// gives, byte for byte, on one thread and on several; a file that fails fails alike, and its
// discarded writer leaves nothing.
TEST(ParallelImport, WrittenStraightIntoAFileAsTheProgramIsSaved) {
  TempDir dir;
  const std::string binary = dir.file("grid.stl"), ascii = dir.file("large.stl"), broken = dir.file("broken.stl");
  writeText(binary, binaryStl("binary grid", 210));
  writeText(ascii, largeAsciiStl(60));
  std::string text = largeAsciiStl(90);
  text.replace(text.find("vertex", text.size() / 2), 6, "vertec");
  writeText(broken, text);
  const std::string saved = dir.file("saved.gra"), written = dir.file("written.gra");
  for (const std::string& path : {meshFixture("stl-ascii-spider.stl"), meshFixture("stl-binary-3dsmax.stl"),
                                  meshFixture("stl-ascii-empty-solid-only.stl"), binary, ascii, broken}) {
    for (bool flat : {false, true}) {
      for (unsigned threads : {1u, 3u}) {
        const std::string what = path + (flat ? " flat, " : " smooth, ") + std::to_string(threads) + " threads";
        ImportResult imported = importStl(path, flat, {}, threads);
        std::remove(written.c_str());
        GraWriter out(written, "Kavelo");
        ImportResult streamed = importStlInto(out, path, flat, {}, threads);
        EXPECT_FALSE(streamed.program) << what;
        if (!imported.ok()) {
          ASSERT_TRUE(streamed.failure) << what;
          EXPECT_EQ(streamed.failure->detail(), imported.failure->detail()) << what;
          out.discard();
          EXPECT_FALSE(std::ifstream(written).good()) << what;
          continue;
        }
        ASSERT_FALSE(streamed.failure) << what << ": " << streamed.failure->detail();
        ASSERT_FALSE(out.close()) << what;
        GraWriter reference(saved, "Kavelo");
        ASSERT_TRUE(reference.writeWordsOf(*imported.program)) << what;
        ASSERT_FALSE(reference.close()) << what;
        EXPECT_TRUE(fileBytes(written) == fileBytes(saved)) << what;
        EXPECT_EQ(streamed.faceCount, imported.faceCount) << what;
        EXPECT_EQ(streamed.warning, imported.warning) << what;
      }
    }
  }
}

}  // namespace
