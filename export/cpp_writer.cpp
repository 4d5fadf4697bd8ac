/*
 * Turns a stream of instructions into the source text of one C++ function, gra_function, followed
 * by the data arrays it refers to. The operation methods generated at the end go through write<K>,
 * which prints the statement text from kRows or calls special<K>, and tracks how many registers
 * the function needs. Statements pass through a buffer into the replacing file, while arrays
 * gather in dataText. In the compact form vertex calls wait in a run that may become a loop. The
 * constructor writes the prologue; close() must come last, as it writes the start section, appends
 * the arrays and commits.
 */
#include "export/cpp_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/code_tables.h"
#include "core/instruction_encoder.h"
#include "export/number_text.h"
#include "export/vertex_runs.h"

using kavelo::OperandKind;

namespace {

// One emit must fit into this size, because room() empties the buffer but never enlarges it. Only
// emitText copes with longer text, by going round the buffer.
constexpr std::size_t kBufferBytes = 1 << 20;

// The index of each operation in the operation table.
#define X(name, ...) k_##name,
// The enumerators count from 0 in table order, so an operation inserted into the table renumbers
// those after it. kRows is filled by name and follows along.
enum OperationIndex : int { KAVELO_OPERATIONS(X) };
#undef X

// Int stands for intValue of the generated function, Float for floatValue; with None the operation
// leaves both counts alone.
enum class RegisterFile : std::uint8_t { None, Int, Float };

// How an operation's statement is written when its text is a pure format.
struct Row {
  // Looks like a printf format but is read by emit, which knows just %d, %s, %+.9e and %% and
  // aborts on anything else.
  const char* text = nullptr;  // null: the operation has its own code below
  // When spreadCount > 0, the placeholders are operand 0, then operand 0 + step, ...
  // spreadCount values in all; otherwise they are the operands in order.
  std::uint8_t spreadCount = 0;
  // A step of 1 names neighbouring registers: operand 5 with spread(3, 1) gives 5, 6, 7. A step of
  // 0 repeats the operand: spread(2, 0) gives 5, 5.
  std::uint8_t spreadStep = 0;
  // The register file whose size the operation raises: to operand[base] + plus, or, when
  // countOperand is set, to operand[base] + operand[countOperand] if that count is positive.
  RegisterFile file = RegisterFile::None;
  // A position in the operand list, not a register number.
  std::int8_t base = 0;
  // -1 means that plus gives the number of registers.
  std::int8_t countOperand = -1;
  std::uint8_t plus = 0;

