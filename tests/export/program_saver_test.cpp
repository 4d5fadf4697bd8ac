/*
 * Saves small programs through saveProgram into a scratch directory and checks the files, the
 * reported outcome and what remains on disk. The fixture makes the directory and records a
 * three-instruction program, which the successful saves and the bad-path cases use. A second kind
 * of program, made of raw words, ends inside an instruction to make the save fail midway.
 */
#include "cli/program_saver.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "core/gra_file.h"
#include "core/gra_recorder.h"

namespace kavelo {
namespace {

namespace fs = std::filesystem;

// A program given as words; a truncated last instruction makes its pass stop.
class WordsProgram final : public GraphicInterface {
 public:
  explicit WordsProgram(std::vector<nat> words) : words_(std::move(words)) {}
  // Points into words_, so the positions hold only while this object lives.
  Position programStart() override { return words_.data(); }
  Position programEnd() override { return words_.data() + words_.size(); }

 private:
  std::vector<nat> words_;
};

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class ProgramSaverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests that run at the same time out of each other's
    // directory, which matters because the tests count its entries.
    dir_ = fs::temp_directory_path() /
           ("kavelo_saver_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // An earlier process with the same id may have left files that would spoil the counts.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    program_.clearColor(0.25f, 0.5f, 0.75f, 1);
    program_.clearColorBuffer();
    program_.setTimer(20);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::size_t filesInDir() const {
    return std::size_t(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
  }

  fs::path dir_;
  GraRecorder program_;
};

TEST_F(ProgramSaverTest, SavesByExtension) {
  // The upper-case extension shows that the format is chosen without regard to case.
  const SaveOutcome cpp = saveProgram(program_, (dir_ / "scene.CPP").string());
  ASSERT_TRUE(cpp.ok) << cpp.message();
  const std::string text = readFile(dir_ / "scene.CPP");
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(text.rfind("#include \"QuorbArray.h\"\n", 0), 0u);
  EXPECT_NE(text.find("\tglClear(GL_COLOR_BUFFER_BIT);\n\tSetTimer(20);\n"), std::string::npos);

  const SaveOutcome gra = saveProgram(program_, (dir_ / "scene.gra").string());
  ASSERT_TRUE(gra.ok) << gra.message();
  GraFile loaded((dir_ / "scene.gra").string());
  // clearColor takes a word for itself and four for its floats, clearColorBuffer one and setTimer
  // two, so the later instructions begin at words 5 and 6.
  ASSERT_EQ(loaded.wordCount(), 5 + 1 + 2);
  EXPECT_EQ(loaded.words()[5], 1u);       // clearColorBuffer
  EXPECT_EQ(loaded.words()[6], 187u);     // setTimer
  EXPECT_EQ(loaded.words()[7], 20u);
  EXPECT_EQ(filesInDir(), 2u);            // no temporary file stays behind
}

TEST_F(ProgramSaverTest, FailuresWriteNothingAndNameTheFile) {
  const std::string old = (dir_ / "old.gra").string(), oldCpp = (dir_ / "old.cpp").string();
  // The temporary stream closes at the end of the statement, so the old content is on disk before
  // any save.
  std::ofstream(old) << "old";
  std::ofstream(oldCpp) << "old";
  // The second instruction's operands are missing.
  WordsProgram broken({1, 0, 0xFFu});

  struct Case {
    GraphicInterface* program;
    std::string path;
    // Names the output path when the output is at fault, but the input name passed to saveProgram
    // when the program is.
    std::string file;
    // Only part of the message is compared. For the broken program, word 0 is a complete
    // clearColorBuffer, and the reported word is where the incomplete instruction starts.
    const char* error;
  };
  const Case cases[] = {
      {&program_, (dir_ / "scene.txt").string(), (dir_ / "scene.txt").string(), "unknown output format"},
      {&program_, (dir_ / "scene").string(), (dir_ / "scene").string(), "unknown output format"},
      {&program_, (dir_ / "no" / "scene.cpp").string(), (dir_ / "no" / "scene.cpp").string(), "cannot create the file"},
      {&program_, (dir_ / "no" / "scene.gra").string(), (dir_ / "no" / "scene.gra").string(), "cannot create the file"},
      {&broken, old, "in.gra", "stopped at word 1"},
      {&broken, oldCpp, "in.gra", "stopped at word 1"},
  };
  for (const Case& c : cases) {
    const SaveOutcome outcome = saveProgram(*c.program, c.path, "in.gra");
    EXPECT_FALSE(outcome.ok) << c.path;
    EXPECT_EQ(outcome.file, c.file);
    EXPECT_NE(outcome.error.find(c.error), std::string::npos) << outcome.error;
    EXPECT_EQ(outcome.message(), outcome.file + ": " + outcome.error);
  }
  // An existing file must survive a failed save unchanged, so the target may not be truncated
  // before the whole program has been converted.
  EXPECT_EQ(readFile(old), "old");
  EXPECT_EQ(readFile(oldCpp), "old");
  // Just the two old files: neither a partial output nor a temporary file remains.
  EXPECT_EQ(filesInDir(), 2u);
}

}  // namespace
}  // namespace kavelo
