/*
 * Checks the C++ source text that CppWriter produces, by making calls on a writer, closing it and
 * comparing the file it leaves with literal text or stored expected files. The fixture gives each
 * test a folder of its own; its helpers run a callback on a fresh writer, close it and hand back
 * the whole text or just the function body. Closing comes before reading, since the result of
 * close tells whether the file was saved. The last three tests drive a writer directly, to see
 * what remains on disk after a failed or abandoned export.
 */
#include "export/cpp_writer.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/gra_file.h"
#include "core/messages.h"
#include "tests/support/saved.h"

namespace {

namespace fs = std::filesystem;
using kavelo::test::saved;

// Read in binary so that line ends compare as they were written; a file that cannot be opened
// gives an empty string.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

const char* const kPrologue =
    "#include \"QuorbArray.h\"\n#include \"PseudoFile.h\"\n#include \"stdafx.h\"\n#include \"math.h\"\n"
    "#include \"gl\\gl.h\"\n#include \"gl\\glu.h\"\n#include \"btpc/btpc.h\"\n\n"
    "extern void SetTimer(int uElapse);\n\n"
    "void gra_function ()\n{\n\tstatic nat nextStart = 0;\n\tstatic Suite<int> intValue;\n"
    "\tstatic Suite<float> floatValue;\n\tstatic GLUquadric * quadObj = gluNewQuadric();\n"
    "\tgoto start;\nm0:\n";

class CppWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep tests that run at the same time in separate processes
    // out of each other's folder.
    dir_ = fs::temp_directory_path() / ("kavelo_cpp_writer_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was cut short may have left a folder under the same name, and its files would
    // upset the counts of filesInDir.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The whole text exported from the calls that build makes.
  std::string exported(const std::function<void(CppWriter&)>& build) {
    // A second export within one test replaces the first, so callers keep the returned text and
    // not the path.
    const fs::path path = dir_ / "out.cpp";
    CppWriter writer(path.string());
    build(writer);
    EXPECT_TRUE(saved(writer.close()));
    return readFile(path);
  }
  // Only the function body, between the start label and the epilogue.
  std::string body(const std::function<void(CppWriter&)>& build) {
    const std::string text = exported(build);
    // The 4 skips the label line itself. The closing mark includes the start label because a yield
    // writes a return line of its own inside the body.
    const std::size_t from = text.find("m0:\n") + 4;
    return text.substr(from, text.find("\treturn;\nstart:\n") - from);
  }
  // Counts every entry whatever its name, so a temporary file left behind shows up too.
  std::size_t filesInDir() const {
    return std::size_t(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
  }

  fs::path dir_;
};

TEST_F(CppWriterTest, EveryOperationWritesItsText) {
  for (const std::string name : {"all_operations", "compilable"}) {
    GraFile program(KAVELO_SOURCE_DIR "/tests/export/data/" + name + ".gra", nullptr);
    // Stops here when the program did not load, before an export of nothing is compared.
    ASSERT_GT(program.wordCount(), 0) << name;
    const std::string text = exported([&](CppWriter& w) { EXPECT_TRUE(program.playPass(w).ok()); });
    const std::string expected = readFile(KAVELO_SOURCE_DIR "/tests/export/data/" + name + ".cpp.expected");
    ASSERT_EQ(text.size(), expected.size()) << name;
    EXPECT_EQ(text, expected) << name;
  }
}

TEST_F(CppWriterTest, EmptyProgram) {
  EXPECT_EQ(exported([](CppWriter&) {}), std::string(kPrologue) + "\treturn;\nstart:\n\tgoto m0;\n}\n\n");
}

TEST_F(CppWriterTest, LabelsAndTheSwitch) {
  const std::string text = exported([](CppWriter& w) {
    w.label(nullptr);
    w.yieldAt(nullptr);
    w.resetStart();
  });
  // Label and yield each take the next number, 1 and 2, and the reset writes 0. With m0 that makes
  // three places to resume at, hence a switch where the empty program has a plain goto.
  EXPECT_NE(text.find("\tnextStart = 1;\nm1:\n\tnextStart = 2;\n\treturn;\nm2:\n\tnextStart = 0;\n"
                      "\treturn;\nstart:\n\tswitch(nextStart)\n\t{\n\t\tcase 0: goto m0;\n"
                      "\t\tcase 1: goto m1;\n\t\tcase 2: goto m2;\n\t}\n}\n\n"),
            std::string::npos)
      << text;
}

TEST_F(CppWriterTest, WritingTargetAnswers) {
  exported([](CppWriter& w) {
    // A pass that follows these answers enters both arms of a branch and leaves a loop after one
    // round, so each body is written once, whatever the operands say.
    EXPECT_TRUE(w.ifInt(0, 0, 0));
    EXPECT_TRUE(w.ifIntReg(0, 0, 0));
    EXPECT_TRUE(w.ifFloat(0, 0, 0));
    EXPECT_TRUE(w.ifFloatReg(0, 0, 0));
    EXPECT_TRUE(w.elseBranch());
    EXPECT_FALSE(w.whileInt(0, 0, 0));
    EXPECT_FALSE(w.whileIntReg(0, 0, 0));
    EXPECT_FALSE(w.yieldAt(nullptr));
  });
}

TEST_F(CppWriterTest, RegisterSizing) {
  struct Case {
    std::function<void(CppWriter&)> build;
    const char* resizes;
  };
  // A resize covers the highest register a storing call reaches, plus one; addInt and translateReg
  // in the first case ask for none.
  const Case cases[] = {
      {[](CppWriter& w) {
         w.addInt(9, 1);
         w.translateReg(30);
       },
       ""},
      {[](CppWriter& w) {
         // The viewport fills four registers, 7 + 4 = 11, and the time of day three, 7 + 3 = 10;
         // the larger size wins.
         w.getViewportIntReg(7);
         w.timeOfDayToInt(7);
       },
       "\tif(intValue.size() == 0) intValue.resize(11);\n"},
      {[](CppWriter& w) { w.timeOfDayToInt(7); }, "\tif(intValue.size() == 0) intValue.resize(10);\n"},
      {[](CppWriter& w) {
         // 3 + 4 gives 7; the call with -2 adds nothing, although -2 + 50 would be 48.
         w.genTexturesReg(3, 4);
         w.genTexturesReg(-2, 50);
       },
       "\tif(intValue.size() == 0) intValue.resize(7);\n"},
      {[](CppWriter& w) {
         // A matrix takes 16 registers: 2 + 16 = 18 outdoes 1 + 16 = 17.
         w.getModelviewMatrixReg(2);
         w.getProjectionMatrixReg(1);
       },
       "\tif(floatValue.size() == 0) floatValue.resize(18);\n"},
      {[](CppWriter& w) {
         // Index 5 needs 6 ints and index 3 needs 4 floats; the 40 in floatToInt counts towards
         // neither size.
         w.setFloat(3, 1);
         w.clockToInt(5);
         w.floatToInt(2, 40);
       },
       "\tif(intValue.size() == 0) intValue.resize(6);\n\tif(floatValue.size() == 0) floatValue.resize(4);\n"},
      {[](CppWriter& w) {
         const float v[2] = {1, 2};
         w.loadFloatArray(4, 2, v);
         w.loadFloatArray(1, 0, v);
       },
       "\tif(floatValue.size() == 0) floatValue.resize(6);\n"},
      // The size of the topmost index does not wrap around to 0.
      {[](CppWriter& w) { w.setInt(-1, 5); }, "\tif(intValue.size() == 0) intValue.resize(-1);\n"},
  };
  for (const Case& c : cases) {
    const std::string text = exported(c.build);
    // The resizes stand between the start label, 7 characters with its line end, and the jump.
    // None of the cases sets a label, so that jump is the plain goto.
    const std::size_t from = text.find("start:\n") + 7;
    EXPECT_EQ(text.substr(from, text.find("\tgoto m0;\n") - from), c.resizes);
  }
}

TEST_F(CppWriterTest, CodesOutsideTheirTablesGiveEmptyNames) {
  EXPECT_EQ(body([](CppWriter& w) {
              w.blendFunc(4, 5);
              w.blendFunc(9, -1);
              // Both codes miss the table, one above and one below it; the call is still written,
              // with nothing in place of each name.
              w.stencilOp(1, 2, 3);
              w.polygonMode(0, 1);
              w.ifInt(2, 3, -7);
              w.endIf();
              w.modInt(1, 3);
              w.quadricTexture(true);
            }),
            "\tglBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);\n\tglBlendFunc(, );\n"
            "\tglStencilOp(GL_ZERO, GL_REPLACE, GL_INCR);\n\tglPolygonMode(, GL_LINE);\n"
            "\tif(intValue[2] <= -7)\n\t{\n\t} // endif\n\tintValue[1] %= 3;\n\tgluQuadricTexture(quadObj, 1);\n");
}

TEST_F(CppWriterTest, DataArraysFollowTheFunctionInCreationOrder) {
  const std::string text = exported([](CppWriter& w) {
    const float f[1] = {0.5f};
    const std::int32_t i[2] = {-3, 4};
    const bit8 pixels[3] = {1, 2, 3};
    w.loadFloatArray(0, 1, f);
    w.loadIntArray(0, 2, i);
    w.loadIntArray(5, 0, i);  // nothing at all
    // Pixels are packed into ints, lowest byte first and padded with zero: 1 + 2 * 256 + 3 * 65536
    // = 197121. They share the int numbering, and as the empty load before took no number, this is
    // intArr2.
    w.buildMipmaps(1, 1, pixels);
    w.loadFloatArray(2, 1, f);
  });
  // The first closing brace followed by an empty line ends the function; the arrays come after it.
  const std::string tail = text.substr(text.find("}\n\n") + 3);
  EXPECT_EQ(tail,
            "float floatArr1[1] = {\n +5.000000000e-001f\n};\n\n"
            "int intArr1[2] = {-3,4};\n\n"
            "int intArr2[1] = {197121};\n\n"
            "float floatArr2[1] = {\n +5.000000000e-001f\n};\n\n");
  EXPECT_NE(text.find("for(int i = 0; i < 2; ++i) intValue[i] = intArr1[i];"), std::string::npos);
  EXPECT_NE(text.find("for(int i = 0; i < 1; ++i) floatValue[i+2] = floatArr2[i];"), std::string::npos);
}

TEST_F(CppWriterTest, EmptyTexturesStillCompile) {
  const std::string text = exported([](CppWriter& w) {
    w.buildMipmaps(0, 5, nullptr);
    w.buildMipmapsBtpc(0, nullptr);
    w.buildMipmapsBtpc(-8, nullptr);
  });
  // A negative size is written as 0, and each empty texture still gets an array of one element, as
  // C++ has no arrays of size zero.
  EXPECT_EQ(text.find("( p, -8 )"), std::string::npos);
  EXPECT_NE(text.find("gluBuild2DMipmaps(GL_TEXTURE_2D, 3, 0, 5, GL_BGR_EXT"), std::string::npos);
  EXPECT_NE(text.find("PseudoReadSeekFile pf ( CArrRef<bit8> ( p, 0 ) );"), std::string::npos);
  EXPECT_NE(text.find("}\n\nint intArr1[1] = {0};\n\nint intArr2[1] = {0};\n\nint intArr3[1] = {0};\n\n"),
            std::string::npos);
}

TEST_F(CppWriterTest, LineBreaksOfLongArrays) {
  std::vector<std::int32_t> ints(45, 7);
  std::vector<float> floats(21, 1.0f);
  const std::string text = exported([&](CppWriter& w) {
    w.loadIntArray(0, 45, ints.data());
    w.loadFloatArray(0, 21, floats.data());
  });
  std::string row20 = "7";
  for (int k = 1; k < 20; ++k) row20 += ",7";
  // Twenty ints go on a row, so 45 make rows of 20, 20 and 5. A later row opens with the comma:
  // substr(2) drops one 7, which the added one makes up for, and the first 9 characters are five
  // sevens.
  EXPECT_NE(text.find("int intArr1[45] = {" + row20 + "\n," + row20.substr(2) + ",7\n," + row20.substr(0, 9) + "};"),
            std::string::npos);
  std::string f10 = "+1.000000000e+000f";
  for (int k = 1; k < 10; ++k) f10 += ",+1.000000000e+000f";
  // Floats go ten to a row, so 21 leave one on the third.
  EXPECT_NE(text.find("float floatArr1[21] = {\n " + f10 + "\n," + f10 + "\n,+1.000000000e+000f\n};"),
            std::string::npos);
}

TEST_F(CppWriterTest, ACreateFailureIsReportedAndWritesNothing) {
  // The parent folder does not exist, so the file cannot be created; calls are still accepted and
  // close reports the failure.
  CppWriter writer((dir_ / "missing" / "out.cpp").string());
  writer.vertex2f(1, 2);
  const auto failure = writer.close();
  ASSERT_TRUE(failure);
  EXPECT_TRUE(writer.failed());
  EXPECT_NE(failure->text.find("cannot create the file"), std::string::npos);
  EXPECT_FALSE(saved(writer.close())) << "a second close still reports the failure";
  EXPECT_EQ(filesInDir(), 0u);
}

TEST_F(CppWriterTest, AWriteFailureLeavesTheOldFileAlone) {
  const fs::path path = dir_ / "old.cpp";
  std::ofstream(path) << "old text";
  // Files of this process may grow to 64 KiB only; a larger write fails with EFBIG.
  rlimit saved{};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  // The default action of SIGXFSZ ends the process; when it is ignored, the write returns an error
  // that the writer can report.
  auto* previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Only the soft limit goes down, so the process may raise it again afterwards.
  small.rlim_cur = 64 * 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::optional<kavelo::Failure> failure;
  {
    CppWriter writer(path.string());
    // At more than 12 characters a call this is over a megabyte, far past the limit.
    for (int k = 0; k < 100000; ++k) writer.vertex3f(float(k), 2, 3);
    failure = writer.close();
  }
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  // Checked only once limit and signal handler are back, because a failed ASSERT leaves the test
  // at once.
  ASSERT_TRUE(failure);
  EXPECT_NE(failure->text.find("cannot write the file"), std::string::npos) << failure->text;
  EXPECT_EQ(readFile(path), "old text");
  EXPECT_EQ(filesInDir(), 1u);
}

TEST_F(CppWriterTest, AbandonLeavesNothing) {
  {
    // The inner scope destroys the writer before the files are counted, so its destructor must not
    // bring the file back either.
    CppWriter writer((dir_ / "out.cpp").string());
    writer.vertex2f(1, 2);
    writer.abandon();
    EXPECT_TRUE(saved(writer.close()));  // already finished: nothing more happens
  }
  EXPECT_EQ(filesInDir(), 0u);
}

}  // namespace