  // Returns a changed copy, so that the calls can be chained on row() inside the constant table.
  constexpr Row spread(int count, int step) const {
    Row r = *this;
    r.spreadCount = std::uint8_t(count);
    r.spreadStep = std::uint8_t(step);
    return r;
  }
  // With operand 0 and add 1, setting register 7 asks for 8 registers; a viewport read into
  // register 10 takes four, so with add 4 it asks for 14.
  constexpr Row raises(RegisterFile f, int operand, int add) const {
    Row r = *this;
    r.file = f;
    r.base = std::int8_t(operand);
    r.plus = std::uint8_t(add);
    return r;
  }
  // Both arguments are operand positions. For three textures generated from register 5 on, the
  // operands are 3 and 5, and raisesByCount(file, 1, 0) asks for 5 + 3 = 8 registers.
  constexpr Row raisesByCount(RegisterFile f, int first, int count) const {
    Row r = *this;
    r.file = f;
    r.base = std::int8_t(first);
    r.countOperand = std::int8_t(count);
    return r;
  }
};
// The defaults left in place mean: operands printed in order, no register count raised.
constexpr Row row(const char* text) { return Row{text}; }

// The statement texts, indexed like the operation table. Operations missing here (lights with
// the light number last, the stipple mask, textures, register arrays, atan2, resume labels)
// are written by their own code.
constexpr std::array<Row, kavelo::kOperationCount> kRows = [] {
  // Value initialisation leaves the text of each entry null until it is assigned, which is how a
  // forgotten operation is found by the check below.
  std::array<Row, kavelo::kOperationCount> t{};
  // The placeholder is %+.9e alone; the f behind it is copied as it stands and makes the printed
  // number a float literal.
  t[k_clearColor] = row("\tglClearColor(%+.9ef, %+.9ef, %+.9ef, %+.9ef);\n");
  t[k_clearColorBuffer] = row("\tglClear(GL_COLOR_BUFFER_BIT);\n");
  t[k_clearDepthBuffer] = row("\tglClear(GL_DEPTH_BUFFER_BIT);\n");
  t[k_clearStencilBuffer] = row("\tglClear(GL_STENCIL_BUFFER_BIT);\n");
  t[k_enableBlend] = row("\tglEnable(GL_BLEND);\n");
  t[k_enableColorMaterial] = row("\tglEnable(GL_COLOR_MATERIAL);\n");
  t[k_enableCullFace] = row("\tglEnable(GL_CULL_FACE);\n");
  t[k_enableDepthTest] = row("\tglEnable(GL_DEPTH_TEST);\n");
  // The number becomes part of a macro name, so the generated code compiles only for light numbers
  // that OpenGL has a macro for.
  t[k_enableLight] = row("\tglEnable(GL_LIGHT%d);\n");
  t[k_enableLighting] = row("\tglEnable(GL_LIGHTING);\n");
  t[k_enableLineStipple] = row("\tglEnable(GL_LINE_STIPPLE);\n");
  t[k_enableNormalize] = row("\tglEnable(GL_NORMALIZE);\n");
  t[k_enablePolygonStipple] = row("\tglEnable(GL_POLYGON_STIPPLE);\n");
  t[k_enableStencilTest] = row("\tglEnable(GL_STENCIL_TEST);\n");
  t[k_enableTexture2D] = row("\tglEnable(GL_TEXTURE_2D);\n");
  t[k_enableTextureGenS] = row("\tglEnable(GL_TEXTURE_GEN_S);\n");
  t[k_enableTextureGenT] = row("\tglEnable(GL_TEXTURE_GEN_T);\n");
  t[k_disableBlend] = row("\tglDisable(GL_BLEND);\n");
  t[k_disableColorMaterial] = row("\tglDisable(GL_COLOR_MATERIAL);\n");
  t[k_disableCullFace] = row("\tglDisable(GL_CULL_FACE);\n");
  t[k_disableDepthTest] = row("\tglDisable(GL_DEPTH_TEST);\n");
  t[k_disableLight] = row("\tglDisable(GL_LIGHT%d);\n");
  t[k_disableLighting] = row("\tglDisable(GL_LIGHTING);\n");
  t[k_disableLineStipple] = row("\tglDisable(GL_LINE_STIPPLE);\n");
  t[k_disableNormalize] = row("\tglDisable(GL_NORMALIZE);\n");
  t[k_disablePolygonStipple] = row("\tglDisable(GL_POLYGON_STIPPLE);\n");
  t[k_disableStencilTest] = row("\tglDisable(GL_STENCIL_TEST);\n");
  t[k_disableTexture2D] = row("\tglDisable(GL_TEXTURE_2D);\n");
  t[k_disableTextureGenS] = row("\tglDisable(GL_TEXTURE_GEN_S);\n");
  t[k_disableTextureGenT] = row("\tglDisable(GL_TEXTURE_GEN_T);\n");
  // The %s operands arrive as codes; textArg turns them into the names of the OpenGL constants.
  t[k_blendFunc] = row("\tglBlendFunc(%s, %s);\n");
  t[k_depthFuncNever] = row("\tglDepthFunc(GL_NEVER);\n");
  t[k_depthFuncLess] = row("\tglDepthFunc(GL_LESS);\n");
  t[k_depthFuncLequal] = row("\tglDepthFunc(GL_LEQUAL);\n");
  t[k_depthFuncEqual] = row("\tglDepthFunc(GL_EQUAL);\n");
  t[k_depthFuncGreater] = row("\tglDepthFunc(GL_GREATER);\n");
  t[k_depthFuncNotequal] = row("\tglDepthFunc(GL_NOTEQUAL);\n");
  t[k_depthFuncGequal] = row("\tglDepthFunc(GL_GEQUAL);\n");
  t[k_depthFuncAlways] = row("\tglDepthFunc(GL_ALWAYS);\n");
  t[k_stencilFuncNever] = row("\tglStencilFunc(GL_NEVER, %d, %d);\n");
  t[k_stencilFuncLess] = row("\tglStencilFunc(GL_LESS, %d, %d);\n");
  t[k_stencilFuncLequal] = row("\tglStencilFunc(GL_LEQUAL, %d, %d);\n");
  t[k_stencilFuncEqual] = row("\tglStencilFunc(GL_EQUAL, %d, %d);\n");
  t[k_stencilFuncGreater] = row("\tglStencilFunc(GL_GREATER, %d, %d);\n");
  t[k_stencilFuncNotequal] = row("\tglStencilFunc(GL_NOTEQUAL, %d, %d);\n");
  t[k_stencilFuncGequal] = row("\tglStencilFunc(GL_GEQUAL, %d, %d);\n");
  t[k_stencilFuncAlways] = row("\tglStencilFunc(GL_ALWAYS, %d, %d);\n");
  t[k_stencilOp] = row("\tglStencilOp(%s, %s, %s);\n");
  t[k_beginPoints] = row("\tglBegin(GL_POINTS);\n");
  t[k_beginLines] = row("\tglBegin(GL_LINES);\n");
  t[k_beginLineStrip] = row("\tglBegin(GL_LINE_STRIP);\n");
  t[k_beginLineLoop] = row("\tglBegin(GL_LINE_LOOP);\n");
  t[k_beginTriangles] = row("\tglBegin(GL_TRIANGLES);\n");
  t[k_beginTriangleStrip] = row("\tglBegin(GL_TRIANGLE_STRIP);\n");
  t[k_beginTriangleFan] = row("\tglBegin(GL_TRIANGLE_FAN);\n");
  t[k_beginQuads] = row("\tglBegin(GL_QUADS);\n");
  t[k_beginQuadStrip] = row("\tglBegin(GL_QUAD_STRIP);\n");
  t[k_beginPolygon] = row("\tglBegin(GL_POLYGON);\n");
  t[k_end] = row("\tglEnd();\n");
  t[k_cullFaceBack] = row("\tglCullFace(GL_BACK);\n");
  t[k_cullFaceFront] = row("\tglCullFace(GL_FRONT);\n");
  t[k_cullFaceFrontAndBack] = row("\tglCullFace(GL_FRONT_AND_BACK);\n");
  // Here the light is an offset added to GL_LIGHT0, and the position is read from the float
  // registers when the generated code runs.
  t[k_lightPositionReg] = row("\tglLightfv(GL_LIGHT0+%d, GL_POSITION, &floatValue[%d]);\n");
  t[k_lightQuadraticAttenuation] = row("\tglLightf(GL_LIGHT0+%d, GL_QUADRATIC_ATTENUATION, %+.9ef);\n");
  t[k_lineStipple] = row("\tglLineStipple(%d, %d);\n");
  // The braces are needed: they let several statements each declare data, and they let the
  // function's goto start jump ahead, which C++ forbids past an initialised variable of the same
  // scope.
  t[k_materialBackAmbient] = row(
      "\t{\n\t\tfloat data[] = {%+.9ef,%+.9ef,%+.9ef,%+.9ef};\n\t\tglMaterialfv(GL_BACK, GL_AMBIENT, data);\n\t}\n");
  t[k_materialBackDiffuse] = row(
      "\t{\n\t\tfloat data[] = {%+.9ef,%+.9ef,%+.9ef,%+.9ef};\n\t\tglMaterialfv(GL_BACK, GL_DIFFUSE, data);\n\t}\n");
  t[k_materialBackEmission] = row(
      "\t{\n\t\tfloat data[] = {%+.9ef,%+.9ef,%+.9ef,%+.9ef};\n\t\tglMaterialfv(GL_BACK, GL_EMISSION, data);\n\t}\n");
  t[k_materialBackSpecular] = row(
      "\t{\n\t\tfloat data[] = {%+.9ef,%+.9ef,%+.9ef,%+.9ef};\n\t\tglMaterialfv(GL_BACK, GL_SPECULAR, data);\n\t}\n");
  t[k_materialBackShininess] = row("\tglMaterialf(GL_BACK, GL_SHININESS, %+.9ef);\n");
  t[k_materialFrontAmbient] = row(
      "\t{\n\t\tfloat data[] = {%+.9ef,%+.9ef,%+.9ef,%+.9ef};\n\t\tglMaterialfv(GL_FRONT, GL_AMBIENT, data);\n\t}\n");
  t[k_materialFrontDiffuse] = row(
      "\t{\n\t\tfloat data[] = {%+.9ef,%+.9ef,%+.9ef,%+.9ef};\n\t\tglMaterialfv(GL_FRONT, GL_DIFFUSE, data);\n\t}\n");
  t[k_materialFrontEmission] = row(
      "\t{\n\t\tfloat data[] = {%+.9ef,%+.9ef,%+.9ef,%+.9ef};\n\t\tglMaterialfv(GL_FRONT, GL_EMISSION, data);\n\t}\n");
  t[k_materialFrontSpecular] = row(
      "\t{\n\t\tfloat data[] = {%+.9ef,%+.9ef,%+.9ef,%+.9ef};\n\t\tglMaterialfv(GL_FRONT, GL_SPECULAR, data);\n\t}\n");
  t[k_materialFrontShininess] = row("\tglMaterialf(GL_FRONT, GL_SHININESS, %+.9ef);\n");
  t[k_polygonMode] = row("\tglPolygonMode(%s, %s);\n");
  t[k_color4f] = row("\tglColor4f(%+.9ef, %+.9ef, %+.9ef, %+.9ef);\n");
  t[k_color3f] = row("\tglColor3f(%+.9ef, %+.9ef, %+.9ef);\n");
  // The instruction carries only the first register; the other two follow it. Operand 12 reads
  // registers 12, 13 and 14.
  t[k_color3fReg] = row("\tglColor3f(floatValue[%d], floatValue[%d], floatValue[%d]);\n").spread(3, 1);
  t[k_color4fReg] = row("\tglColor4f(floatValue[%d], floatValue[%d], floatValue[%d], floatValue[%d]);\n").spread(4, 1);
  t[k_normal3f] = row("\tglNormal3f(%+.9ef, %+.9ef, %+.9ef);\n");
  // The operand names an int register whose content is the index of the first float, so the index
  // is known only when the generated code runs.
  t[k_normal3fIndirect] =
      row("\t{\n\t\tint i = intValue[%d];\n"
          "\t\tglNormal3f(floatValue[i], floatValue[i+1], floatValue[i+2]);\n\t}\n");
  t[k_vertex3f] = row("\tglVertex3f(%+.9ef, %+.9ef, %+.9ef);\n");
  t[k_vertex2f] = row("\tglVertex2f(%+.9ef, %+.9ef);\n");
  t[k_vertex2fReg] = row("\tglVertex2f(floatValue[%d], floatValue[%d]);\n").spread(2, 1);
  t[k_vertex3fReg] = row("\tglVertex3f(floatValue[%d], floatValue[%d], floatValue[%d]);\n").spread(3, 1);
  t[k_vertex2fIndirect] =
      row("\t{\n\t\tint i = intValue[%d];\n"
          "\t\tglVertex2f(floatValue[i], floatValue[i+1]);\n\t}\n");
  t[k_vertex3fIndirect] =
      row("\t{\n\t\tint i = intValue[%d];\n"
          "\t\tglVertex3f(floatValue[i], floatValue[i+1], floatValue[i+2]);\n\t}\n");
  t[k_callList] = row("\tglCallList(%d);\n");
  t[k_callListReg] = row("\tglCallList(intValue[%d]);\n");
  t[k_endList] = row("\tglEndList();\n");
  t[k_newListCompile] = row("\tglNewList(%d, GL_COMPILE);\n");
  t[k_newListCompileAndExecute] = row("\tglNewList(%d, GL_COMPILE_AND_EXECUTE);\n");
  t[k_frustumReg] = row("\tglFrustum(floatValue[%d], floatValue[%d], floatValue[%d], floatValue[%d], floatValue[%d], "
                        "floatValue[%d]);\n")
                        .spread(6, 1);
  t[k_loadIdentity] = row("\tglLoadIdentity();\n");
  t[k_lookAtReg] = row("\tgluLookAt(floatValue[%d], floatValue[%d], floatValue[%d], floatValue[%d], floatValue[%d], "
                       "floatValue[%d], floatValue[%d], floatValue[%d], floatValue[%d]);\n")
                       .spread(9, 1);
  t[k_matrixModeModelview] = row("\tglMatrixMode(GL_MODELVIEW);\n");
  t[k_matrixModeProjection] = row("\tglMatrixMode(GL_PROJECTION);\n");
  t[k_matrixModeTexture] = row("\tglMatrixMode(GL_TEXTURE);\n");
  t[k_multMatrixReg] = row("\tglMultMatrixf(&floatValue[%d]);\n");
  t[k_perspective] = row("\tgluPerspective(%+.9ef, %+.9ef, %+.9ef, %+.9ef);\n");
  t[k_perspectiveReg] =
      row("\tgluPerspective(floatValue[%d], floatValue[%d], floatValue[%d], floatValue[%d] );\n").spread(4, 1);
  t[k_popMatrix] = row("\tglPopMatrix();\n");
  t[k_pushMatrix] = row("\tglPushMatrix();\n");
  t[k_rotate] = row("\tglRotatef(%+.9ef, %+.9ef, %+.9ef, %+.9ef);\n");
  t[k_rotateReg] = row("\tglRotatef(floatValue[%d], floatValue[%d], floatValue[%d], floatValue[%d]);\n").spread(4, 1);
  t[k_scale] = row("\tglScalef(%+.9ef, %+.9ef, %+.9ef);\n");
  t[k_scaleReg] = row("\tglScalef(floatValue[%d], floatValue[%d], floatValue[%d]);\n").spread(3, 1);
  t[k_translate] = row("\tglTranslatef(%+.9ef, %+.9ef, %+.9ef);\n");
  t[k_translateReg] = row("\tglTranslatef(floatValue[%d], floatValue[%d], floatValue[%d]);\n").spread(3, 1);
  t[k_bindTextureReg] = row("\tglBindTexture(GL_TEXTURE_2D, intValue[%d]);\n");
  // The count comes first in the statement and the register second, hence raisesByCount with base
  // 1 and count 0. A count of zero or less raises nothing.
  t[k_genTexturesReg] = row("\tglGenTextures(%d, (GLuint*) &intValue[%d]);\n").raisesByCount(RegisterFile::Int, 1, 0);
  t[k_texCoord2f] = row("\tglTexCoord2f(%+.9ef, %+.9ef);\n");
  t[k_texMinFilterLinearMipmapNearest] =
      row("\tglTexParameteri(GL_TEXTURE_2D,GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);\n");
  t[k_texWrapSRepeat] = row("\tglTexParameteri ( GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT );\n");
  t[k_texWrapTRepeat] = row("\tglTexParameteri ( GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT );\n");
  t[k_getViewportFloatReg] = row("\tglGetFloatv(GL_VIEWPORT, &floatValue[%d]);\n").raises(RegisterFile::Float, 0, 4);
  t[k_getViewportIntReg] = row("\tglGetIntegerv(GL_VIEWPORT, intValue + %d);\n").raises(RegisterFile::Int, 0, 4);
  t[k_quadricTexture] = row("\tgluQuadricTexture(quadObj, %d);\n");
  t[k_disk] = row("\tgluDisk(quadObj, %+.9ef, %+.9ef, %d, %d);\n");
  t[k_sphere] = row("\tgluSphere(quadObj, %+.9ef, %d, %d);\n");
  // Rows that set a register outright raise the count to cover it; the rows that update one in
  // place, such as += below, do not.
  t[k_setInt] = row("\tintValue[%d] = %d;\n").raises(RegisterFile::Int, 0, 1);
  t[k_copyInt] = row("\tintValue[%d] = intValue[%d];\n").raises(RegisterFile::Int, 0, 1);
  t[k_loadIntIndirect] = row("\tintValue[%d] = intValue[intValue[%d]];\n").raises(RegisterFile::Int, 0, 1);
  t[k_addInt] = row("\tintValue[%d] += %d;\n");
  t[k_addIntReg] = row("\tintValue[%d] += intValue[%d];\n");
  t[k_subInt] = row("\tintValue[%d] -= %d;\n");
  t[k_subIntReg] = row("\tintValue[%d] -= intValue[%d];\n");
  t[k_mulInt] = row("\tintValue[%d] *= %d;\n");
  t[k_mulIntReg] = row("\tintValue[%d] *= intValue[%d];\n");
  t[k_divInt] = row("\tintValue[%d] /= %d;\n");
  t[k_divIntReg] = row("\tintValue[%d] /= intValue[%d];\n");
  // emit turns %% into a single percent sign, giving for example intValue[3] %= 4.
  t[k_modInt] = row("\tintValue[%d] %%= %d;\n");
  t[k_modIntReg] = row("\tintValue[%d] %%= intValue[%d];\n");
  t[k_setFloat] = row("\tfloatValue[%d] = %+.9ef;\n").raises(RegisterFile::Float, 0, 1);
  t[k_copyFloat] = row("\tfloatValue[%d] = floatValue[%d];\n").raises(RegisterFile::Float, 0, 1);
  t[k_loadFloatIndirect] = row("\tfloatValue[%d] = floatValue[intValue[%d]];\n").raises(RegisterFile::Float, 0, 1);
  // The target index is known only at run time, so no count can be raised here and the generated
  // code grows the registers itself. The 100 spare places save a resize on each of a series of
  // rising stores: index 250 in 250 registers resizes to 350.
  t[k_storeFloatIndirect] =
      row("\t{\n\t\tconst nat i = intValue[%d];\n"
          "\t\tif(i >= floatValue.size()) floatValue.resize(i+100);\n"
          "\t\tfloatValue[i] = %+.9ef;\n\t}\n");
  t[k_storeFloatIndirectReg] =
      row("\t{\n\t\tconst nat i = intValue[%d];\n"
          "\t\tif(i >= floatValue.size()) floatValue.resize(i+100);\n"
          "\t\tfloatValue[i] = floatValue[%d];\n\t}\n");
  t[k_storeFloatIndirectIndirect] =
      row("\t{\n\t\tconst nat i = intValue[%d];\n"
          "\t\tif(i >= floatValue.size()) floatValue.resize(i+100);\n"
          "\t\tfloatValue[i] = floatValue[intValue[%d]];\n\t}\n");
  t[k_addFloat] = row("\tfloatValue[%d] += %+.9ef;\n");
  t[k_addFloatReg] = row("\tfloatValue[%d] += floatValue[%d];\n");
  t[k_addFloatRegIndirect] = row("\tfloatValue[%d] += floatValue[intValue[%d]];\n");
  t[k_addFloatIndirect] = row("\tfloatValue[intValue[%d]] += %+.9ef;\n");
  t[k_addFloatIndirectReg] = row("\tfloatValue[intValue[%d]] += floatValue[%d];\n");
  t[k_addFloatIndirectIndirect] = row("\tfloatValue[intValue[%d]] += floatValue[intValue[%d]];\n");
  t[k_subFloat] = row("\tfloatValue[%d] -= %+.9ef;\n");
  t[k_subFloatReg] = row("\tfloatValue[%d] -= floatValue[%d];\n");
  t[k_subFloatRegIndirect] = row("\tfloatValue[%d] -= floatValue[intValue[%d]];\n");
  t[k_subFloatIndirect] = row("\tfloatValue[intValue[%d]] -= %+.9ef;\n");
  t[k_subFloatIndirectReg] = row("\tfloatValue[intValue[%d]] -= floatValue[%d];\n");
  t[k_subFloatIndirectIndirect] = row("\tfloatValue[intValue[%d]] -= floatValue[intValue[%d]];\n");
  t[k_mulFloat] = row("\tfloatValue[%d] *= %+.9ef;\n");
  t[k_mulFloatReg] = row("\tfloatValue[%d] *= floatValue[%d];\n");
  t[k_mulFloatRegIndirect] = row("\tfloatValue[%d] *= floatValue[intValue[%d]];\n");
  t[k_mulFloatIndirect] = row("\tfloatValue[intValue[%d]] *= %+.9ef;\n");
  t[k_mulFloatIndirectReg] = row("\tfloatValue[intValue[%d]] *= floatValue[%d];\n");
  t[k_mulFloatIndirectIndirect] = row("\tfloatValue[intValue[%d]] *= floatValue[intValue[%d]];\n");
  t[k_divFloat] = row("\tfloatValue[%d] /= %+.9ef;\n");
  t[k_divFloatReg] = row("\tfloatValue[%d] /= floatValue[%d];\n");
  t[k_divFloatRegIndirect] = row("\tfloatValue[%d] /= floatValue[intValue[%d]];\n");
  t[k_divFloatIndirect] = row("\tfloatValue[intValue[%d]] /= %+.9ef;\n");
  t[k_divFloatIndirectReg] = row("\tfloatValue[intValue[%d]] /= floatValue[%d];\n");
  t[k_divFloatIndirectIndirect] = row("\tfloatValue[intValue[%d]] /= floatValue[intValue[%d]];\n");
  t[k_floatToInt] = row("\tintValue[%d] = int(floatValue[%d]);\n").raises(RegisterFile::Int, 0, 1);
  t[k_intToFloat] = row("\tfloatValue[%d] = float(intValue[%d]);\n").raises(RegisterFile::Float, 0, 1);
  // Opens a block that a later endIf has to close, with an elseBranch between them if there is
  // one. The writer does not check the nesting; the instructions must bring it.
  t[k_ifInt] = row("\tif(intValue[%d] %s %d)\n\t{\n");
  t[k_ifIntReg] = row("\tif(intValue[%d] %s intValue[%d])\n\t{\n");
  t[k_ifFloat] = row("\tif(floatValue[%d] %s %+.9ef)\n\t{\n");
  t[k_ifFloatReg] = row("\tif(floatValue[%d] %s floatValue[%d])\n\t{\n");
  t[k_elseBranch] = row("\t}\n\telse\n\t{\n");
  t[k_endIf] = row("\t} // endif\n");
  // The condition comes with whileInt or whileIntReg, which close this block, so the body runs at
  // least once.
  t[k_doLoop] = row("\tdo\n\t{\n");
  t[k_whileInt] = row("\t}\n\twhile(intValue[%d] %s %d);\n");
  t[k_whileIntReg] = row("\t}\n\twhile(intValue[%d] %s intValue[%d]);\n");
  // The operation works in place on one register, and the step of 0 puts that register into both
  // placeholders.
  t[k_absFloat] = row("\tfloatValue[%d] = fabsf(floatValue[%d]);\n").spread(2, 0);
  t[k_cosFloat] = row("\tfloatValue[%d] = cosf(floatValue[%d]);\n").spread(2, 0);
  t[k_sinFloat] = row("\tfloatValue[%d] = sinf(floatValue[%d]);\n").spread(2, 0);
  t[k_sqrtFloat] = row("\tfloatValue[%d] = sqrtf(floatValue[%d]);\n").spread(2, 0);
  // Makes the next call of the function begin at m0 again, through the switch that close() writes.
  t[k_resetStart] = row("\tnextStart = 0;\n");
  t[k_clockToInt] = row("\tintValue[%d] = clock();\n").raises(RegisterFile::Int, 0, 1);
  // Hour, minute and second go to three neighbouring registers: operand 20 fills 20, 21 and 22 and
  // asks for 23 registers.
  t[k_timeOfDayToInt] =
      row("\t{\n\t\tlong ltime;\n\t\ttime(&ltime);\n\t\tstruct tm * p = localtime(&ltime);\n\t\tintValue[%d] = "
          "p->tm_hour;\n\t\tintValue[%d] = p->tm_min;\n\t\tintValue[%d] = p->tm_sec;\n\t}\n")
          .spread(3, 1)
          .raises(RegisterFile::Int, 0, 3);
  t[k_setTimer] = row(
      "\tSetTimer(%d);\n");  // Read back as the player does, instead of the message that would drop the instruction.
  // A matrix is 16 floats, so reading it into register 32 asks for 48 registers.
  t[k_getModelviewMatrixReg] =
      row("\tglGetFloatv(GL_MODELVIEW_MATRIX, &floatValue[%d]);\n").raises(RegisterFile::Float, 0, 16);
  t[k_getProjectionMatrixReg] =
      row("\tglGetFloatv(GL_PROJECTION_MATRIX, &floatValue[%d]);\n").raises(RegisterFile::Float, 0, 16);
  return t;
}();

// The operations written by their own code (the special<K> below). Every other operation has a
// statement text and none of these has one, or the build fails here.
constexpr int kOwnCode[] = {k_lightAmbient,   k_lightDiffuse,     k_lightSpecular, k_lightPosition,
                            k_polygonStipple, k_atan2Float,       k_label,         k_yieldAt,
                            k_buildMipmaps,   k_buildMipmapsBtpc, k_loadIntArray,  k_loadFloatArray};
// Runs at compile time over the whole table, so a new operation cannot reach write<K> without a
// way to be written.
constexpr bool everyOperationHasOneWay() {
  for (int k = 0; k < kavelo::kOperationCount; ++k) {
    bool own = false;
    for (int o : kOwnCode) own = own || o == k;
    // Equal truth values are the two errors: own code and a text as well, or neither of them.
    if (own == (kRows[std::size_t(k)].text != nullptr)) return false;
  }
  return true;
}
static_assert(everyOperationHasOneWay(), "an operation lacks its statement text, or has one beside its own code");

// ---- What the compact form takes from the statement texts ----

constexpr bool startsWith(std::string_view text, std::string_view prefix) {
  // substr stops at the end of the text, so a text shorter than the prefix simply compares
  // unequal.
  return text.substr(0, prefix.size()) == prefix;
}
constexpr std::size_t occurrences(std::string_view text, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Vertex data: a glVertex, glNormal, glTexCoord or glColor call whose operands are all literal
// floats (the calls that read registers keep their statements).
constexpr bool isVertexData(const char* text) {
  // A null text belongs to an operation with its own code.
  if (!text) return false;
  const std::string_view t = text;
  const bool call = startsWith(t, "\tglVertex") || startsWith(t, "\tglNormal") || startsWith(t, "\tglTexCoord") ||
                    startsWith(t, "\tglColor");
  const std::size_t floats = occurrences(t, "%+.9e");
  // Equal counts mean that each percent sign begins a float placeholder. glVertex3f with three
  // literals counts 3 and 3; its register form has no float placeholder and drops out, and the
  // indirect form already fails the prefix test because it opens with a brace.
  return call && floats > 0 && floats == occurrences(t, "%");
}

// The kind number of each vertex-data operation in the compact form, -1 for the others.
constexpr std::array<std::int8_t, kavelo::kOperationCount> kVertexKind = [] {
  std::array<std::int8_t, kavelo::kOperationCount> t{};
  std::int8_t next = 0;
  // Kinds are numbered without gaps in table order, so a kind serves directly as an index into
  // kVertexKinds and kVertexCalls.
  for (std::size_t k = 0; k < t.size(); ++k) t[k] = isVertexData(kRows[k].text) ? next++ : std::int8_t(-1);
  return t;
}();
// Has to be a constant expression because it sizes the two arrays below; each comparison adds 0 or
// 1.
constexpr int kVertexKindCount = [] {
  int n = 0;
  for (std::int8_t k : kVertexKind) n += k >= 0;
  return n;
}();

// Keeps the call as the run needs it together with the full statement, which finishRun needs when
// a run turns out to hold a single call.
struct VertexKindInfo {
  kavelo::VertexCall call;
  const char* text;  // the statement of the exact form
};
constexpr std::array<VertexKindInfo, kVertexKindCount> kVertexKinds = [] {
  std::array<VertexKindInfo, kVertexKindCount> t{};
  for (std::size_t k = 0; k < kRows.size(); ++k) {
    if (kVertexKind[k] < 0) continue;
    const std::string_view text = kRows[k].text;
    // Cuts the function name out between the leading tab and the parenthesis: in the glVertex3f
    // text the parenthesis is at 11, so ten characters from position 1 give glVertex3f, with 3
    // floats.
    t[std::uint8_t(kVertexKind[k])] = {{text.substr(1, text.find('(') - 1), int(occurrences(text, "%+.9e"))},
                                       kRows[k].text};
  }
  return t;
}();
// The calls alone, side by side, because the run is given a pointer and a count and cannot step
// over the texts in kVertexKinds.
constexpr std::array<kavelo::VertexCall, kVertexKindCount> kVertexCalls = [] {
  std::array<kavelo::VertexCall, kVertexKindCount> t{};
  for (std::size_t k = 0; k < t.size(); ++k) t[k] = kVertexKinds[k].call;
  return t;
}();
// Catches a reworded statement text that isVertexData no longer recognises, or a new one that it
// does. A new kind with more than four floats would also outgrow the argument array in finishRun.
static_assert(kVertexKindCount == 6, "vertex2f, vertex3f, normal3f, texCoord2f, color3f, color4f");

// The primitive a glBegin statement opens ("GL_TRIANGLES"); empty for other statements.
constexpr std::string_view beginMode(const char* text) {
  // A null text gives an empty result too, so write<K> can ask this of operations with their own
  // code.
  if (!text || !startsWith(text, "\tglBegin(")) return {};
  const std::string_view t = text;
  const std::size_t open = t.find('(') + 1;
  return t.substr(open, t.find(')') - open);
}

// emit measures these names with strlen, so codeText has to return a terminated string for
// whatever code is passed on here.
const char* blendText(std::int32_t code) { return kavelo::codeText(kavelo::kBlendFactorTexts, code); }
const char* stencilText(std::int32_t code) { return kavelo::codeText(kavelo::kStencilActionTexts, code); }
const char* faceText(std::int32_t code) { return kavelo::codeText(kavelo::kFaceTexts, code); }
const char* modeText(std::int32_t code) { return kavelo::codeText(kavelo::kPolygonModeTexts, code); }
const char* comparisonText(std::int32_t code) { return kavelo::codeText(kavelo::kComparisonTexts, code); }

using TextArg = CppWriter::TextArg;
// The fields are kind, integer, number and name; emit reads only the one that the kind selects.
TextArg intArg(std::int32_t v) { return {TextArg::Int, v, 0, nullptr}; }
TextArg floatArg(float v) { return {TextArg::Float, 0, double(v), nullptr}; }
// Keeps just the pointer, so the string has to live until emit has copied it.
TextArg nameArg(const char* s) { return {TextArg::Name, 0, 0, s}; }

// The placeholder value of one operand of the given kind.
template <OperandKind Kind, class A>
TextArg textArg(A value) {
  // The kind is a template argument, so only the matching branch is compiled for an operand and
  // the others need not accept its type.
  if constexpr (Kind == OperandKind::f)
    return floatArg(value);
  else if constexpr (Kind == OperandKind::b)
    return intArg(value ? 1 : 0);
  else if constexpr (Kind == OperandKind::B)
    return nameArg(blendText(value));
  else if constexpr (Kind == OperandKind::S)
    return nameArg(stencilText(value));
  else if constexpr (Kind == OperandKind::P)
    return nameArg(faceText(value));
  else if constexpr (Kind == OperandKind::M)
    return nameArg(modeText(value));
  else if constexpr (Kind == OperandKind::C)
    return nameArg(comparisonText(value));
  else {
    // Kinds that carry a pointer to data have no placeholder form; using one in a row stops the
    // build here.
    static_assert(Kind == OperandKind::i || Kind == OperandKind::I || Kind == OperandKind::F,
                  "payload operands have their own code");
    return intArg(value);
  }
}

// Lets write<K> put operands of mixed types into one array. The 0 for a float or a pointer is only
// a filler, so a row's base and countOperand must name integer operands.
template <class A>
std::int64_t integerOperand(A value) {
  if constexpr (std::is_integral_v<A>)
    return value;
  else
    return 0;
}

}  // namespace

// The prologue jumps to start, which close() writes at the end of the function, because the
// register counts and the number of labels are known only then. The registers and nextStart are
// static, so they keep their values from one call of the generated function to the next.
CppWriter::CppWriter(const std::string& path, kavelo::CppForm form)
    : dataWriter(std::make_unique<SuiteWriteFile>(&dataText)), file_(path), buffer_(new char[kBufferBytes]) {
  // run_ stays null in the exact form; testing it is how the other methods tell the two forms
  // apart.
  if (form == kavelo::CppForm::Compact)
    run_ = std::make_unique<kavelo::VertexRun>(kVertexCalls.data(), kVertexKindCount);
  emit(
      "#include \"QuorbArray.h\"\n"
      "#include \"PseudoFile.h\"\n"
      "#include \"stdafx.h\"\n"
      "#include \"math.h\"\n"
      "#include \"gl\\gl.h\"\n"
      "#include \"gl\\glu.h\"\n"
      "#include \"btpc/btpc.h\"\n\n"
      "extern void SetTimer(int uElapse);\n\n"
      "void gra_function ()\n{\n\tstatic nat nextStart = 0;\n\tstatic Suite<int> intValue;\n"
      "\tstatic Suite<float> floatValue;\n\tstatic GLUquadric * quadObj = gluNewQuadric();\n"
      "\tgoto start;\nm0:\n");
}

// Only close() completes the file: a writer left behind by a failure or an exception leaves the
// target as it was.
CppWriter::~CppWriter() { abandon(); }

// Keeps the first reason, since later failures are often only its consequences. An error of 0
// means there is no system message to append. Nothing is thrown: the writer goes on accepting
// instructions and close() reports the failure.
void CppWriter::fail(const std::string& what, int error) {
  if (!failed_) error_ = error ? what + ": " + std::strerror(error) : what;
  failed_ = true;
}

// After a failure the output is dropped. Write errors of the file itself are not seen here; they
// come back from commit().
void CppWriter::writeAll(const void* bytes, std::size_t n) {
  if (!failed_) file_.write(bytes, n);
}

// The buffer counts as empty even when its content was dropped, so emit keeps finding room after a
// failure.
void CppWriter::flushBuffer() {
  writeAll(buffer_.get(), used_);
  used_ = 0;
}

// Guarantees n free bytes only for n up to kBufferBytes.
void CppWriter::room(std::size_t n) {
  if (kBufferBytes - used_ < n) flushBuffer();
}

// Copies the stretches between placeholders and formats the values directly into the buffer. A
// text and values that do not match are a programming error, so it aborts instead of exporting
// wrong code.
void CppWriter::emit(const char* format, const TextArg* args, std::size_t count) {
  const std::size_t length = std::strlen(format);
  // Every placeholder is at least two characters and gives at most kExp9MaxLength or a name.
  std::size_t names = 0;
  for (std::size_t k = 0; k < count; ++k)
    if (args[k].kind == TextArg::Name) names += std::strlen(args[k].s);
  // Reserves an upper bound once, so the loop below can write without checking for space. The
  // length still includes the placeholders, which makes the bound generous.
  room(length + count * kavelo::kExp9MaxLength + names);
  // Has to come after room(), which may flush and set used_ back to 0.
  char* out = buffer_.get() + used_;
  const char* p = format;
  const char* const end = format + length;
  std::size_t next = 0;
  // Hands out the values in order, checking that there is one left and that its kind fits the
  // placeholder.
  auto take = [&](TextArg::Kind kind) -> const TextArg& {
    if (next >= count || args[next].kind != kind) {
      std::fprintf(stderr, "CppWriter: placeholders and values differ in \"%s\"\n", format);
      std::abort();
    }
    return args[next++];
  };
  while (p < end) {
    const char* percent = static_cast<const char*>(std::memchr(p, '%', std::size_t(end - p)));
    const char* literalEnd = percent ? percent : end;
    std::memcpy(out, p, std::size_t(literalEnd - p));
    out += literalEnd - p;
    if (!percent) break;
    // If the percent sign were the last character, p would now be at the terminating zero, which
    // matches no placeholder and ends in the abort below.
    p = percent + 1;
    if (*p == 'd') {
      out += kavelo::formatInt(out, take(TextArg::Int).i);
      p += 1;
    } else if (*p == 's') {
      const char* s = take(TextArg::Name).s;
      const std::size_t n = std::strlen(s);
      std::memcpy(out, s, n);
      out += n;
      p += 1;
    } else if (*p == '%') {
      *out++ = '%';
      p += 1;
    } else if (p[0] == '+' && p[1] == '.' && p[2] == '9' && p[3] == 'e') {
      // Skips just the four characters +.9e; an f after them is copied with the next literal
      // stretch.
      out += kavelo::formatExp9(out, take(TextArg::Float).f);
      p += 4;
    } else {
      std::fprintf(stderr, "CppWriter: unknown placeholder in \"%s\"\n", format);
      std::abort();
    }
  }
  // The counterpart of the check in take: values without a placeholder are an error as well.
  if (next != count) {
    std::fprintf(stderr, "CppWriter: values left over for \"%s\"\n", format);
    std::abort();
  }
  used_ = std::size_t(out - buffer_.get());
}

void CppWriter::emitText(const std::string& text) {
  room(text.size());
  // A text this long made room() flush, so the buffer is empty and writing straight to the file
  // keeps the order.
  if (text.size() > kBufferBytes) {
    writeAll(text.data(), text.size());
    return;
  }
  std::memcpy(buffer_.get() + used_, text.data(), text.size());
  used_ += text.size();
}

// Appends one vertex-data call to the open run, first closing a run that cannot take it.
void CppWriter::addToRun(int kind, const float* values) {
  try {
    // Three things end a run here: a glEnd still waiting, which means that this call comes after
    // the primitive; a kind that does not fit the run's layout; and a full run.
    if (pendingEnd_ || run_->breaksLayout(kind) || (run_->open() && run_->callCount() >= kavelo::VertexRun::kMaxCalls))
      finishRun();
    // The number is taken when the run starts; finishRun gives it back if no array comes of it.
    if (!run_->open()) run_->start(dataText, ++vertexArrayCount);
    run_->add(kind, values);
  } catch (const std::bad_alloc&) {
    // Turns the exception into a failure that close() reports, so the caller of an operation
    // method does not see it.
    fail("out of memory for the data arrays", 0);
  }
}

// A run of one call keeps its statement; a longer one becomes its loop. A glEnd that waited
// follows it.
void CppWriter::finishRun() {
  // Returning early loses no glEnd, because pendingEnd_ is set only while a run is open.
  if (!run_ || !run_->open()) return;
  try {
    if (run_->callCount() == 1) {
      const int kind = run_->firstKind();
      const float* v = run_->firstValues();
      run_->cancel();
      // Gives the number back, so the next run uses it and the arrays stay numbered without gaps.
      --vertexArrayCount;
      // Four is the largest float count among the vertex kinds, that of glColor4f.
      TextArg args[4];
      const int n = kVertexKinds[std::size_t(kind)].call.floats;
      for (int k = 0; k < n; ++k) args[k] = floatArg(v[k]);
      emit(kVertexKinds[std::size_t(kind)].text, args, std::size_t(n));
    } else {
      emitText(run_->finish());
    }
  } catch (const std::bad_alloc&) {
    // The export is lost already; cancelling the run lets the writer take further instructions
    // until close().
    run_->cancel();
    fail("out of memory for the data arrays", 0);
  }
  // Comes after the run's own text, since the glEnd was issued after the calls in the run.
  if (pendingEnd_) {
    pendingEnd_ = false;
    emit("\tglEnd();\n");
  }
}

// Register files are sized once, on the first run of the generated code; the size is computed
// in 64 bits so an index near the top of the range cannot wrap it to a small size.
void CppWriter::raise(nat& count, std::uint64_t needed) {
  // The count only grows, and it stops at the largest 32-bit value: register 0xFFFFFFFF plus 1
  // would need 0x100000000 and is held at 0xFFFFFFFF.
  if (needed > 0xFFFFFFFFu) needed = 0xFFFFFFFFu;
  if (needed > count) count = nat(needed);
}

// The common path of the operation methods: first the open run is extended or closed, then the
// statement is written, then the register count is raised. K is a template argument, so each
// operation compiles only its own branches.
template <int K, OperandKind... Kinds, class... A>
void CppWriter::write(A... operands) {
  constexpr Row r = kRows[K];
  if (run_) {
    // The compact form: vertex data joins the open run; glEnd waits to see whether a glBegin
    // follows, which continues the run into the next primitive; anything else ends the run.
    if constexpr (kVertexKind[K] >= 0) {
      const float values[] = {float(operands)...};
      addToRun(kVertexKind[K], values);
      return;
    } else if constexpr (K == k_end) {
      // With no open run, or with a glEnd already waiting, this one is not held back: finishRun
      // writes what is pending, and the statement follows below.
      if (run_->open() && !pendingEnd_) {
        pendingEnd_ = true;
        return;
      }
      finishRun();
    } else if constexpr (!beginMode(r.text).empty()) {
      // Joining needs both a waiting glEnd and a new primitive that fits the run's layout.
      // Otherwise the run and its glEnd are written before this glBegin.
      if (pendingEnd_ && !run_->breaksLayout(run_->restartKind(beginMode(r.text)))) {
        // The restart stands for the glEnd and the glBegin together, so neither is written as a
        // statement.
        pendingEnd_ = false;
        run_->addRestart(beginMode(r.text));
        return;
      }
      finishRun();
    } else {
      // Other statements may change the state that the vertices are drawn with, so the collected
      // calls have to be written before them.
      finishRun();
    }
  }
  if constexpr (r.text == nullptr) {
    special<K>(operands...);
  } else {
    if constexpr (r.spreadCount > 0) {
      // Unsigned arithmetic, so adding the steps to a register number near the top of the range
      // wraps instead of overflowing a signed integer.
      const nat first = nat(std::get<0>(std::make_tuple(operands...)));
      std::array<TextArg, r.spreadCount> args;
      for (nat k = 0; k < r.spreadCount; ++k) args[k] = intArg(std::int32_t(first + k * r.spreadStep));
      emit(r.text, args.data(), args.size());
    } else {
      // Pairs each operand with its kind; emit then checks the result against the placeholders.
      const std::array<TextArg, sizeof...(A)> args = {textArg<Kinds>(operands)...};
      emit(r.text, args.data(), args.size());
    }
    if constexpr (r.file != RegisterFile::None) {
      const std::array<std::int64_t, sizeof...(A)> ops = {integerOperand(operands)...};
      nat& count = r.file == RegisterFile::Int ? intRegisterCount : floatRegisterCount;
      // Through nat, a negative register number counts as a very large one instead of making the
      // 64-bit sum negative.
      const std::uint64_t base = nat(ops[r.base]);
      if constexpr (r.countOperand >= 0) {
        // A count of zero or less touches no register.
        if (ops[r.countOperand] > 0) raise(count, base + std::uint64_t(ops[r.countOperand]));
      } else {
        raise(count, base + r.plus);
      }
    }
  }
}

// ---- Operations with their own code ----

namespace {
// The light number is the first operand but the last placeholder, an order that a row cannot
// express.
const char* const kLightVector = "\t{\n\t\tfloat data[] = {%+.9ef,%+.9ef,%+.9ef,%+.9ef};\n\t\tglLightfv(GL_LIGHT%d, ";
}

// Defines the special<K> of one light operation. The parameter name is joined to the rest of the
// text at compile time, so it must be passed as a string literal.
#define KV_LIGHT_VECTOR(operation, parameter)                                                      \
  template <>                                                                                      \
  void CppWriter::special<k_##operation>(std::int32_t light, float a, float b, float c, float d) { \
    const TextArg args[] = {floatArg(a), floatArg(b), floatArg(c), floatArg(d), intArg(light)};    \
    emit(kLightVector, args, 5);                                                                   \
    emit(parameter ", data);\n\t}\n");                                                             \
  }
