// The small integer codes that stand for OpenGL enumerations and comparisons inside programs,
// each code once. X(code, token): for the OpenGL tables the token is the OpenGL constant, which
// the player passes to OpenGL and the exporter writes by name; for the comparisons it is the C++
// operator, which the virtual machine applies and the exporter writes. No OpenGL header is
// needed here: the tokens become values only where one is included.
#pragma once

#include <cstddef>
#include <cstdint>

// The tables are one row of codes each, as the operation table lists its operations.
// clang-format off
// Blend factors of blendFunc (kind B), for the source and the destination alike.
#define KAVELO_BLEND_FACTORS(X)                                                                 \
  X(0, GL_ZERO) X(1, GL_ONE) X(2, GL_DST_COLOR) X(3, GL_ONE_MINUS_DST_COLOR) X(4, GL_SRC_ALPHA) \
  X(5, GL_ONE_MINUS_SRC_ALPHA) X(6, GL_DST_ALPHA) X(7, GL_ONE_MINUS_DST_ALPHA) X(8, GL_SRC_ALPHA_SATURATE)
// Stencil actions of stencilOp (kind S), for all three operands.
#define KAVELO_STENCIL_ACTIONS(X) \
  X(0, GL_KEEP) X(1, GL_ZERO) X(2, GL_REPLACE) X(3, GL_INCR) X(4, GL_DECR) X(5, GL_INVERT)
// Faces of polygonMode (kind P); the face code starts at 1.
#define KAVELO_FACES(X) X(1, GL_FRONT) X(2, GL_BACK) X(3, GL_FRONT_AND_BACK)
// Polygon modes of polygonMode (kind M); the mode code starts at 0.
#define KAVELO_POLYGON_MODES(X) X(0, GL_POINT) X(1, GL_LINE) X(2, GL_FILL)
// Comparisons of the ifs and whiles (kind C); the register named first is the left side. Codes
// outside the table make the test false.
#define KAVELO_COMPARISONS(X) X(0, ==) X(1, !=) X(2, <) X(3, <=) X(4, >) X(5, >=)
// clang-format on

namespace kavelo {

// One code and the C++ text of what it stands for.
struct CodeText {
  std::int32_t code;
  const char* text;
};

#define KV_CODE_TEXT(code, token) {code, #token},
inline constexpr CodeText kBlendFactorTexts[] = {KAVELO_BLEND_FACTORS(KV_CODE_TEXT)};
inline constexpr CodeText kStencilActionTexts[] = {KAVELO_STENCIL_ACTIONS(KV_CODE_TEXT)};
inline constexpr CodeText kFaceTexts[] = {KAVELO_FACES(KV_CODE_TEXT)};
inline constexpr CodeText kPolygonModeTexts[] = {KAVELO_POLYGON_MODES(KV_CODE_TEXT)};
inline constexpr CodeText kComparisonTexts[] = {KAVELO_COMPARISONS(KV_CODE_TEXT)};
#undef KV_CODE_TEXT

// The text of code in table; empty for a code outside it.
template <std::size_t N>
constexpr const char* codeText(const CodeText (&table)[N], std::int32_t code) {
  for (const CodeText& row : table)
    if (row.code == code) return row.text;
  return "";
}

}  // namespace kavelo
