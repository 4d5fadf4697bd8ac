// Opening documents: the reader chosen by content before extension, special files refused before
// they are read, and failures that name the file and the place.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/gra_file.h"
#include "core/gra_writer.h"
#include "import_fixture.h"
#include "io/document.h"
#include "io/input_file.h"

namespace {

using kavelo::FailureKind;
using kavelo::io::FileFormat;
using kavelo::io::open;
using kavelo::test::TempDir;
using kavelo::test::writeText;

// The mesh has three vertices and one face, and its face indices count from 1, so "f 1 2 3" names
// all three vertices and no more.
const char* const kTriangleObj = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
const char* const kTriangleStl =
    "solid t\nfacet normal 0 0 7\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\n"
    "endfacet\nendsolid t\n";

// A binary STL of one facet after a header of zero bytes.
std::vector<std::uint8_t> binaryStl() {
  // A binary STL is an 80-byte header, a 4-byte facet count and 50 bytes a facet: twelve floats
  // (48 bytes) and a 2-byte attribute. One facet makes 84 + 50 = 134 bytes.
  std::vector<std::uint8_t> bytes(84 + 50, 0);
  // The count is little-endian, so setting its lowest byte gives 1 facet. The length must stay at
  // 84 + 50 * count, as the case below relies on the two agreeing.
  bytes[80] = 1;
  return bytes;
}

// Each case pairs a name with content, and several disagree on purpose. Where they do, the format
// expected is that of the content.
TEST(Open, ChoosesTheReaderByContentThenByName) {
  TempDir dir;
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    FileFormat format;
  };
  // Copies the characters without the terminating zero, so the file holds just the text.
  auto text = [](const char* t) { return std::vector<std::uint8_t>(t, t + std::strlen(t)); };
  // The first "v" comes after 31 + 1041 = 1072 bytes of comments, which is past the first 1024. A
  // reader that looked for a keyword in the first kilobyte alone would miss it.
  const std::string longHeader =
      std::string(30, '#') + "\n" + std::string(40, '#') + std::string(1000, ' ') + "\n" + kTriangleObj;
  const Case cases[] = {
      {"m.obj", text(kTriangleObj), FileFormat::Obj},
      {"commented.txt", text(longHeader.c_str()), FileFormat::Obj},  // the first keyword after 1 KB of comments
      {"m.Obj", text(kTriangleObj), FileFormat::Obj},
      {"mesh", text(kTriangleObj), FileFormat::Obj},      // no extension
      {"mesh.txt", text(kTriangleObj), FileFormat::Obj},  // a wrong one
      {"mesh.gra", text("# made by hand\n\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"), FileFormat::Obj},
      {"part", text(kTriangleStl), FileFormat::Stl},
      {"part.STL", text(kTriangleStl), FileFormat::Stl},
      {"part.obj", text(kTriangleStl), FileFormat::Stl},  // content wins over the name
      {"binary", binaryStl(), FileFormat::Stl},           // the facet count matches the length
      {"scene", kavelo::test::graImage({1}), FileFormat::Gra},
      {"scene.stl", kavelo::test::graImage({1}, 0, "Kavelo"), FileFormat::Gra},
  };
  // Each file is opened before the next is written, so m.obj and m.Obj do not disturb each other
  // even where the file system ignores case.
  for (const Case& c : cases) {
    const std::string path = dir.file(c.name);
    kavelo::test::writeBytes(path, c.bytes);
    const auto opened = open(path);
    ASSERT_TRUE(opened.ok()) << c.name << ": " << opened.failure->message();
    EXPECT_EQ(opened.format, c.format) << c.name;
    // The pointer to the .gra reader is expected to be null for an imported mesh, so callers have
    // to test it before use.
    EXPECT_EQ(opened.graFile() != nullptr, c.format == FileFormat::Gra) << c.name;
  }
}

// Goes from a mesh to a program, to a .gra file and back, and compares what the two programs play
// rather than the bytes of any file.
TEST(Open, AnImportedProgramSavedAsGraOpensAgain) {
  TempDir dir;
  const std::string obj = dir.file("m.obj");
  writeText(obj, kTriangleObj);
  auto loaded = open(obj);
  ASSERT_TRUE(loaded.ok()) << loaded.failure->message();
  EXPECT_EQ(kavelo::test::played(*loaded.program).count("vertex3f"), 3);

  const std::string gra = dir.file("m.gra");
  // save returns an optional failure, so an empty result, which reads as false, means that the
  // file was written.
  ASSERT_FALSE(kavelo::io::save(*loaded.program, gra, FileFormat::Gra));
  auto again = open(gra);
  ASSERT_TRUE(again.ok()) << again.failure->message();
  EXPECT_EQ(kavelo::test::played(*again.program).calls, kavelo::test::played(*loaded.program).calls);
}

