// The compact form of the C++ export: what it changes (runs of vertex data become byte arrays and
// loops) and what it leaves as the exact form writes it. Compiled compact exports are compared
// with the player pixel for pixel in tests/host.
#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "export/cpp_writer.h"
#include "tests/support/saved.h"

namespace {

namespace fs = std::filesystem;
using kavelo::CppForm;
using kavelo::test::saved;

class CompactForm : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kavelo_compact_form_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string exported(CppForm form, const std::function<void(GraphicInterface&)>& build) {
    const fs::path path = dir_ / "out.cpp";
    {
      CppWriter writer(path.string(), form);
      build(writer);
      EXPECT_TRUE(saved(writer.close()));
    }
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path dir_;
};

// The bytes of the string literal that defines name in text, with its escapes undone.
std::vector<unsigned char> literalBytes(const std::string& text, const std::string& name) {
  std::vector<unsigned char> bytes;
  std::size_t at = text.find("extern const char " + name + "[] =\n");
  if (at == std::string::npos) return bytes;
  at = text.find('"', at);
  while (at < text.size() && text[at] == '"') {
    ++at;
    while (text[at] != '"') {
      if (text[at] == '\\') {
        bytes.push_back((unsigned char)((text[at + 1] - '0') * 64 + (text[at + 2] - '0') * 8 + (text[at + 3] - '0')));
        at += 4;
      } else {
        bytes.push_back((unsigned char)text[at++]);
      }
    }
    ++at;
    if (text[at] == '\n') ++at;  // the next piece of the same literal
  }
  return bytes;
}

TEST_F(CompactForm, ProgramsWithoutLiteralVertexDataAreWrittenAsInTheExactForm) {
  const auto build = [](GraphicInterface& g) {
    g.clearColor(0, 0, 0.5f, 1);
    g.clearColorBuffer();
    const float values[] = {0.5f, -0.5f, 0.25f, 1, 0, 0};
    g.loadFloatArray(0, 6, values);
    g.label(nullptr);
    g.color3f(1, 0, 0);  // one call alone keeps its statement
    g.beginTriangles();
    g.vertex2fReg(0);
    g.color3fReg(3);
    g.vertex3fReg(1);
    g.normal3fIndirect(0);
    g.vertex2f(0, 1);  // alone between calls that read registers
    g.end();
    g.yieldAt(nullptr);
    g.beginLines();
    g.end();
    g.setTimer(10);
  };
  EXPECT_EQ(exported(CppForm::Compact, build), exported(CppForm::Exact, build));
}

TEST_F(CompactForm, ARunBecomesOneArrayAndALoopOverItsLayout) {
  const std::string text = exported(CppForm::Compact, [](GraphicInterface& g) {
    g.clearColorBuffer();
    for (int k = 0; k < 3; ++k) {
      g.beginTriangles();
      g.normal3f(0, 0, 1);
      g.vertex3f(float(k), 0, 0);
      g.vertex3f(float(k), 1, 0);
      g.vertex3f(float(k) + 1, 0, 0);
      g.end();
    }
    g.loadIdentity();
  });
  const std::size_t from = text.find("m0:\n") + 4;
  EXPECT_EQ(text.substr(from, text.find("\treturn;\nstart:\n") - from),
            "\tglClear(GL_COLOR_BUFFER_BIT);\n"
            "\tglBegin(GL_TRIANGLES);\n"
            "\t{\n"
            "\t\textern const char vertexData1[];\n"
            "\t\tconst char * p = vertexData1;\n"
            "\t\tfor(int r = 0; r < 2; ++r, p += 48)\n"
            "\t\t{\n"
            "\t\t\tfloat v[12];\n"
            "\t\t\tmemcpy(v, p, sizeof v);\n"
            "\t\t\tglNormal3f(v[0], v[1], v[2]);\n"
            "\t\t\tglVertex3f(v[3], v[4], v[5]);\n"
            "\t\t\tglVertex3f(v[6], v[7], v[8]);\n"
            "\t\t\tglVertex3f(v[9], v[10], v[11]);\n"
            "\t\t\tglEnd(); glBegin(GL_TRIANGLES);\n"
            "\t\t}\n"
            "\t\t{\n"
            "\t\t\tfloat v[12];\n"
            "\t\t\tmemcpy(v, p, sizeof v);\n"
            "\t\t\tglNormal3f(v[0], v[1], v[2]);\n"
            "\t\t\tglVertex3f(v[3], v[4], v[5]);\n"
            "\t\t\tglVertex3f(v[6], v[7], v[8]);\n"
            "\t\t\tglVertex3f(v[9], v[10], v[11]);\n"
            "\t\t}\n"
            "\t}\n"
            "\tglEnd();\n"
            "\tglLoadIdentity();\n");
  const std::vector<unsigned char> bytes = literalBytes(text, "vertexData1");
  ASSERT_EQ(bytes.size(), 3u * 12 * 4);
  float values[36];
  std::memcpy(values, bytes.data(), bytes.size());
  for (int k = 0; k < 3; ++k) {
    const float expected[12] = {0, 0, 1, float(k), 0, 0, float(k), 1, 0, float(k) + 1, 0, 0};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(values[k * 12 + i], expected[i]) << k << ", " << i;
  }
}

// Bytes that a string literal must escape (quote, backslash, question marks that could form a
// trigraph, control characters, bytes above 127) and digits right after an escape, bit for bit.
TEST_F(CompactForm, EveryFloatComesBackBitForBit) {
  std::vector<std::uint32_t> patterns = {0x3F3F3F3F, 0x225C5C22, 0x31300A00, 0x39FF0D09, 0xFFFFFFFF,
                                         0x80000000, 0x7FC00001, 0x00000001, 0x3F800000, 0x7F800000};
  std::uint32_t s = 12345;
  for (int k = 0; k < 300; ++k) patterns.push_back(s = s * 1103515245u + 12345u);
  const std::string text = exported(CppForm::Compact, [&](GraphicInterface& g) {
    g.beginPoints();
    for (std::uint32_t p : patterns) g.texCoord2f(std::bit_cast<float>(p), std::bit_cast<float>(~p));
    g.end();
  });
  const std::vector<unsigned char> bytes = literalBytes(text, "vertexData1");
  ASSERT_EQ(bytes.size(), patterns.size() * 8);
  for (std::size_t k = 0; k < patterns.size(); ++k) {
    std::uint32_t a, b;
    std::memcpy(&a, &bytes[k * 8], 4);
    std::memcpy(&b, &bytes[k * 8 + 4], 4);
    EXPECT_EQ(a, patterns[k]) << k;
    EXPECT_EQ(b, ~patterns[k]) << k;
  }
  EXPECT_EQ(text.find("??"), std::string::npos);
}

// Calls without a repeating layout are replayed through a second array that names the call of
// each step; a layout that changes after long repeating ends one loop and starts the next.
TEST_F(CompactForm, LayoutsThatDoNotRepeatAndLayoutsThatChange) {
  const std::string text = exported(CppForm::Compact, [](GraphicInterface& g) {
    g.beginTriangleFan();
    for (int k = 0, next = 0, gap = 1; k < 50; ++k) {
      if (k == next) {  // at the growing gaps of the triangular numbers
        g.color3f(1, 0, float(k));
        next += gap++;
      }
      g.vertex2f(float(k), 0);
    }
    g.end();
    g.clearColorBuffer();
    g.beginLines();
    for (int k = 0; k < 200; ++k) g.vertex2f(float(k), 1);
    g.color4f(1, 1, 1, 1);
    g.vertex2f(0, 0);
    g.end();
  });
  EXPECT_NE(text.find("switch(vertexKinds1[k])"), std::string::npos);
  EXPECT_NE(text.find("\t\t\t\tcase 'e': memcpy(v, p, 8); p += 8; glVertex2f(v[0], v[1]); break;\n"),
            std::string::npos);
  const std::vector<unsigned char> kinds = literalBytes(text, "vertexKinds1");
  EXPECT_EQ(kinds.size(), 50u + 10u);  // the vertices and the colours
  EXPECT_NE(text.find("for(int r = 0; r < 200; ++r, p += 8)"), std::string::npos);
  EXPECT_NE(text.find("extern const char vertexData3[]"), std::string::npos);  // the last colour and vertex
  EXPECT_EQ(text.find("vertexKinds2"), std::string::npos);
}

}  // namespace