KV_LIGHT_VECTOR(lightAmbient, "GL_AMBIENT")
KV_LIGHT_VECTOR(lightDiffuse, "GL_DIFFUSE")
KV_LIGHT_VECTOR(lightSpecular, "GL_SPECULAR")
KV_LIGHT_VECTOR(lightPosition, "GL_POSITION")
#undef KV_LIGHT_VECTOR

template <>
void CppWriter::special<k_polygonStipple>(const bit8* mask) {
  // The mask must point to 128 bytes, the 32 by 32 bits that glPolygonStipple reads.
  TextArg args[128];
  for (int k = 0; k < 128; ++k) args[k] = intArg(mask[k]);
  // The format is put together here because it needs 128 placeholders, one for each value.
  std::string format = "\t{\n\t\tunsigned char mask[] = {%d";
  for (int k = 1; k < 128; ++k) format += ",%d";
  format += "};\n\t\tglPolygonStipple(mask);\n\t}\n";
  emit(format.c_str(), args, 128);
}

template <>
void CppWriter::special<k_atan2Float>(std::int32_t reg, std::int32_t other) {
  // The target register is also the first argument: operands 2 and 3 give floatValue[2] =
  // atan2f(floatValue[2],floatValue[3]).
  emit("\tfloatValue[%d] = atan2f(floatValue[%d],floatValue[%d]);\n", {intArg(reg), intArg(reg), intArg(other)});
}

