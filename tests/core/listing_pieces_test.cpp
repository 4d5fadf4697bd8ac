// A long listing written in pieces on several threads is the listing of one pass: the same text
// and the same outcome, also when the pass stops somewhere in the middle.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <string>
#include <vector>

#include <filesystem>

#include "core/gra_file.h"
#include "core/limits.h"
#include "core/listing.h"
#include "program_fixtures.h"
#include "support/test_support.h"

using namespace kavelo;
using kavelo::test::WordsProgram;
using namespace kavelo::test;

namespace {

struct Listed {
  std::string text;
  PassOutcome outcome;
};

Listed listInOnePass(GraphicInterface& program) {
  ListingWriter out(nullptr);
  Listed l;
  l.outcome = program.playPass(out);
  l.text = out.text();
  return l;
}

// What write (into a file) writes.
template <class Write>
std::string written(const Write& write) {
  std::FILE* file = std::tmpfile();
  EXPECT_NE(file, nullptr);
  write(file);
  std::fflush(file);
  std::string text(std::size_t(std::ftell(file)), '\0');
  std::rewind(file);
  EXPECT_EQ(std::fread(text.data(), 1, text.size(), file), text.size());
  std::fclose(file);
  return text;
}

Listed listInPieces(GraphicInterface& program, WorkPool& pool) {
  Listed l;
  l.text = written([&](std::FILE* file) { l.outcome = writeListing(program, file, &pool); });
  return l;
}

nat bits(float f) { return std::bit_cast<nat>(f); }

// A mesh of this many vertices, each with its normal, with loops opened and closed across it.
std::vector<nat> mesh(int vertices, int openLoopsEvery) {
  std::vector<nat> w;
  for (int k = 0; k < vertices; ++k) {
    if (k % openLoopsEvery == 0) w.push_back(kOp_doLoop);
    w.insert(w.end(), {kOp_normal3f, bits(0), bits(float(k % 7)), bits(1)});
    w.insert(w.end(), {kOp_vertex3f, bits(float(k) * 0.25f), bits(-1.5f), bits(float(k % 1000) / 3)});
    if (k % openLoopsEvery == openLoopsEvery / 2) w.insert(w.end(), {kOp_whileInt, 0, 0, 1});
  }
  return w;
}

void append(std::vector<nat>& w, const std::vector<nat>& more) { w.insert(w.end(), more.begin(), more.end()); }

}  // namespace

