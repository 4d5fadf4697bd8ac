// Drawing operations on a real OpenGL context (EGL, no display): the code tables and calls as
// OpenGL state, and small scenes read back with pixel probes.
#include <GL/gl.h>
#include <GL/glu.h>

#include "player/gl_player.h"
#include "render_fixture.h"

namespace kavelo::test {
namespace {

using Op = void (GraphicInterface::*)();

// Returns the first value of a state. The buffer has room for four, so ask for no state with more,
// such as a matrix. An unknown name writes nothing and gives 0.
GLint integer(GLenum what) {
  GLint v[4] = {};
  glGetIntegerv(what, v);
  return v[0];
}

class Drawing : public RenderTest {};

// Plays a small program for each capability and then asks OpenGL itself, which works because the
// context is still current after render.
TEST_F(Drawing, CapabilitiesEnableAndDisable) {
  struct Case {
    Op enable, disable;
    GLenum capability;
  } cases[] = {
      {&GraphicInterface::enableBlend, &GraphicInterface::disableBlend, GL_BLEND},
      {&GraphicInterface::enableColorMaterial, &GraphicInterface::disableColorMaterial, GL_COLOR_MATERIAL},
      {&GraphicInterface::enableCullFace, &GraphicInterface::disableCullFace, GL_CULL_FACE},
      {&GraphicInterface::enableDepthTest, &GraphicInterface::disableDepthTest, GL_DEPTH_TEST},
      {&GraphicInterface::enableLighting, &GraphicInterface::disableLighting, GL_LIGHTING},
      {&GraphicInterface::enableLineStipple, &GraphicInterface::disableLineStipple, GL_LINE_STIPPLE},
      {&GraphicInterface::enableNormalize, &GraphicInterface::disableNormalize, GL_NORMALIZE},
      {&GraphicInterface::enablePolygonStipple, &GraphicInterface::disablePolygonStipple, GL_POLYGON_STIPPLE},
      {&GraphicInterface::enableStencilTest, &GraphicInterface::disableStencilTest, GL_STENCIL_TEST},
      {&GraphicInterface::enableTexture2D, &GraphicInterface::disableTexture2D, GL_TEXTURE_2D},
      {&GraphicInterface::enableTextureGenS, &GraphicInterface::disableTextureGenS, GL_TEXTURE_GEN_S},
      {&GraphicInterface::enableTextureGenT, &GraphicInterface::disableTextureGenT, GL_TEXTURE_GEN_T},
  };
  for (const Case& c : cases) {
    GraRecorder on;
    (on.*c.enable)();
    render(on);
    EXPECT_TRUE(glIsEnabled(c.capability)) << std::hex << c.capability;
    // Enables before disabling, so that the disable has something to undo; on its own it would
    // prove nothing about a capability that starts out off.
    GraRecorder off;
    (off.*c.enable)();
    (off.*c.disable)();
    render(off);
    EXPECT_FALSE(glIsEnabled(c.capability)) << std::hex << c.capability;
  }
  GraRecorder lights;
  // Two lights are switched on and one off again, which shows that the number picks the light: 3
  // stays on while 0 goes off.
  lights.enableLight(3);
  lights.enableLight(0);
  lights.disableLight(0);
  render(lights);
  EXPECT_TRUE(glIsEnabled(GL_LIGHT3));
  EXPECT_FALSE(glIsEnabled(GL_LIGHT0));
}

// A factor code is an index into this table, so code 4 stands for GL_SRC_ALPHA and code 5 for
// GL_ONE_MINUS_SRC_ALPHA. The order is part of the program format.
TEST_F(Drawing, BlendFactorCodes) {
  const GLenum factors[] = {GL_ZERO,
                            GL_ONE,
                            GL_DST_COLOR,
                            GL_ONE_MINUS_DST_COLOR,
                            GL_SRC_ALPHA,
                            GL_ONE_MINUS_SRC_ALPHA,
                            GL_DST_ALPHA,
                            GL_ONE_MINUS_DST_ALPHA,
                            GL_SRC_ALPHA_SATURATE};
  for (int code = 0; code < 9; ++code) {
    GraRecorder p;
    p.blendFunc(code, code == 8 ? 0 : code);  // SRC_ALPHA_SATURATE is a source factor only
    render(p);
    EXPECT_EQ(GLenum(integer(GL_BLEND_SRC)), factors[code]) << code;
    EXPECT_EQ(GLenum(integer(GL_BLEND_DST)), code == 8 ? GL_ZERO : factors[code]) << code;
  }
  // A code without an entry goes to OpenGL as it is, which rejects the call: the defaults stay.
  GraRecorder raw;
  raw.blendFunc(9, 0);
  render(raw);
  EXPECT_EQ(GLenum(integer(GL_BLEND_SRC)), GLenum(GL_ONE));
  EXPECT_EQ(GLenum(glGetError()), GLenum(GL_NO_ERROR));  // the reader cleared the error
}

TEST_F(Drawing, StencilActionCodesAndFunctions) {
  const GLenum actions[] = {GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT};
  // Gives the three operands different codes each time, so that operands in the wrong order would
  // show. Code 5, for example, asks for GL_INVERT, GL_KEEP and GL_ZERO.
  for (int code = 0; code < 6; ++code) {
    GraRecorder p;
    p.stencilOp(code, (code + 1) % 6, (code + 2) % 6);
    render(p);
    EXPECT_EQ(GLenum(integer(GL_STENCIL_FAIL)), actions[code]);
    EXPECT_EQ(GLenum(integer(GL_STENCIL_PASS_DEPTH_FAIL)), actions[(code + 1) % 6]);
    EXPECT_EQ(GLenum(integer(GL_STENCIL_PASS_DEPTH_PASS)), actions[(code + 2) % 6]);
  }
  using StencilOp = void (GraphicInterface::*)(std::int32_t, std::int32_t);
  const std::pair<StencilOp, GLenum> functions[] = {
      {&GraphicInterface::stencilFuncNever, GL_NEVER},     {&GraphicInterface::stencilFuncLess, GL_LESS},
      {&GraphicInterface::stencilFuncLequal, GL_LEQUAL},   {&GraphicInterface::stencilFuncEqual, GL_EQUAL},
      {&GraphicInterface::stencilFuncGreater, GL_GREATER}, {&GraphicInterface::stencilFuncNotequal, GL_NOTEQUAL},
      {&GraphicInterface::stencilFuncGequal, GL_GEQUAL},   {&GraphicInterface::stencilFuncAlways, GL_ALWAYS}};
  // The reference 5 and the mask 0x0F differ from each other and from OpenGL's defaults, so
  // swapped or dropped operands are noticed.
  for (auto [op, function] : functions) {
    GraRecorder p;
    (p.*op)(5, 0x0F);
    render(p);
    EXPECT_EQ(GLenum(integer(GL_STENCIL_FUNC)), function);
    EXPECT_EQ(integer(GL_STENCIL_REF), 5);
    EXPECT_EQ(integer(GL_STENCIL_VALUE_MASK), 0x0F);
  }
  const std::pair<Op, GLenum> depth[] = {
      {&GraphicInterface::depthFuncNever, GL_NEVER},     {&GraphicInterface::depthFuncLess, GL_LESS},
      {&GraphicInterface::depthFuncLequal, GL_LEQUAL},   {&GraphicInterface::depthFuncEqual, GL_EQUAL},
      {&GraphicInterface::depthFuncGreater, GL_GREATER}, {&GraphicInterface::depthFuncNotequal, GL_NOTEQUAL},
      {&GraphicInterface::depthFuncGequal, GL_GEQUAL},   {&GraphicInterface::depthFuncAlways, GL_ALWAYS}};
  for (auto [op, function] : depth) {
    GraRecorder p;
    (p.*op)();
    render(p);
    EXPECT_EQ(GLenum(integer(GL_DEPTH_FUNC)), function);
  }
  const std::pair<Op, GLenum> cull[] = {{&GraphicInterface::cullFaceFront, GL_FRONT},
                                        {&GraphicInterface::cullFaceFrontAndBack, GL_FRONT_AND_BACK},
                                        {&GraphicInterface::cullFaceBack, GL_BACK}};
  for (auto [op, face] : cull) {
    GraRecorder p;
    (p.*op)();
    render(p);
    EXPECT_EQ(GLenum(integer(GL_CULL_FACE_MODE)), face);
  }
}

// Face codes 1, 2 and 3 are front, back and both; mode codes 0 and 1 are points and lines. A
// rejected call leaves both faces at the default, GL_FILL.
TEST_F(Drawing, PolygonModeCodes) {
  struct Case {
    std::int32_t face, mode;
    GLenum front, back;
  } cases[] = {
      {3, 1, GL_LINE, GL_LINE}, {1, 0, GL_POINT, GL_FILL},
      {2, 1, GL_FILL, GL_LINE}, {0, 1, GL_FILL, GL_FILL},  // face code 0 goes to OpenGL as 0, which rejects it
      {3, 3, GL_FILL, GL_FILL},                            // so does mode code 3
  };
  for (const Case& c : cases) {
    GraRecorder p;
    p.polygonMode(c.face, c.mode);
    render(p);
    // OpenGL returns two values for this state, front first and then back.
    GLint modes[2] = {};
    glGetIntegerv(GL_POLYGON_MODE, modes);
    EXPECT_EQ(GLenum(modes[0]), c.front) << c.face << " " << c.mode;
    EXPECT_EQ(GLenum(modes[1]), c.back) << c.face << " " << c.mode;
  }
  // Outlined, the inside of a square stays clear.
  GraRecorder p;
  clearTo(p, 0, 0, 0);
  p.polygonMode(3, 1);
  p.color3f(1, 1, 1);
  quad(p, -0.5f, -0.5f, 0.5f, 0.5f);
  Image image = render(p).image;
  EXPECT_TRUE(near(pixelAt(image, 32, 32), {0, 0, 0, 255}));
  // The top edge at y 0.5 falls exactly between two pixel rows, (1 - 0.5) * 32 = 16, so the line
  // may land on row 15 or on row 16.
  EXPECT_TRUE(near(pixelAt(image, 32, 16), {255, 255, 255, 255}) || near(pixelAt(image, 32, 15), {255, 255, 255, 255}));
}

TEST_F(Drawing, BlendingMixesSourceAndDestination) {
  GraRecorder p;
  clearTo(p, 0, 0, 1);
  p.enableBlend();
  // Codes 4 and 5 weigh the source by its alpha and the destination by the rest: half red over
  // blue gives (128, 0, 127).
  p.blendFunc(4, 5);
  p.color4f(1, 0, 0, 0.5f);
  quad(p, -1, -1, 0, 1);
  // Codes 1 and 1 add the two colours, so green over blue gives cyan.
  p.blendFunc(1, 1);
  p.color4f(0, 1, 0, 1);
  quad(p, 0, -1, 1, 1);
  Image image = render(p).image;
  EXPECT_TRUE(near(pixelAt(image, 16, 32), {128, 0, 127, 255}));
  EXPECT_TRUE(near(pixelAt(image, 48, 32), {0, 255, 255, 255}));
}

// Both orders are tried against the red quad: on the left a farther quad comes later and is
// hidden, on the right a nearer one comes later and covers it.
TEST_F(Drawing, DepthTestKeepsTheNearerSurface) {
  GraRecorder p;
  clearTo(p, 0, 0, 0);
  // Depths are compared with what the buffer holds, so it has to be cleared before the first quad
  // for that quad to pass.
  p.clearDepthBuffer();
  p.enableDepthTest();
  p.depthFuncLess();
  p.color3f(1, 0, 0);
  quad(p, -1, -1, 1, 1, 0.5f);  // nearer: the eye looks down -z
  p.color3f(0, 0, 1);
  quad(p, -1, -1, 0, 1, -0.5f);
  p.color3f(0, 1, 0);
  quad(p, 0, -1, 1, 1, 0.9f);
  Image image = render(p).image;
  EXPECT_TRUE(near(pixelAt(image, 16, 32), {255, 0, 0, 255}));
  EXPECT_TRUE(near(pixelAt(image, 48, 32), {0, 255, 0, 255}));
}

// The first quad writes the reference 1 into the stencil of the left half. The second covers the
// whole window but passes just where the stencil equals 1, so the right half stays clear.
TEST_F(Drawing, StencilMasksLaterDrawing) {
  GraRecorder p;
  clearTo(p, 0, 0, 0);
  // Without this the right half could hold a value left from before, and the comparison with 1
  // would mean nothing.
  p.clearStencilBuffer();
  p.enableStencilTest();
  p.stencilFuncAlways(1, 0xFF);
  p.stencilOp(0, 0, 2);  // keep, keep, replace
  p.color3f(1, 0, 0);
  quad(p, -1, -1, 0, 1);
  p.stencilFuncEqual(1, 0xFF);
  // Keeps the stencil as it is, so the second quad reads the mask without changing it.
  p.stencilOp(0, 0, 0);
  p.color3f(0, 1, 0);
  quad(p, -1, -1, 1, 1);
  Image image = render(p).image;
  EXPECT_TRUE(near(pixelAt(image, 16, 32), {0, 255, 0, 255}));
  EXPECT_TRUE(near(pixelAt(image, 48, 32), {0, 0, 0, 255}));
}

TEST_F(Drawing, DisplayListsCompileAndReplay) {
  // A list that is compiled and not called must draw nothing, so the window keeps its clear
  // colour.
  GraRecorder compileOnly;
  clearTo(compileOnly, 0, 0, 0);
  compileOnly.newListCompile(1);
  compileOnly.color3f(1, 0, 0);
  quad(compileOnly, -1, -1, 1, 1);
  compileOnly.endList();
  EXPECT_TRUE(near(probe(compileOnly, 32, 32), {0, 0, 0, 255}));

  GraRecorder p;
  clearTo(p, 0, 0, 0);
  // Nothing calls list 7 later, so the blue on the left has to come from executing it while it is
  // compiled.
  p.newListCompileAndExecute(7);
  p.color3f(0, 0, 1);
  quad(p, -1, -1, 0, 1);
  p.endList();
  p.newListCompile(8);
  p.color3f(0, 1, 0);
  quad(p, 0, 0, 1, 1);
  p.endList();
  // Integer register 3 holds the list number 8, so callListReg(3) calls list 8 and not list 3.
  p.setInt(3, 8);
  p.callListReg(3);
  // Moves the next call of list 8 down by one unit: its quad covers the upper right first and the
  // lower right now.
  p.translate(0, -1, 0);
  p.callList(8);
  Image image = render(p).image;
  EXPECT_TRUE(near(pixelAt(image, 16, 32), {0, 0, 255, 255}));
  EXPECT_TRUE(near(pixelAt(image, 48, 16), {0, 255, 0, 255}));
  EXPECT_TRUE(near(pixelAt(image, 48, 48), {0, 255, 0, 255}));
  EXPECT_TRUE(glIsList(7) && glIsList(8));
}

TEST_F(Drawing, ListCallsInsidePrimitivesWhileCompiling) {
  // Mesa crashes on lists that, while compiled, call a list which does not exist. The player
  // leaves those calls out; calls of existing lists, inside primitives too, stay.
  GraRecorder p;
  clearTo(p, 0, 0, 0);
  p.newListCompile(1);  // three corners of the lower left half
  p.vertex2f(-1, -1);
  p.vertex2f(0, -1);
  p.vertex2f(-1, 0);
  p.endList();
  p.newListCompile(2);
  p.color3f(0, 1, 0);
  // All three corners come from list 1, so the green triangle appears only if calls inside a
  // primitive are kept.
  p.beginTriangles();
  p.callList(1);
  p.callList(99);  // does not exist: left out
  p.setInt(0, 0);
  p.callListReg(0);  // list 0 never exists: left out
  p.end();
  p.endList();
  p.newListCompile(4);
  p.color3f(0, 0, 1);
  quad(p, 0, 0, 1, 1);
  p.endList();
  p.newListCompile(3);
  p.callList(4);
  p.callList(5);  // a forward reference: left out
  p.beginLines();
  p.endList();  // ended inside a primitive after such a call: what crashed
  p.end();
  p.newListCompileAndExecute(5);  // compiled and executed: the same
  p.beginPoints();
  p.callList(77);
  p.end();
  p.endList();
  p.callList(2);
  p.callList(3);  // the quad of list 4, then a primitive left open
  // List 3 ends with its lines still open, and this closes them. Otherwise the translation below
  // would fall between glBegin and glEnd, where OpenGL rejects it.
  p.end();
  // List 1 sets no colour of its own, so its triangle takes the current one: green when list 2
  // calls it, red here. The translation puts the red one in the lower right.
  p.color3f(1, 0, 0);  // and an executed primitive calls lists as it should
  p.translate(1, 0, 0);
  p.beginTriangles();
  p.callList(1);
  p.callList(98);
  p.end();
  Image image = render(p).image;
  EXPECT_TRUE(near(pixelAt(image, 8, 56), {0, 255, 0, 255}));
  EXPECT_TRUE(near(pixelAt(image, 48, 16), {0, 0, 255, 255}));
  EXPECT_TRUE(near(pixelAt(image, 40, 56), {255, 0, 0, 255}));
}

TEST_F(Drawing, ListsThatWouldNeverFinishAreCut) {
  GraRecorder p;
  clearTo(p, 0, 0, 0);
  // A list recompiled to call itself twice would run 2^64 times.
  p.newListCompile(5);
  p.endList();
  // List 5 exists by now, so its calls to itself are left out because they form a cycle, not
  // because the list is missing. The red quad after them stays in the list.
  p.newListCompile(5);
  p.callList(5);
  p.callList(5);
  p.color3f(1, 0, 0);
  quad(p, -1, -1, 0, 1);
  p.endList();
  // Two lists that call each other.
  p.newListCompile(1);
  p.endList();
  p.newListCompile(2);
  p.callList(1);
  p.endList();
  // List 2 already calls list 1, so the call to 2 below would close the circle and is left out,
  // while the green quad is kept.
  p.newListCompile(1);
  p.callList(2);
  p.color3f(0, 1, 0);
  quad(p, 0, 0, 1, 1);
  p.endList();
  // Each of lists 11 to 40 calls the one before twice: list 40 would run 2^30 times. Calls that
  // pass the limit are left out (the later lists end up empty); list 12 runs list 10 four times.
  p.newListCompile(10);
  p.color3f(0, 0, 1);
  quad(p, 0, -1, 1, 0);
  p.endList();
  // List 10 runs one list, list 11 runs 1 + 2 * 1 = 3, list 12 runs 7, and so on to 65535 for list
  // 25. With the cap at 65536, list 26 has room for one of its two calls and list 27 for none, so
  // calling list 40 draws nothing.
  for (int k = 11; k <= 40; ++k) {
    p.newListCompile(k);
    p.callList(k - 1);
    p.callList(k - 1);
    p.endList();
  }
  p.callList(5);
  p.callList(1);
  p.callList(40);
  // Stays well under the cap and reaches list 10 through list 11, so the blue quad on the lower
  // right comes from here.
  p.callList(12);
  Image image = render(p).image;
  EXPECT_TRUE(near(pixelAt(image, 16, 32), {255, 0, 0, 255}));
  EXPECT_TRUE(near(pixelAt(image, 48, 16), {0, 255, 0, 255}));
  EXPECT_TRUE(near(pixelAt(image, 48, 48), {0, 0, 255, 255}));
}

TEST_F(Drawing, MatricesFromOperandsAndRegisters) {
  GraRecorder p;
  clearTo(p, 0, 0, 0);
  p.color3f(1, 1, 1);
  p.pushMatrix();
  p.translate(0.5f, 0.5f, 0);
  // The scale works on the vertices before the translation does: x 1 becomes 1 * 0.25 + 0.5 =
  // 0.75, and x -1 becomes 0.25.
  p.scale(0.25f, 0.25f, 1);
  quad(p, -1, -1, 1, 1);  // covers 0.25..0.75 in x and y: the upper right
  p.popMatrix();
  // A translation by (-0.5, -0.5) from 16 registers, column-major.
  const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -0.5f, -0.5f, 0, 1};
  // Fills float registers 20 to 35. multMatrixReg takes all sixteen, with the translation in the
  // last column, registers 32 to 34.
  p.loadFloatArray(20, 16, m);
  p.pushMatrix();
  p.multMatrixReg(20);
  const float turn[4] = {90, 0, 0, 1};
  // Registers 40 to 43 hold the angle in degrees and then the axis, here 90 about z.
  p.loadFloatArray(40, 4, turn);
  p.rotateReg(40);
  p.color3f(1, 0, 0);
  quad(p, 0, 0, 0.25f, 0.25f);  // turned a quarter to the left about (-0.5, -0.5): x -0.75..-0.5
  p.popMatrix();
  Image image = render(p).image;
  EXPECT_TRUE(near(pixelAt(image, 48, 16), {255, 255, 255, 255}));
  EXPECT_TRUE(near(pixelAt(image, 16, 48), {0, 0, 0, 255}));
  EXPECT_TRUE(near(pixelAt(image, 12, 44), {255, 0, 0, 255}));  // x -0.6, y -0.4
  // This point lies at about x -0.36, where the red quad would be if the rotation had been left
  // out.
  EXPECT_TRUE(near(pixelAt(image, 20, 44), {0, 0, 0, 255}));
}

// The first read fills registers 0 to 15. The second needs 10 to 25, so the file grows to 32, and
// registers 10 to 15 are overwritten while 0 to 9 keep their values.
TEST_F(Drawing, MatrixReadsGrowTheFloatFile) {
  GraRecorder p;
  p.matrixModeProjection();
  p.loadIdentity();
  p.perspective(90, 1, 1, 3);
  p.matrixModeModelview();
  p.getModelviewMatrixReg(0);
  p.getProjectionMatrixReg(10);
  RenderResult r = render(p);
  const auto& f = r.player->floatValue();
  EXPECT_EQ(f.count(), 32u);
  EXPECT_EQ(f.read(0), 1.0f);
  EXPECT_EQ(f.read(5), 1.0f);
  EXPECT_EQ(f.read(9), 0.0f);  // kept
  // Column-major, for 90 degrees with near 1 and far 3: the scale is 1 / tan 45 = 1, element 10 is
  // (3 + 1) / (1 - 3) = -2 and element 14 is 2 * 3 * 1 / (1 - 3) = -3.
  const float expected[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -2, -1, 0, 0, -3, 0};
  for (int k = 0; k < 16; ++k) EXPECT_FLOAT_EQ(f.read(10 + k), expected[k]) << k;

  // Sixteen values from register 0 fit a file of 16 exactly, so it must not grow any further.
  GraRecorder first;
  first.getModelviewMatrixReg(0);
  EXPECT_EQ(render(first).player->floatValue().count(), 16u);

  GraRecorder frustum;
  // Left, right, bottom, top, near and far. They describe the same view as the perspective above,
  // so elements 10 and 14 come out as -2 and -3 again.
  const float planes[6] = {-1, 1, -1, 1, 1, 3};
  frustum.loadFloatArray(0, 6, planes);
  frustum.matrixModeProjection();
  frustum.loadIdentity();
  frustum.frustumReg(0);
  frustum.getProjectionMatrixReg(16);
  RenderResult fr = render(frustum);
  EXPECT_FLOAT_EQ(fr.player->floatValue().read(16 + 10), -2.0f);
  EXPECT_FLOAT_EQ(fr.player->floatValue().read(16 + 14), -3.0f);
}

TEST_F(Drawing, ViewportReadsIntoRegisters) {
  GraRecorder p;
  // Writes x, y, width and height to registers 10 to 13. That needs 14 registers, and the file
  // ends up with 16.
  p.getViewportIntReg(10);
  RenderResult r = render(p);
  const auto& ints = r.player->intValue();
  EXPECT_EQ(ints.count(), 16u);
  EXPECT_EQ(ints.read(10), 0);
  EXPECT_EQ(ints.read(11), 0);
  EXPECT_EQ(ints.read(12), kSize);
  EXPECT_EQ(ints.read(13), kSize);

  GraRecorder floats;
  // Brings the file to 16 registers first, so the read into 12 to 15 has to fit without growth. It
  // also replaces the 1 in register 15.
  floats.setFloat(15, 1);
  floats.getViewportFloatReg(12);  // needs exactly 16
  floats.setInt(0, 0);
  RenderResult a = render(floats);
  EXPECT_EQ(a.player->floatValue().count(), 16u);
  EXPECT_EQ(a.player->floatValue().read(14), float(kSize));
  GraRecorder more;
  more.setFloat(15, 1);
  more.getViewportFloatReg(16);  // needs 20
  EXPECT_EQ(render(more).player->floatValue().count(), 32u);
}

TEST_F(Drawing, IndirectVertexReadsTheRegistersItPointsAt) {
  GraRecorder p;
  clearTo(p, 0, 0, 0);
  const float v[9] = {-1, -1, 0, 1, -1, 0, -1, 1, 0};
  p.loadFloatArray(6, 9, v);
  // The integer registers hold positions in the float file: register 0 says 6, so the first vertex
  // is read from floats 6 to 8, which are (-1, -1, 0).
  p.setInt(0, 6);
  p.setInt(1, 9);
  p.setInt(2, 12);
  p.color3f(0, 1, 1);
  p.beginTriangles();
  p.vertex3fIndirect(0);
  p.vertex3fIndirect(1);
  p.vertex3fIndirect(2);
  p.end();
  Image image = render(p).image;
  EXPECT_TRUE(near(pixelAt(image, 8, 56), {0, 255, 255, 255}));
  EXPECT_TRUE(near(pixelAt(image, 56, 8), {0, 0, 0, 255}));
}

TEST_F(Drawing, RawTextureInBlueGreenRedOrderWithTightRows) {
  // 2 × 2 texels, rows of 6 bytes: red, green / blue, white (bottom row first).
  const bit8 pixels[12] = {0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255};
  GraRecorder p;
  clearTo(p, 0, 0, 0);
  // Writes one texture name to integer register 5, from where the next call binds it. The filter
  // and wrap settings follow the bind because they belong to the bound texture.
  p.genTexturesReg(1, 5);
  p.bindTextureReg(5);
  p.texMinFilterLinearMipmapNearest();
  p.texWrapSRepeat();
  p.texWrapTRepeat();
  // Each row has 2 * 3 = 6 bytes with no padding. With OpenGL's default alignment of 4 a row would
  // be taken as 8 bytes, and the second row would start two bytes late.
  p.buildMipmaps(2, 2, pixels);
  p.enableTexture2D();
  p.color3f(1, 1, 1);
  p.beginQuads();
  p.texCoord2f(0, 0);
  p.vertex2f(-1, -1);
  p.texCoord2f(1, 0);
  p.vertex2f(1, -1);
  p.texCoord2f(1, 1);
  p.vertex2f(1, 1);
  p.texCoord2f(0, 1);
  p.vertex2f(-1, 1);
  p.end();
  RenderResult r = render(p);
  EXPECT_EQ(r.player->intValue().count(), 16u);
  EXPECT_NE(r.player->intValue().read(5), 0);
  // The probes lie half a pixel off the texel centres, so linear filtering mixes in about 1/64 of
  // the neighbour on each axis. The wider tolerance of 8 allows for that.
  EXPECT_TRUE(near(pixelAt(r.image, 16, 48), {255, 0, 0, 255}, 8));
  EXPECT_TRUE(near(pixelAt(r.image, 48, 48), {0, 255, 0, 255}, 8));
  EXPECT_TRUE(near(pixelAt(r.image, 16, 16), {0, 0, 255, 255}, 8));
  EXPECT_TRUE(near(pixelAt(r.image, 48, 16), {255, 255, 255, 255}, 8));
  GLint filter = 0;
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
  EXPECT_EQ(GLenum(filter), GLenum(GL_LINEAR_MIPMAP_NEAREST));
}

TEST_F(Drawing, TextureUploadInsideAPrimitiveIsRefusedWithoutHarm) {
  // GLU's own state queries fail between glBegin and glEnd; the upload must not reach it there,
  // whether the primitive was opened directly or by a list.
  const bit8 pixels[6] = {1, 2, 3, 4, 5, 6};
  GraRecorder p;
  p.genTexturesReg(1, 0);
  p.bindTextureReg(0);
  p.beginPolygon();
  p.buildMipmaps(1, 2, pixels);
  p.end();
  p.newListCompile(1);
  p.beginTriangleStrip();
  p.endList();
  // The list opens a triangle strip and leaves it open, so the player has to know from the list's
  // content that the upload below falls inside a primitive.
  p.callList(1);
  p.buildMipmaps(2, 1, pixels);
  p.end();
  p.newListCompileAndExecute(2);  // where a material call inside the primitive made GLU crash
  p.beginTriangleFan();
  p.vertex2f(0, 0);
  p.materialFrontAmbient(0, 0, 0, 1);
  p.buildMipmaps(1, 2, pixels);
  p.vertex2f(0, 0);  // not ending on an attribute, which makes Mesa over-read at glEndList
  p.end();
  p.endList();
  p.buildMipmaps(2, 1, pixels);  // outside a primitive: uploaded
  render(p);
  GLint width = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
  // The last upload is 2 texels wide, while the one refused just before it is 1 wide. A width of 2
  // shows that uploads work again once the primitive has ended.
  EXPECT_EQ(width, 2);
}

TEST_F(Drawing, GenTexturesGrowsTheFileFirstWithinItsLimits) {
  GraRecorder p;
  // Three names go to registers 14, 15 and 16, so the file has to grow to 32 before they are
  // written.
  p.genTexturesReg(3, 14);
  // A count of zero or less makes no names and does not grow the file, although registers 100 and
  // 200 lie far beyond its end: the size stays 32.
  p.genTexturesReg(0, 100);
  p.genTexturesReg(-2, 200);
  RenderResult r = render(p);
  const auto& ints = r.player->intValue();
  EXPECT_EQ(ints.count(), 32u);
  EXPECT_NE(ints.read(14), 0);
  EXPECT_NE(ints.read(15), ints.read(14));
  EXPECT_NE(ints.read(16), 0);
  EXPECT_TRUE(glIsTexture(0) == GL_FALSE);

  GraRecorder tooMany;
  // One name above the limit refuses the request as a whole, and the register file stays empty.
  tooMany.genTexturesReg(std::int32_t(kMaxGeneratedTextureNames) + 1, 0);
  EXPECT_EQ(render(tooMany).player->intValue().count(), 0u);
}

// A player whose quadric GLU could not make.
class QuadriclessPlayer : public GlPlayer {
 public:
  // Passes the tag that makes the base class start without a quadric, so the failure of GLU can be
  // tested without provoking it.
  explicit QuadriclessPlayer(PlaybackClock& clock) : GlPlayer(clock, NoQuadric{}) {}
};

TEST_F(Drawing, QuadricsDrawAndAreSkippedWithoutAQuadric) {
  GraRecorder p;
  clearTo(p, 0, 0, 0);
  p.color3f(1, 1, 0);
  p.quadricTexture(true);
  p.sphere(0.5f, 16, 8);
  p.disk(0.7f, 0.9f, 32, 1 << 30);  // a huge ring count is held at the cap
  Image image = render(p).image;
  EXPECT_TRUE(near(pixelAt(image, 32, 32), {255, 255, 0, 255}));
  EXPECT_TRUE(near(pixelAt(image, 32, 5), {255, 255, 0, 255}));  // y 0.83, in the ring

  RenderResult result;
  // render makes its own player, so this part resets the renderer and plays by hand with the
  // player that has no quadric.
  const auto failure = renderer_->reset();
  ASSERT_FALSE(failure) << failure->text;
  PlaybackClock clock([] { return std::int64_t(0); });
  QuadriclessPlayer player(clock);
  EXPECT_FALSE(player.hasQuadric());
  // A missing quadric is no failure: the pass runs to its end, and the sphere and the disk are
  // left out.
  ASSERT_TRUE(p.playPass(player).ok());
  Image none = renderer_->readPixels();
  EXPECT_TRUE(near(pixelAt(none, 32, 32), {0, 0, 0, 255}));
}

// Draws nothing; the values are read back from OpenGL after the pass. Front and back get different
// values, so a mix-up of the faces would show.
TEST_F(Drawing, LightsAndMaterialsTakeTheirValues) {
  GraRecorder p;
  p.lightDiffuse(2, 0.1f, 0.2f, 0.3f, 0.4f);
  p.lightAmbient(2, 0.5f, 0.5f, 0.5f, 1);
  p.lightSpecular(2, 0.25f, 0, 0, 1);
  const float position[4] = {1, 2, 3, 0};
  p.loadFloatArray(8, 4, position);
  // Light 2 takes its position from float registers 8 to 11. The fourth value, 0, makes it a
  // directional light.
  p.lightPositionReg(2, 8);
  p.lightQuadraticAttenuation(2, 0.75f);
  p.materialFrontDiffuse(0.9f, 0.8f, 0.7f, 1);
  p.materialBackEmission(0.1f, 0.1f, 0.2f, 1);
  p.materialFrontShininess(32);
  p.materialBackShininess(8);
  p.lineStipple(3, 0xF0F0);
  render(p);
  GLfloat v[4];
  glGetLightfv(GL_LIGHT2, GL_DIFFUSE, v);
  EXPECT_EQ(v[2], 0.3f);
  glGetLightfv(GL_LIGHT2, GL_SPECULAR, v);
  EXPECT_EQ(v[0], 0.25f);
  glGetLightfv(GL_LIGHT2, GL_POSITION, v);  // in eye space; the model-view is the identity
  EXPECT_EQ(v[1], 2.0f);
  EXPECT_EQ(v[3], 0.0f);
  glGetLightfv(GL_LIGHT2, GL_QUADRATIC_ATTENUATION, v);
  EXPECT_EQ(v[0], 0.75f);
  glGetMaterialfv(GL_FRONT, GL_DIFFUSE, v);
  EXPECT_EQ(v[1], 0.8f);
  glGetMaterialfv(GL_BACK, GL_EMISSION, v);
  EXPECT_EQ(v[2], 0.2f);
  glGetMaterialfv(GL_FRONT, GL_SHININESS, v);
  EXPECT_EQ(v[0], 32.0f);
  glGetMaterialfv(GL_BACK, GL_SHININESS, v);
  EXPECT_EQ(v[0], 8.0f);
  EXPECT_EQ(integer(GL_LINE_STIPPLE_PATTERN), 0xF0F0);
  EXPECT_EQ(integer(GL_LINE_STIPPLE_REPEAT), 3);
}

TEST_F(Drawing, PolygonStippleMasksRows) {
  bit8 mask[128];
  // The pattern has 32 rows of 4 bytes, one bit for each pixel. All bits of a row are equal, so
  // the order of bits within a byte does not matter here.
  for (int row = 0; row < 32; ++row)
    for (int b = 0; b < 4; ++b) mask[row * 4 + b] = row % 2 ? 0xFF : 0x00;  // odd rows only
  GraRecorder p;
  clearTo(p, 0, 0, 0);
  p.polygonStipple(mask);
  p.enablePolygonStipple();
  p.color3f(1, 1, 1);
  quad(p, -1, -1, 1, 1);
  Image image = render(p).image;
  // Window row 1 (from the bottom) is drawn, row 0 is not.
  EXPECT_TRUE(near(pixelAt(image, 10, kSize - 2), {255, 255, 255, 255}));
  EXPECT_TRUE(near(pixelAt(image, 10, kSize - 1), {0, 0, 0, 255}));
}

TEST_F(Drawing, ColoursAndVerticesFromRegisters) {
  GraRecorder p;
  clearTo(p, 0, 0, 0);
  const float colour[4] = {1, 0, 1, 1};
  const float corners[8] = {-1, -1, 1, -1, 1, 1, -1, 1};
  // The colour takes float registers 0 to 3 and the corners 4 to 11, two for each vertex, hence
  // the reads at 4, 6, 8 and 10 below.
  p.loadFloatArray(0, 4, colour);
  p.loadFloatArray(4, 8, corners);
  p.color4fReg(0);
  p.beginQuads();
  p.vertex2fReg(4);
  p.vertex2fReg(6);
  p.vertex2fReg(8);
  p.vertex2fReg(10);
  p.end();
  p.color3fReg(100);  // registers that do not exist read 0: black
  // Integer register 0 now points at float register 4, which still holds the first corner, (-1,
  // -1).
  p.setInt(0, 4);
  p.beginTriangles();
  p.vertex2f(-1, -1);
  p.vertex2f(0, -1);
  p.vertex2fIndirect(0);  // (-1, -1): a degenerate triangle, nothing drawn
  p.end();
  Image image = render(p).image;
  EXPECT_TRUE(near(pixelAt(image, 32, 32), {255, 0, 255, 255}));
  // The lower left corner belongs to the degenerate triangle as well. It stays magenta, so the
  // black triangle has covered nothing.
  EXPECT_TRUE(near(pixelAt(image, 2, 62), {255, 0, 255, 255}));
}

}  // namespace
}  // namespace kavelo::test
