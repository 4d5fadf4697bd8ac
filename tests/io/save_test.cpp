// Saving documents: the format by extension or by the caller, and failures that write nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <fstream>
#include <sstream>
#include <vector>

#include "core/gra_file.h"
#include "core/gra_recorder.h"
#include "core/gra_writer.h"
#include "export/cpp_writer.h"
#include "io/document.h"

namespace kavelo {
namespace {

namespace fs = std::filesystem;

// A program given as words; a truncated last instruction makes its pass stop.
class WordsProgram final : public GraphicInterface {
 public:
  // Takes any words, whole instructions or not; nothing is checked here, so a pass over them can
  // be made to stop where a test wants it.
  explicit WordsProgram(std::vector<nat> words) : words_(std::move(words)) {}
  // The positions point into words_ itself. They stay valid as long as this object lives and the
  // vector is left alone, which holds as nothing changes it after construction.
  Position programStart() override { return words_.data(); }
  Position programEnd() override { return words_.data() + words_.size(); }

 private:
  std::vector<nat> words_;
};

// Reads in binary, so bytes come back unchanged. A file that cannot be opened gives an empty
// string, which fails any comparison with "old".
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Gives each test a directory of its own, named after the process and the test, so that tests
// running side by side do not count each other's files.
class ProgramSaverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kavelo_saver_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier run with the same process number may have left; a path that does not
    // exist is no error here.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    program_.clearColor(0.25f, 0.5f, 0.75f, 1);
    program_.clearColorBuffer();
    program_.setTimer(20);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Counts the entries directly in the directory, without going into subdirectories. A temporary
  // file left by a writer would raise the number.
  std::size_t filesInDir() const {
    return std::size_t(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
  }

  fs::path dir_;
  GraRecorder program_;
};

// The format an output name asks for, as the command line chooses it.
std::optional<Failure> saveByName(GraphicInterface& program, const std::string& path, const std::string& source) {
  // A name without a format for saving falls back to STL, which save refuses. That is how
  // scene.txt comes to fail with "cannot write an STL mesh".
  const auto format = io::saveFormatOf(path);
  return io::save(program, path, format ? *format : io::FileFormat::Stl, source);
}

// Case does not matter, and the extension has to belong to the last part of the path: the dot in
// "dir.gra/b" is the directory's, "gra" has none and "b." has nothing after it.
TEST(SaveFormat, ComesFromTheExtension) {
  EXPECT_EQ(io::saveFormatOf("a/b.CPP"), io::FileFormat::Cpp);
  EXPECT_EQ(io::saveFormatOf("b.gra"), io::FileFormat::Gra);
  for (const char* name : {"b.stl", "b.obj", "b.txt", "gra", "dir.gra/b", "b."})
    EXPECT_EQ(io::saveFormatOf(name), std::nullopt) << name;
}

TEST_F(ProgramSaverTest, SavesByExtension) {
  const auto cpp = saveByName(program_, (dir_ / "scene.CPP").string(), "in.gra");
  ASSERT_FALSE(cpp) << cpp->message();
  const std::string text = readFile(dir_ / "scene.CPP");
  EXPECT_EQ(text.rfind("#include \"QuorbArray.h\"\n", 0), 0u);
  // Looks for the two calls on neighbouring lines, so their order and the tab before each count
  // too.
  EXPECT_NE(text.find("\tglClear(GL_COLOR_BUFFER_BIT);\n\tSetTimer(20);\n"), std::string::npos);

  const auto gra = saveByName(program_, (dir_ / "scene.gra").string(), "in.gra");
  ASSERT_FALSE(gra) << gra->message();
  GraFile loaded((dir_ / "scene.gra").string(), nullptr);
  // clearColor takes its opcode and four floats, clearColorBuffer its opcode alone, setTimer its
  // opcode and one operand: 8 words, with setTimer starting at word 6.
  ASSERT_EQ(loaded.wordCount(), 5 + 1 + 2);
  EXPECT_EQ(loaded.words()[5], 1u);    // clearColorBuffer
  EXPECT_EQ(loaded.words()[6], 187u);  // setTimer
  EXPECT_EQ(loaded.words()[7], 20u);
  EXPECT_EQ(filesInDir(), 2u);  // no temporary file stays behind
}

TEST_F(ProgramSaverTest, FailuresWriteNothingAndNameTheFile) {
  const std::string old = (dir_ / "old.gra").string(), oldCpp = (dir_ / "old.cpp").string();
  // The temporary stream closes at the end of the statement, so "old" is on disk before any save
  // runs.
  std::ofstream(old) << "old";
  std::ofstream(oldCpp) << "old";
  // The second instruction's operands are missing.
  WordsProgram broken({1, 0, 0xFFu});

  struct Case {
    GraphicInterface* program;
    std::string path;
    std::string file;
    const char* error;
  };
  // Trouble with the output names the output file, while trouble in the program names its source,
  // in.gra. The broken program stops at word 1 because word 0 is a whole clearColorBuffer.
  const Case cases[] = {
      {&program_, (dir_ / "scene.txt").string(), (dir_ / "scene.txt").string(), "cannot write an STL mesh"},
      {&program_, (dir_ / "scene").string(), (dir_ / "scene").string(), "cannot write an STL mesh"},
      {&program_, (dir_ / "no" / "scene.cpp").string(), (dir_ / "no" / "scene.cpp").string(), "cannot create the file"},
      {&program_, (dir_ / "no" / "scene.gra").string(), (dir_ / "no" / "scene.gra").string(), "cannot create the file"},
      {&broken, old, "in.gra", "stopped at word 1"},
      {&broken, oldCpp, "in.gra", "stopped at word 1"},
  };
  for (const Case& c : cases) {
    const auto outcome = saveByName(*c.program, c.path, "in.gra");
    ASSERT_TRUE(outcome) << c.path;
    EXPECT_EQ(outcome->file, c.file);
    EXPECT_NE(outcome->text.find(c.error), std::string::npos) << outcome->text;
    EXPECT_EQ(outcome->message(), outcome->file + ": " + outcome->text);
  }
  EXPECT_EQ(readFile(old), "old");
  EXPECT_EQ(readFile(oldCpp), "old");
  // Just the two old files remain: no temporary file, no partial output and no directory "no" made
  // on the way.
  EXPECT_EQ(filesInDir(), 2u);
}

}  // namespace
}  // namespace kavelo

namespace kavelo {
namespace {

// A writer left behind without close() (a failure, an exception on the way) leaves the target as
// it was and no temporary file beside it.
TEST_F(ProgramSaverTest, AWriterDroppedWithoutCloseWritesNothing) {
  const std::string gra = (dir_ / "old.gra").string(), cpp = (dir_ / "old.cpp").string();
  std::ofstream(gra) << "old";
  std::ofstream(cpp) << "old";
  {
    GraWriter writer(gra, "Kavelo");
    // The whole program goes into the writer, so there is output to throw away when the block ends
    // without close(). The checks come after both blocks, once the destructors have run.
    program_.play(writer);
  }
  {
    CppWriter writer(cpp);
    program_.play(writer);
  }
  EXPECT_EQ(readFile(gra), "old");
  EXPECT_EQ(readFile(cpp), "old");
  EXPECT_EQ(filesInDir(), 2u);
}

}  // namespace
}  // namespace kavelo