TEST(Open, FailuresNameTheFileAndThePlace) {
  TempDir dir;
  const std::string obj = dir.file("bad.obj");
  writeText(obj, "v 0 0 0\nv 1 0 0\nf 1 2 3\n");
  auto loaded = open(obj);
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.failure->kind, FailureKind::Malformed);
  EXPECT_EQ(loaded.failure->place.text(), "line 3");
  // rfind with position 0 can match just at the start, so this checks the beginning of the message
  // and leaves its ending free.
  EXPECT_EQ(loaded.failure->message().rfind(obj + ": line 3: vertex index 3", 0), 0u) << loaded.failure->message();

  auto missing = open(dir.file("none.stl"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.failure->kind, FailureKind::CannotOpen);
  EXPECT_EQ(missing.failure->message(), "Can't to open file " + dir.file("none.stl") + ": No such file or directory");

  const std::string empty = dir.file("empty.obj");
  writeText(empty, "# nothing\n");
  // A mesh without faces opens with a warning, unlike the .gra file without words below, which is
  // a failure.
  auto warned = open(empty);
  ASSERT_TRUE(warned.ok());
  EXPECT_EQ(warned.warning, empty + ": no faces were found; the scene is empty");

  // A header and no words: nothing to show, for every command alike.
  const std::string header = dir.file("header.gra");
  kavelo::test::writeBytes(header, kavelo::test::graImage({}));
  auto wordless = open(header);
  ASSERT_FALSE(wordless.ok());
  EXPECT_EQ(wordless.failure->text, "the file holds no instructions");
}

TEST(Open, SpecialFilesAreRefusedBeforeTheyAreRead) {
  TempDir dir;
  const std::string fifo = dir.file("pipe.obj");
  // The FIFO must really exist: without it the case would report a missing file instead of the
  // refusal it is after.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path;
    std::string reason;
  };
  const Case cases[] = {
      {dir.path(), "Is a directory"},
      {fifo, "not a regular file (a FIFO)"},  // no writer: opening it for reading would wait for ever
      {"/dev/zero", "not a regular file (a device)"},
  };
  for (const Case& c : cases) {
    const auto opened = open(c.path);
    ASSERT_FALSE(opened.ok()) << c.path;
    EXPECT_EQ(opened.failure->kind, FailureKind::CannotOpen) << c.path;
    EXPECT_EQ(opened.failure->reason, c.reason) << c.path;
  }
}

TEST(Open, HeaderQuestionsGoToTheConfirmCallback) {
  TempDir dir;
  const std::string path = dir.file("flags.gra");
  // The header carries both flags and a version that the reader does not know, so a single open
  // raises two questions.
  kavelo::test::writeBytes(path, kavelo::test::graImage({1}, 2, "x", 5));
  std::vector<std::string> asked;
  kavelo::io::OpenOptions options;
  EXPECT_EQ(open(path, options).failure->kind, FailureKind::Declined);  // no callback: No
  // Answering yes lets the reader go on to its second question. The lambda holds a reference to
  // asked, so asked has to outlive every open that uses these options.
  options.confirm = [&](const std::string& q) {
    asked.push_back(q);
    return true;
  };
  EXPECT_TRUE(open(path, options).ok());
  // Flags are asked about before the version. The declined open above adds nothing here, as no
  // callback was set then.
  EXPECT_EQ(asked, (std::vector<std::string>{"Unknown flags. Continue?", "Unknown version. Continue?"}));
}

TEST(Open, MeshesAreRefusedWhereOnlyProgramsAreRead) {
  TempDir dir;
  // The name has no extension, so the mesh has to be recognised by its content for the message to
  // call it an STL.
  const std::string stl = dir.file("part");
  writeText(stl, kTriangleStl);
  kavelo::io::OpenOptions options;
  options.meshes = false;
  const auto opened = open(stl, options);
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.failure->kind, FailureKind::NotAProgram);
  EXPECT_EQ(opened.failure->message(),
            stl + ": the file is an STL mesh, not a .gra program; convert or render reads it");
}

TEST(Open, StlShadingFollowsTheOption) {
  TempDir dir;
  const std::string stl = dir.file("t.stl");
  writeText(stl, kTriangleStl);
  kavelo::io::OpenOptions flat;
  flat.flat = true;
  // One facet gives one normal with flat shading and three, one for each corner, without it.
  EXPECT_EQ(kavelo::test::played(*open(stl, flat).program).count("normal3f"), 1);
  EXPECT_EQ(kavelo::test::played(*open(stl).program).count("normal3f"), 3);
}

}  // namespace

namespace {

// The cap is inclusive: 100 bytes pass a cap of 100 and are refused at 99.
TEST(ReadWholeFile, RefusesFilesAboveTheCapBeforeReading) {
  TempDir dir;
  const std::string path = dir.file("stream.btpc");
  kavelo::test::writeBytes(path, std::vector<std::uint8_t>(100, 7));
  std::vector<unsigned char> bytes;
  EXPECT_FALSE(kavelo::io::readWholeFile(path, 100, bytes));
  EXPECT_EQ(bytes, std::vector<unsigned char>(100, 7));
  const auto refused = kavelo::io::readWholeFile(path, 99, bytes);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->message(), path + ": the file has 100 bytes, more than the 99 that are read");
  // A device has no fixed length to hold against the cap, so it has to be refused by its kind.
  EXPECT_EQ(kavelo::io::readWholeFile("/dev/zero", 99, bytes)->reason, "not a regular file (a device)");
}

}  // namespace