template <>
void CppWriter::special<k_label>(Position) {
  // Labels are numbered from 1, as m0 belongs to the prologue. Control runs on through the label,
  // but nextStart remembers it, so a later call resumes here unless another statement changes
  // nextStart first.
  const std::int32_t k = std::int32_t(++labelCount);
  emit("\tnextStart = %d;\nm%d:\n", {intArg(k), intArg(k)});
}

template <>
void CppWriter::special<k_yieldAt>(Position) {
  // Shares its counter with the plain labels. As the second label it gives nextStart = 2, a return
  // and then m2, so the next call continues right after this return.
  const std::int32_t k = std::int32_t(++labelCount);
  emit("\tnextStart = %d;\n\treturn;\nm%d:\n", {intArg(k), intArg(k)});
}

// The payload as little-endian words, its last word padded with zero bytes.
void CppWriter::textureArray(const bit8* bytes, std::size_t size) {
  // Rounds up to whole words: 5 bytes take 2 words.
  const std::size_t wordCount = (size + 3) / 4;
  // The element count is printed as a signed 32-bit number, so a larger one could not be written.
  if (wordCount > 0x7FFFFFFFu) {
    fail("a texture is too large to export", 0);
    return;
  }
  // Uses the number that the caller has just taken, so a caller must increase intArrayCount first
  // and take no other number in between.
  intArray(intArrayCount, nat(wordCount), [bytes, size](nat i) {
    bit8 b[4] = {0, 0, 0, 0};
    const std::size_t at = std::size_t(i) * 4;
    // The last word may have fewer than four bytes left: of 5 bytes, word 1 starts at 4 and copies
    // one, and the rest stay zero.
    std::memcpy(b, bytes + at, std::min<std::size_t>(4, size - at));
    // Put together by shifts, so the text does not depend on the exporting machine: bytes 1, 2, 3,
    // 4 give 0x04030201. The generated code reads the array as bytes, which restores the order on
    // a little-endian machine.
    return std::int32_t(nat(b[0]) | nat(b[1]) << 8 | nat(b[2]) << 16 | nat(b[3]) << 24);
  });
}

