// Damaged files: byte flips, cuts and insertions in real samples must give a program or a
// failure, never a crash, a read outside memory (see the sanitizer build) or a hang.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "import/mesh_import.h"
#include "import_fixture.h"

namespace {

using kavelo::test::meshFixture;
using kavelo::test::readBytes;
using kavelo::test::TempDir;
using kavelo::test::writeBytes;

// Applies one to eight random edits to its own copy of the bytes, so the caller's sample stays
// intact. The loop also stops once nothing is left, because the modulo by the size would otherwise
// divide by zero.
std::vector<std::uint8_t> mutated(std::vector<std::uint8_t> bytes, std::mt19937& random) {
  const char kText[] = "0123456789.-+eE/ \n\r\tvnf#\\solidfacetnormalvertexendloopendfacetendsolid";
  std::uniform_int_distribution<int> kind(0, 3);
  const int edits = 1 + int(random() % 8);
  for (int e = 0; e < edits && !bytes.empty(); ++e) {
    const std::size_t at = random() % bytes.size();
    switch (kind(random)) {
      case 0: bytes[at] = std::uint8_t(random()); break;
      case 1: bytes[at] = std::uint8_t(kText[random() % (sizeof kText - 1)]); break;
      // A cut at position 0 empties the data and ends the edits, so an empty file is a possible
      // input too.
      case 2: bytes.resize(at); break;
      case 3:
        bytes.insert(bytes.begin() + std::ptrdiff_t(at), std::uint8_t(kText[random() % (sizeof kText - 1)]));
        break;
    }
  }
  return bytes;
}

TEST(HostileInput, MutatedSamplesImportOrFailCleanly) {
  const char* samples[] = {"stl-ascii-crlf-cube-pro2stl.stl",         "stl-ascii-two-solids-exponents.stl",
                           "stl-binary-color-header-xyz-cube.stl",    "obj-negative-vtn-quads.obj",
                           "obj-crlf-line-continuation-wallhole.obj", "obj-number-formats.obj"};
  TempDir dir;
  // The fixed seed makes a failing run repeatable. All samples draw from this one generator, so
  // reordering them or changing the rounds alters the later mutations.
  std::mt19937 random(20261222);
  int imported = 0, failed = 0;
  // KAVELO_IMPORT_MUTATIONS raises the rounds per sample for a longer hunt.
  const char* rounds = std::getenv("KAVELO_IMPORT_MUTATIONS");
  // Text that is not a number gives 0 here; no round then runs and the two counts checked at the
  // end fail.
  const int perSample = rounds ? std::atoi(rounds) : 60;
  for (const char* name : samples) {
    const std::vector<std::uint8_t> original = readBytes(meshFixture(name));
    ASSERT_FALSE(original.empty()) << name;
    const bool stl = std::string(name).find(".stl") != std::string::npos;
    const std::string path = dir.file(stl ? "m.stl" : "m.obj");
    for (int k = 0; k < perSample; ++k) {
      writeBytes(path, mutated(original, random));
      ImportResult r = stl ? importStl(path, k % 2 == 0) : importObj(path);
      if (r.ok()) {
        ++imported;
        // Playing the program matters because damage that passed the import may only show there.
        // The log holds a reference to calls, so calls must be declared first.
        kavelo::test::Calls calls;
        kavelo::test::CallLog log(calls, false);
        EXPECT_TRUE(r.program->play(log));
      } else {
        ++failed;
        EXPECT_TRUE(r.failure && !r.failure->text.empty()) << name;
      }
    }
  }
  // Both outcomes must occur, otherwise the mutations were too mild or too harsh to exercise one
  // of the branches.
  EXPECT_GT(imported, 0);
  EXPECT_GT(failed, 0);
}

}  // namespace
