// The commands' loader: the format by extension, and failures that name the file and the line.
#include <gtest/gtest.h>

#include "cli/program_loader.h"
#include "core/gra_recorder.h"
#include "core/gra_writer.h"
#include "import_fixture.h"

namespace {

using kavelo::cli::InputFormat;
using kavelo::cli::loadProgram;
using kavelo::test::TempDir;
using kavelo::test::writeText;

TEST(ProgramLoader, ChoosesTheReaderByExtension) {
  // Case is ignored in the extension, so "STL" and "Obj" choose the same readers as their
  // lower-case forms.
  EXPECT_EQ(kavelo::cli::inputFormat("a/b.STL"), InputFormat::Stl);
  EXPECT_EQ(kavelo::cli::inputFormat("b.Obj"), InputFormat::Obj);
  EXPECT_EQ(kavelo::cli::inputFormat("b.gra"), InputFormat::Gra);
  // A bare "stl" has no dot and so no extension; it falls to the Gra format instead of being
  // matched by its letters.
  EXPECT_EQ(kavelo::cli::inputFormat("stl"), InputFormat::Gra);

  TempDir dir;
  const std::string obj = dir.file("m.obj");
  writeText(obj, "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  auto loaded = loadProgram(obj);
  ASSERT_TRUE(loaded.ok()) << loaded.error;
  // One triangle with three corners gives three vertex3f calls.
  EXPECT_EQ(kavelo::test::played(*loaded.program).count("vertex3f"), 3);

  // The imported program saved as .gra loads back through the same function.
  const std::string gra = dir.file("m.gra");
  {
    GraWriter writer(gra, "Kavelo");
    ASSERT_TRUE(loaded.program->play(writer));
    ASSERT_TRUE(writer.close());
  }
  auto again = loadProgram(gra);
  ASSERT_TRUE(again.ok()) << again.error;
  // Comparing the whole recorded calls, not just their number, also catches a changed order or
  // argument.
  EXPECT_EQ(kavelo::test::played(*again.program).calls, kavelo::test::played(*loaded.program).calls);
}

TEST(ProgramLoader, FailuresNameTheFileAndTheLine) {
  TempDir dir;
  const std::string obj = dir.file("bad.obj");
  writeText(obj, "v 0 0 0\nv 1 0 0\nf 1 2 3\n");
  auto loaded = loadProgram(obj);
  EXPECT_FALSE(loaded.ok());
  EXPECT_FALSE(loaded.openFailed);
  // rfind with start 0 can match only at the beginning, so this is a prefix test: error carries
  // the path before the message, while reason starts directly at the line.
  EXPECT_EQ(loaded.error.rfind(obj + ": line 3: vertex index 3", 0), 0u) << loaded.error;
  EXPECT_EQ(loaded.reason.rfind("line 3: ", 0), 0u);

  auto missing = loadProgram(dir.file("none.stl"));
  EXPECT_FALSE(missing.ok());
  // openFailed tells a file that could not be opened from one that was opened but rejected, as
  // above.
  EXPECT_TRUE(missing.openFailed);
  EXPECT_NE(missing.error.find("none.stl: cannot open the file"), std::string::npos) << missing.error;

  const std::string empty = dir.file("empty.obj");
  writeText(empty, "# nothing\n");
  // A file without faces still loads; the path and the message arrive in warning, not in error.
  auto warned = loadProgram(empty);
  ASSERT_TRUE(warned.ok());
  EXPECT_EQ(warned.warning, empty + ": no faces were found; the scene is empty");
}

TEST(ProgramLoader, StlShadingFollowsTheOption) {
  TempDir dir;
  const std::string stl = dir.file("t.stl");
  writeText(stl, "solid t\nfacet normal 0 0 7\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\n"
                 "endfacet\nendsolid t\n");
  kavelo::cli::LoadOptions flat;
  flat.flat = true;
  // Flat shading records one normal for the whole facet; the default below records one for each of
  // its three corners.
  EXPECT_EQ(kavelo::test::played(*loadProgram(stl, flat).program).count("normal3f"), 1);
  EXPECT_EQ(kavelo::test::played(*loadProgram(stl).program).count("normal3f"), 3);
}

}  // namespace