template <>
void CppWriter::special<k_buildMipmaps>(std::int32_t width, std::int32_t height, const bit8* pixels) {
  const std::int32_t n = ++intArrayCount;
  // The array is defined after the function, so the block has to declare it before using it.
  emit("\t{\n\t\textern int intArr%d[];\n", {intArg(n)});
  emit(
      "\t\tgluBuild2DMipmaps(GL_TEXTURE_2D, 3, %d, %d, GL_BGR_EXT, GL_UNSIGNED_BYTE, (const unsigned char "
      "*)intArr%d);\n\t}\n",
      {intArg(width), intArg(height), intArg(n)});
  textureArray(pixels, kavelo::pixelBytes(width, height));
}

template <>
void CppWriter::special<k_buildMipmapsBtpc>(std::int32_t size, const bit8* stream) {
  const std::int32_t n = ++intArrayCount;
  emit("\t{\n\t\textern int intArr%d[];\n", {intArg(n)});
  emit("\t\tconst bit8 * p = (const bit8 *) intArr%d;\n", {intArg(n)});
  // data starts as a null pointer because the delete[] at the end of the block runs whether or not
  // dbtpc succeeded.
  emit(
      "\t\tint nx, ny, bpp;\n"
      "\t\tunsigned char * data = 0;\n");
  // A negative size (which play never passes) would make the stream reach past the array.
  emit("\t\tPseudoReadSeekFile pf ( CArrRef<bit8> ( p, %d ) );\n", {intArg(size > 0 ? size : 0)});
  emit(
      "\t\tif ( dbtpc ( pf, nx, ny, data, bpp ) )\n"
      "\t\t\tgluBuild2DMipmaps(GL_TEXTURE_2D, 3, nx, ny, GL_BGR_EXT, GL_UNSIGNED_BYTE, data);\n"
      "\t\tdelete[] data;\n\t}\n");
  // Uses the same lower limit as the size printed above. With 0 bytes the array is still defined,
  // as a single zero.
  textureArray(stream, size > 0 ? std::size_t(size) : 0);
}

