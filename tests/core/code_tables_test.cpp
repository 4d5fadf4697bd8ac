// The code tables of programs, checked against the format's lists written out here.
#include <gtest/gtest.h>

#include <string>

#include "core/code_tables.h"

using namespace kavelo;

// Probes the tables at their edges: blend codes run to 8, so 9 must give an empty text, as must -1
// for a mode and 0 for a face.
TEST(CodeTables, CodesNameTheFormatsConstantsAndNothingOutside) {
  struct Case {
    const char* table;
    // A lambda without captures converts to a plain function pointer, so one loop can run the
    // cases of all the tables.
    const char* (*text)(std::int32_t);
    std::int32_t code;
    // A string and not a pointer, so that the comparison is by content. The lookup must therefore
    // return an empty text, not null, for a code outside its table.
    std::string expected;
  } cases[] = {
      {"blend", [](std::int32_t c) { return codeText(kBlendFactorTexts, c); }, 0, "GL_ZERO"},
      {"blend", [](std::int32_t c) { return codeText(kBlendFactorTexts, c); }, 8, "GL_SRC_ALPHA_SATURATE"},
      {"blend", [](std::int32_t c) { return codeText(kBlendFactorTexts, c); }, 9, ""},
      {"stencil", [](std::int32_t c) { return codeText(kStencilActionTexts, c); }, 3, "GL_INCR"},
      {"stencil", [](std::int32_t c) { return codeText(kStencilActionTexts, c); }, 6, ""},
      {"face", [](std::int32_t c) { return codeText(kFaceTexts, c); }, 0, ""},  // faces start at 1
      {"face", [](std::int32_t c) { return codeText(kFaceTexts, c); }, 1, "GL_FRONT"},
      {"face", [](std::int32_t c) { return codeText(kFaceTexts, c); }, 3, "GL_FRONT_AND_BACK"},
      {"mode", [](std::int32_t c) { return codeText(kPolygonModeTexts, c); }, 1, "GL_LINE"},
      {"mode", [](std::int32_t c) { return codeText(kPolygonModeTexts, c); }, -1, ""},
      {"comparison", [](std::int32_t c) { return codeText(kComparisonTexts, c); }, 2, "<"},
      {"comparison", [](std::int32_t c) { return codeText(kComparisonTexts, c); }, 5, ">="},
      {"comparison", [](std::int32_t c) { return codeText(kComparisonTexts, c); }, 6, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text(c.code), c.expected) << c.table << " " << c.code;
}