TEST(ListingPieces, AreTheListingOfOnePass) {
  const int vertices = 200000;  // 1.6 M words: several pieces
  std::vector<std::vector<nat>> cases;
  cases.push_back(mesh(vertices, 5000));
  {
    auto w = mesh(vertices, 5000);  // a float array between the vertices
    std::vector<nat> array = {kOp_loadFloatArray, 3, 20000};
    for (int k = 0; k < 20000; ++k) array.push_back(bits(float(k) / 8));
    w.insert(w.begin() + 900001, array.begin(), array.end());
    cases.push_back(w);
  }
  {
    auto w = mesh(vertices, 5000);  // an unassigned opcode in a late piece
    w[1200000] = 250;
    cases.push_back(w);
  }
  {
    auto w = mesh(vertices, 5000);  // the last instruction cut short
    w.pop_back();
    cases.push_back(w);
  }
  {
    auto w = mesh(vertices, 5000);  // a float array whose count is negative
    w.insert(w.begin() + 1000000, {kOp_loadFloatArray, 0, nat(-4)});
    cases.push_back(w);
  }
  {
    // Loops left open for the whole mesh, then one too many: the depth crosses every piece.
    std::vector<nat> w(std::size_t(kMaxNestedLoops - 1), kOp_doLoop);
    append(w, mesh(vertices, vertices + 1));
    w.push_back(kOp_doLoop);
    append(w, mesh(1000, 2000));
    cases.push_back(w);
  }
  {
    auto w = mesh(vertices, 5000);  // a reference form, which no file can hold
    w[1500000] = kOp_buildMipmapsRef;
    cases.push_back(w);
  }
  {
    // A float array longer than a read of the file, and a texture whose size runs past the end.
    auto w = mesh(vertices, 5000);
    std::vector<nat> array = {kOp_loadFloatArray, 3, 100000};
    for (int k = 0; k < 100000; ++k) array.push_back(bits(float(k) / 8));
    w.insert(w.begin() + 300001, array.begin(), array.end());
    w.insert(w.end(), {kOp_buildMipmaps, 1000, 1000, 7});
    cases.push_back(w);
  }
  {
    auto w = mesh(vertices, 5000);  // a reference form in the first read of a file
    w[4001] = kOp_buildMipmapsRef;
    cases.push_back(w);
  }
  TempDir dir;
  WorkPool pool(4), alone(1);
  for (std::size_t c = 0; c < cases.size(); ++c) {
    WordsProgram program(cases[c]);
    const Listed one = listInOnePass(program), pieces = listInPieces(program, pool);
    EXPECT_EQ(pieces.outcome.stop, one.outcome.stop) << "case " << c;
    EXPECT_EQ(pieces.outcome.at, one.outcome.at) << "case " << c;
    EXPECT_EQ(pieces.outcome.executed, one.outcome.executed) << "case " << c;
    EXPECT_EQ(pieces.text.size(), one.text.size()) << "case " << c;
    EXPECT_TRUE(pieces.text == one.text) << "case " << c;
    // The same program as a file read while its listing is written, on several threads and on one.
    const std::string path = dir.file("p.gra");
    writeBytes(path, graImage(cases[c]));
    GraFileWords file(path, nullptr);
    ASSERT_FALSE(file.failure()) << "case " << c;
    for (WorkPool* threads : {&pool, &alone}) {
      FileListing listing;
      const std::string text = written([&](std::FILE* out) { listing = writeFileListing(file, out, threads); });
      EXPECT_EQ(listing.readError, 0) << "case " << c;
      EXPECT_EQ(listing.outcome.stop, one.outcome.stop) << "case " << c;
      EXPECT_EQ(listing.stopWord, one.outcome.at ? program.wordOffset(one.outcome.at) : -1) << "case " << c;
      EXPECT_EQ(listing.outcome.executed, one.outcome.executed) << "case " << c;
      EXPECT_EQ(text.size(), one.text.size()) << "case " << c;
      EXPECT_TRUE(text == one.text) << "case " << c;
    }
    // And as one pass into a writing target, a piece at a time.
    ListingWriter target(nullptr);
    const FileListing pass = playFile(file, target);
    EXPECT_FALSE(pass.uncut) << "case " << c;
    EXPECT_EQ(pass.outcome.stop, one.outcome.stop) << "case " << c;
    EXPECT_EQ(pass.stopWord, one.outcome.at ? program.wordOffset(one.outcome.at) : -1) << "case " << c;
    EXPECT_EQ(pass.outcome.executed, one.outcome.executed) << "case " << c;
    EXPECT_TRUE(target.text() == one.text) << "case " << c;
  }
}

// A file that shrinks while its listing is written ends the listing with the reason; the
// listing holds whole pieces from the start.
TEST(ListingPieces, OfAFileThatShrinksEndWithTheReason) {
  TempDir dir;
  const std::string path = dir.file("s.gra");
  const std::vector<nat> words = mesh(200000, 5000);
  writeBytes(path, graImage(words));
  WordsProgram program(words);
  const std::string whole = listInOnePass(program).text;
  WorkPool pool(4);
  GraFileWords file(path, nullptr);
  ASSERT_FALSE(file.failure());
  std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
  FileListing listing;
  const std::string text = written([&](std::FILE* out) { listing = writeFileListing(file, out, &pool); });
  EXPECT_NE(listing.readError, 0);
  EXPECT_LT(text.size(), whole.size());
  EXPECT_EQ(whole.compare(0, text.size(), text), 0);
}