template <>
void CppWriter::special<k_loadIntArray>(std::int32_t first, std::int32_t count, const std::int32_t* values) {
  // Leaves before anything changes: no statement, no array number and no register count.
  if (count < 1) return;
  // Loading 5 values from register 10 on asks for 15 registers.
  raise(intRegisterCount, std::uint64_t(nat(first)) + std::uint64_t(count));
  const std::int32_t n = ++intArrayCount;
  emit("\t{\n\t\textern int intArr%d[];\n\t\tfor(int i = 0; i < %d; ++i) intValue[i", {intArg(n), intArg(count)});
  // The offset appears only when it is needed: intValue[i] for register 0, intValue[i+10] for
  // register 10.
  if (first != 0) emit("+%d", {intArg(first)});
  emit("] = intArr%d[i];\n\t}\n", {intArg(n)});
  writeIntArray(n, nat(count), values);
}

template <>
void CppWriter::special<k_loadFloatArray>(std::int32_t first, std::int32_t count, const float* values) {
  if (count < 1) return;
  raise(floatRegisterCount, std::uint64_t(nat(first)) + std::uint64_t(count));
  // Float arrays have their own numbering, so floatArr1 and intArr1 can both exist.
  const std::int32_t n = ++floatArrayCount;
  emit("\t{\n\t\textern float floatArr%d[];\n\t\tfor(int i = 0; i < %d; ++i) floatValue[i", {intArg(n), intArg(count)});
  if (first != 0) emit("+%d", {intArg(first)});
  emit("] = floatArr%d[i];\n\t}\n", {intArg(n)});
  writeFloatArray(n, nat(count), values);
}

// ---- The data section ----

void CppWriter::writeIntArray(std::int32_t number, nat count, const std::int32_t* words) {
  intArray(number, count, [words](nat i) { return words[i]; });
}

// An empty array is written as one zero, because an array of 0 words would not compile.
template <class Word>
void CppWriter::intArray(std::int32_t number, nat count, Word word) {
  using namespace kavelo;
  // The values come from a callback, so texture bytes are packed word by word while writing, with
  // no second copy. The text goes to dataText, not to the statement buffer, because the function
  // is still being written.
  IWriteFile& out = *dataWriter;
  try {
    writeText(out, "int intArr");
    writeInt(out, number, 1, false);
    writeText(out, "[");
    writeInt(out, std::int32_t(count == 0 ? 1 : count), 1, false);
    writeText(out, "] = {");
    // word is not called for an empty array, so it may assume that its index is below count.
    writeInt(out, count == 0 ? 0 : word(0), 1, false);
    for (nat i = 1; i < count; ++i) {
      writeText(out, ",");
      writeInt(out, word(i), 1, false);
      // Breaks the line after elements 19, 39 and so on, which makes 20 values a line.
      if (i % 20 == 19) writeText(out, "\n");
    }
    writeText(out, "};\n\n");
  } catch (const std::bad_alloc&) {
    fail("out of memory for the data arrays", 0);
  }
}

void CppWriter::writeFloatArray(std::int32_t number, nat count, const float* values) {
  using namespace kavelo;
  static const float zero = 0;
  // The empty case reads from a local zero, so values is not touched when count is 0.
  if (count == 0) {
    count = 1;
    values = &zero;
  }
  IWriteFile& out = *dataWriter;
  try {
    writeText(out, "float floatArr");
    writeInt(out, number, 1, false);
    writeText(out, "[");
    writeInt(out, std::int32_t(count), 1, false);
    writeText(out, "] = {\n ");
    // The first value stands outside the loop so that commas come only between values.
    writeExp(out, double(values[0]), 9, true);
    writeText(out, "f");
    for (nat i = 1; i < count; ++i) {
      writeText(out, ",");
      writeExp(out, double(values[i]), 9, true);
      writeText(out, "f");
      if (i % 10 == 9) writeText(out, "\n");
    }
    writeText(out, "\n};\n\n");
  } catch (const std::bad_alloc&) {
    fail("out of memory for the data arrays", 0);
  }
}

// ---- Epilogue ----

std::optional<kavelo::Failure> CppWriter::close() {
  // Builds the failure from error_, so it is meant for the case where failed_ is set; failures of
  // the file come from commit().
  auto exportFailed = [this] {
    return kavelo::Failure{kavelo::FailureKind::CannotWrite, error_, file_.target(), {}, {}};
  };
  // A repeated call writes nothing more. It reports the stored failure again or passes on what
  // commit() says.
  if (closed_) return failed_ ? std::optional(exportFailed()) : file_.commit();
  closed_ = true;
  // An open run and a waiting glEnd belong to the function's body, so they must be written before
  // its return.
  finishRun();
  // The return keeps the body from running on into the start section, which is reached only by the
  // goto in the prologue.
  emit("\treturn;\nstart:\n");
  if (intRegisterCount != 0)
    emit("\tif(intValue.size() == 0) intValue.resize(%d);\n", {intArg(std::int32_t(intRegisterCount))});
  if (floatRegisterCount != 0)
    emit("\tif(floatValue.size() == 0) floatValue.resize(%d);\n", {intArg(std::int32_t(floatRegisterCount))});
  // Without labels there is one place to begin, so no switch is written.
  if (labelCount == 0) {
    emit("\tgoto m0;\n");
  } else {
    emit("\tswitch(nextStart)\n\t{\n");
    // The bound is inclusive because m0 comes on top of the counted labels: two labels give cases
    // 0, 1 and 2. Each case has its target, as the counter rises only where a label is written.
    for (nat k = 0; k <= labelCount; ++k)
      emit("\t\tcase %d: goto m%d;\n", {intArg(std::int32_t(k)), intArg(std::int32_t(k))});
    emit("\t}\n");
  }
  emit("}\n\n");
  // The arrays go straight to the file, so the buffered statements have to be out before them.
  flushBuffer();
  writeAll(dataText.data(), dataText.size());
  // Releases the memory of the arrays, which are no longer needed once they are written.
  dataText = Suite<bit8>();
  if (failed_) {
    // The file knows nothing of failures recorded here, such as lack of memory, so it has to be
    // told to give up instead of being committed.
    file_.discard();
    return exportFailed();
  }
  return file_.commit();
}

// The destructor calls this after a successful close() too, so discard() must leave a committed
// file alone.
void CppWriter::abandon() {
  closed_ = true;
  file_.discard();
}

// ---- Every operation, from the table ----

#define KV_KIND(kind, name) OperandKind::kind
// Defines one CppWriter method for an operation, passing its index and operand kinds as template
// arguments. __VA_OPT__ drops the comma for operations without operands.
#define X(name, opcode, form, result, ...)                                                     \
  KV_RESULT_##result CppWriter::name(KV_LIST(KV_PARAM, __VA_ARGS__)) {                         \
    write<k_##name __VA_OPT__(, KV_LIST(KV_KIND, __VA_ARGS__))>(KV_LIST(KV_ARG, __VA_ARGS__)); \
    KV_WRITER_RETURN_##result                                                                  \
  }
// Has to stay below the special<K> definitions: these methods instantiate write<K>, and C++
// requires a specialisation to be declared before its first use.
KAVELO_OPERATIONS(X)
#undef X
#undef KV_KIND
