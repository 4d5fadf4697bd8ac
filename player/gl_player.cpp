// The drawing, state-reading and texture operations of GlPlayer: one OpenGL or GLU call each.
#include "player/gl_player.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>

#include "core/code_tables.h"
#include "core/limits.h"

namespace {

// A register index operand as an unsigned index: a negative word names a register beyond
// every file.
inline std::uint64_t reg(std::int32_t r) { return nat(r); }

// The code tables of blendFunc, stencilOp and polygonMode. A code without an entry goes to
// OpenGL unchanged, which rejects or accepts it as any raw constant.
#define KV_GL_CASE(code, token) \
  case code: return token;
constexpr GLenum blendFactor(std::int32_t code) {
  switch (code) {
    KAVELO_BLEND_FACTORS(KV_GL_CASE)
    default: return GLenum(code);
  }
}
constexpr GLenum stencilAction(std::int32_t code) {
  switch (code) {
    KAVELO_STENCIL_ACTIONS(KV_GL_CASE)
    default: return GLenum(code);
  }
}
constexpr GLenum polygonFace(std::int32_t code) {
  switch (code) {
    KAVELO_FACES(KV_GL_CASE)
    default: return GLenum(code);
  }
}
constexpr GLenum polygonModeOf(std::int32_t code) {
  switch (code) {
    KAVELO_POLYGON_MODES(KV_GL_CASE)
    default: return GLenum(code);
  }
}
#undef KV_GL_CASE

inline GLenum light(std::int32_t n) { return GLenum(GL_LIGHT0 + nat(n)); }

// What a quadric of slices × rings compiles into a list: GLU holds the slices (and a sphere's
// stacks) below 240 and draws each cell with two vertices, each with its normal and texture
// coordinate.
std::uint64_t quadricBytes(std::int32_t slices, std::int32_t rings) {
  constexpr std::uint64_t kMaxSlices = 239;
  const std::uint64_t s = slices <= 0 ? 0 : std::min<std::uint64_t>(nat(slices), kMaxSlices) + 1;
  const std::uint64_t r = rings <= 0 ? 0 : nat(rings);
  return GlPlayer::kListCallBytes * (1 + s * r * 2 * 3);
}

}  // namespace

GlPlayer::GlPlayer(PlaybackClock& clock) : quadric_(gluNewQuadric()), clock_(clock) {}
GlPlayer::GlPlayer(PlaybackClock& clock, NoQuadric) : clock_(clock) {}

GlPlayer::~GlPlayer() {
  if (quadric_) gluDeleteQuadric(quadric_);
}

template <nat N>
const float* GlPlayer::floats(std::uint64_t first, float (&local)[N]) {
  if (const float* p = floatValue_.existingSpan(first, N)) return p;
  for (nat k = 0; k < N; ++k) local[k] = f(first + k);
  return local;
}

// Clearing and capabilities
void GlPlayer::clearColor(float red, float green, float blue, float alpha) {
  if (compiles()) glClearColor(red, green, blue, alpha);
}
void GlPlayer::clearColorBuffer() {
  if (compiles()) glClear(GL_COLOR_BUFFER_BIT);
}
void GlPlayer::clearDepthBuffer() {
  if (compiles()) glClear(GL_DEPTH_BUFFER_BIT);
}
void GlPlayer::clearStencilBuffer() {
  if (compiles()) glClear(GL_STENCIL_BUFFER_BIT);
}

void GlPlayer::enableBlend() {
  if (compiles()) glEnable(GL_BLEND);
}
void GlPlayer::enableColorMaterial() {
  if (compiles()) glEnable(GL_COLOR_MATERIAL);
}
void GlPlayer::enableCullFace() {
  if (compiles()) glEnable(GL_CULL_FACE);
}
void GlPlayer::enableDepthTest() {
  if (compiles()) glEnable(GL_DEPTH_TEST);
}
void GlPlayer::enableLight(std::int32_t n) {
  if (compiles()) glEnable(light(n));
}
void GlPlayer::enableLighting() {
  if (compiles()) glEnable(GL_LIGHTING);
}
void GlPlayer::enableLineStipple() {
  if (compiles()) glEnable(GL_LINE_STIPPLE);
}
void GlPlayer::enableNormalize() {
  if (compiles()) glEnable(GL_NORMALIZE);
}
void GlPlayer::enablePolygonStipple() {
  if (compiles()) glEnable(GL_POLYGON_STIPPLE);
}
void GlPlayer::enableStencilTest() {
  if (compiles()) glEnable(GL_STENCIL_TEST);
}
void GlPlayer::enableTexture2D() {
  if (compiles()) glEnable(GL_TEXTURE_2D);
}
void GlPlayer::enableTextureGenS() {
  if (compiles()) glEnable(GL_TEXTURE_GEN_S);
}
void GlPlayer::enableTextureGenT() {
  if (compiles()) glEnable(GL_TEXTURE_GEN_T);
}
void GlPlayer::disableBlend() {
  if (compiles()) glDisable(GL_BLEND);
}
void GlPlayer::disableColorMaterial() {
  if (compiles()) glDisable(GL_COLOR_MATERIAL);
}
void GlPlayer::disableCullFace() {
  if (compiles()) glDisable(GL_CULL_FACE);
}
void GlPlayer::disableDepthTest() {
  if (compiles()) glDisable(GL_DEPTH_TEST);
}
void GlPlayer::disableLight(std::int32_t n) {
  if (compiles()) glDisable(light(n));
}
void GlPlayer::disableLighting() {
  if (compiles()) glDisable(GL_LIGHTING);
}
void GlPlayer::disableLineStipple() {
  if (compiles()) glDisable(GL_LINE_STIPPLE);
}
void GlPlayer::disableNormalize() {
  if (compiles()) glDisable(GL_NORMALIZE);
}
void GlPlayer::disablePolygonStipple() {
  if (compiles()) glDisable(GL_POLYGON_STIPPLE);
}
void GlPlayer::disableStencilTest() {
  if (compiles()) glDisable(GL_STENCIL_TEST);
}
void GlPlayer::disableTexture2D() {
  if (compiles()) glDisable(GL_TEXTURE_2D);
}
void GlPlayer::disableTextureGenS() {
  if (compiles()) glDisable(GL_TEXTURE_GEN_S);
}
void GlPlayer::disableTextureGenT() {
  if (compiles()) glDisable(GL_TEXTURE_GEN_T);
}

// Blending, depth and stencil
void GlPlayer::blendFunc(std::int32_t source, std::int32_t destination) {
  if (!compiles()) return;
  glBlendFunc(blendFactor(source), blendFactor(destination));
}
void GlPlayer::depthFuncNever() {
  if (compiles()) glDepthFunc(GL_NEVER);
}
void GlPlayer::depthFuncLess() {
  if (compiles()) glDepthFunc(GL_LESS);
}
void GlPlayer::depthFuncLequal() {
  if (compiles()) glDepthFunc(GL_LEQUAL);
}
void GlPlayer::depthFuncEqual() {
  if (compiles()) glDepthFunc(GL_EQUAL);
}
void GlPlayer::depthFuncGreater() {
  if (compiles()) glDepthFunc(GL_GREATER);
}
void GlPlayer::depthFuncNotequal() {
  if (compiles()) glDepthFunc(GL_NOTEQUAL);
}
void GlPlayer::depthFuncGequal() {
  if (compiles()) glDepthFunc(GL_GEQUAL);
}
void GlPlayer::depthFuncAlways() {
  if (compiles()) glDepthFunc(GL_ALWAYS);
}
void GlPlayer::stencilFuncNever(std::int32_t r, std::int32_t m) {
  if (compiles()) glStencilFunc(GL_NEVER, r, GLuint(m));
}
void GlPlayer::stencilFuncLess(std::int32_t r, std::int32_t m) {
  if (compiles()) glStencilFunc(GL_LESS, r, GLuint(m));
}
void GlPlayer::stencilFuncLequal(std::int32_t r, std::int32_t m) {
  if (compiles()) glStencilFunc(GL_LEQUAL, r, GLuint(m));
}
void GlPlayer::stencilFuncEqual(std::int32_t r, std::int32_t m) {
  if (compiles()) glStencilFunc(GL_EQUAL, r, GLuint(m));
}
void GlPlayer::stencilFuncGreater(std::int32_t r, std::int32_t m) {
  if (compiles()) glStencilFunc(GL_GREATER, r, GLuint(m));
}
void GlPlayer::stencilFuncNotequal(std::int32_t r, std::int32_t m) {
  if (compiles()) glStencilFunc(GL_NOTEQUAL, r, GLuint(m));
}
void GlPlayer::stencilFuncGequal(std::int32_t r, std::int32_t m) {
  if (compiles()) glStencilFunc(GL_GEQUAL, r, GLuint(m));
}
void GlPlayer::stencilFuncAlways(std::int32_t r, std::int32_t m) {
  if (compiles()) glStencilFunc(GL_ALWAYS, r, GLuint(m));
}
void GlPlayer::stencilOp(std::int32_t fail, std::int32_t depthFail, std::int32_t depthPass) {
  if (!compiles()) return;
  glStencilOp(stencilAction(fail), stencilAction(depthFail), stencilAction(depthPass));
}

// Primitives and face culling
void GlPlayer::beginPoints() {
  if (compiles()) glBegin(GL_POINTS);
}
void GlPlayer::beginLines() {
  if (compiles()) glBegin(GL_LINES);
}
void GlPlayer::beginLineStrip() {
  if (compiles()) glBegin(GL_LINE_STRIP);
}
void GlPlayer::beginLineLoop() {
  if (compiles()) glBegin(GL_LINE_LOOP);
}
void GlPlayer::beginTriangles() {
  if (compiles()) glBegin(GL_TRIANGLES);
}
void GlPlayer::beginTriangleStrip() {
  if (compiles()) glBegin(GL_TRIANGLE_STRIP);
}
void GlPlayer::beginTriangleFan() {
  if (compiles()) glBegin(GL_TRIANGLE_FAN);
}
void GlPlayer::beginQuads() {
  if (compiles()) glBegin(GL_QUADS);
}
void GlPlayer::beginQuadStrip() {
  if (compiles()) glBegin(GL_QUAD_STRIP);
}
void GlPlayer::beginPolygon() {
  if (compiles()) glBegin(GL_POLYGON);
}
void GlPlayer::end() {
  if (compiles()) glEnd();
}
void GlPlayer::cullFaceBack() {
  if (compiles()) glCullFace(GL_BACK);
}
void GlPlayer::cullFaceFront() {
  if (compiles()) glCullFace(GL_FRONT);
}
void GlPlayer::cullFaceFrontAndBack() {
  if (compiles()) glCullFace(GL_FRONT_AND_BACK);
}

// Lights and stipples
void GlPlayer::lightAmbient(std::int32_t n, float red, float green, float blue, float alpha) {
  if (!compiles()) return;
  const GLfloat v[4] = {red, green, blue, alpha};
  glLightfv(light(n), GL_AMBIENT, v);
}
void GlPlayer::lightDiffuse(std::int32_t n, float red, float green, float blue, float alpha) {
  if (!compiles()) return;
  const GLfloat v[4] = {red, green, blue, alpha};
  glLightfv(light(n), GL_DIFFUSE, v);
}
void GlPlayer::lightSpecular(std::int32_t n, float red, float green, float blue, float alpha) {
  if (!compiles()) return;
  const GLfloat v[4] = {red, green, blue, alpha};
  glLightfv(light(n), GL_SPECULAR, v);
}
void GlPlayer::lightPosition(std::int32_t n, float x, float y, float z, float w) {
  if (!compiles()) return;
  const GLfloat v[4] = {x, y, z, w};
  glLightfv(light(n), GL_POSITION, v);
}
void GlPlayer::lightPositionReg(std::int32_t n, std::int32_t first) {
  if (!compiles()) return;
  float local[4];
  glLightfv(light(n), GL_POSITION, floats(reg(first), local));
}
void GlPlayer::lightQuadraticAttenuation(std::int32_t n, float value) {
  if (!compiles()) return;
  glLightf(light(n), GL_QUADRATIC_ATTENUATION, value);
}
void GlPlayer::lineStipple(std::int32_t factor, std::int32_t pattern) {
  if (compiles()) glLineStipple(factor, GLushort(pattern));
}
void GlPlayer::polygonStipple(const bit8* mask) {
  if (compiles()) glPolygonStipple(mask);
}

// Materials and polygon mode
#define KV_MATERIAL(name, face, what)                                    \
  void GlPlayer::name(float red, float green, float blue, float alpha) { \
    if (!compiles()) return;                                             \
    const GLfloat v[4] = {red, green, blue, alpha};                      \
    glMaterialfv(face, what, v);                                         \
  }
KV_MATERIAL(materialBackAmbient, GL_BACK, GL_AMBIENT)
KV_MATERIAL(materialBackDiffuse, GL_BACK, GL_DIFFUSE)
KV_MATERIAL(materialBackEmission, GL_BACK, GL_EMISSION)
KV_MATERIAL(materialBackSpecular, GL_BACK, GL_SPECULAR)
KV_MATERIAL(materialFrontAmbient, GL_FRONT, GL_AMBIENT)
KV_MATERIAL(materialFrontDiffuse, GL_FRONT, GL_DIFFUSE)
KV_MATERIAL(materialFrontEmission, GL_FRONT, GL_EMISSION)
KV_MATERIAL(materialFrontSpecular, GL_FRONT, GL_SPECULAR)
#undef KV_MATERIAL
void GlPlayer::materialBackShininess(float shininess) {
  if (compiles()) glMaterialf(GL_BACK, GL_SHININESS, shininess);
}
void GlPlayer::materialFrontShininess(float shininess) {
  if (compiles()) glMaterialf(GL_FRONT, GL_SHININESS, shininess);
}
void GlPlayer::polygonMode(std::int32_t face, std::int32_t mode) {
  if (!compiles()) return;
  glPolygonMode(polygonFace(face), polygonModeOf(mode));
}

// Colour, normal and vertex
void GlPlayer::color4f(float red, float green, float blue, float alpha) {
  if (compiles()) glColor4f(red, green, blue, alpha);
}
void GlPlayer::color3f(float red, float green, float blue) {
  if (compiles()) glColor3f(red, green, blue);
}
void GlPlayer::color3fReg(std::int32_t first) {
  if (!compiles()) return;
  float local[3];
  glColor3fv(floats(reg(first), local));
}
void GlPlayer::color4fReg(std::int32_t first) {
  if (!compiles()) return;
  float local[4];
  glColor4fv(floats(reg(first), local));
}
void GlPlayer::normal3f(float x, float y, float z) {
  if (compiles()) glNormal3f(x, y, z);
}
void GlPlayer::normal3fIndirect(std::int32_t index) {
  if (!compiles()) return;
  float local[3];
  glNormal3fv(floats(indexIn(index), local));
}
void GlPlayer::vertex3f(float x, float y, float z) {
  if (compiles()) glVertex3f(x, y, z);
}
void GlPlayer::vertex2f(float x, float y) {
  if (compiles()) glVertex2f(x, y);
}
void GlPlayer::vertex2fReg(std::int32_t first) {
  if (!compiles()) return;
  float local[2];
  glVertex2fv(floats(reg(first), local));
}
void GlPlayer::vertex3fReg(std::int32_t first) {
  if (!compiles()) return;
  float local[3];
  glVertex3fv(floats(reg(first), local));
}
void GlPlayer::vertex2fIndirect(std::int32_t index) {
  if (!compiles()) return;
  float local[2];
  glVertex2fv(floats(indexIn(index), local));
}
void GlPlayer::vertex3fIndirect(std::int32_t index) {
  if (!compiles()) return;
  float local[3];
  glVertex3fv(floats(indexIn(index), local));
}

// Display lists. Lists only come from this player's own compiles, so it knows which exist and
// what they call (listGraph_). While a list may be compiling, a call is passed on only when the
// called list exists (Mesa crashes on compiled calls of missing lists, so a forward reference to a
// list defined later is left out), does not lead back to the list being compiled, and keeps the
// executions of one call of any list within kMaxListExpansion.
void GlPlayer::callListChecked(GLuint list) {
  if (listMayBeCompiling_ && (!compiles() || !listGraph_.admitCall(list))) return;
  glCallList(list);
}
void GlPlayer::callList(std::int32_t list) { callListChecked(GLuint(list)); }
void GlPlayer::callListReg(std::int32_t index) { callListChecked(GLuint(intValue_.read(reg(index)))); }
void GlPlayer::endList() {
  glEndList();
  // The list is done when OpenGL names no list being compiled any more (a query it refuses, inside
  // glBegin, leaves the -1); only then is it known to exist.
  GLint compiling = -1;
  glGetIntegerv(GL_LIST_INDEX, &compiling);
  if (compiling != 0) return;
  listMayBeCompiling_ = false;
  listGraph_.endCompile(glIsList(compilingList_));
}
void GlPlayer::newList(std::int32_t list, unsigned int mode) {
  if (list != 0 && !listMayBeCompiling_) {
    listMayBeCompiling_ = true;
    compilingList_ = GLuint(list);
    listGraph_.beginCompile(compilingList_);
  }
  glNewList(GLuint(list), mode);
}
void GlPlayer::newListCompile(std::int32_t list) { newList(list, GL_COMPILE); }
void GlPlayer::newListCompileAndExecute(std::int32_t list) { newList(list, GL_COMPILE_AND_EXECUTE); }

// Matrices; GL and GLU calls that take doubles get each float widened exactly.
void GlPlayer::frustumReg(std::int32_t first) {
  if (!compiles()) return;
  float local[6];
  const float* v = floats(reg(first), local);
  glFrustum(v[0], v[1], v[2], v[3], v[4], v[5]);
}
void GlPlayer::loadIdentity() {
  if (compiles()) glLoadIdentity();
}
void GlPlayer::lookAtReg(std::int32_t first) {
  if (!compiles()) return;
  float local[9];
  const float* v = floats(reg(first), local);
  gluLookAt(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
}
void GlPlayer::matrixModeModelview() {
  if (compiles()) glMatrixMode(GL_MODELVIEW);
}
void GlPlayer::matrixModeProjection() {
  if (compiles()) glMatrixMode(GL_PROJECTION);
}
void GlPlayer::matrixModeTexture() {
  if (compiles()) glMatrixMode(GL_TEXTURE);
}
void GlPlayer::multMatrixReg(std::int32_t first) {
  if (!compiles(kListCallBytes + 16 * sizeof(float))) return;
  float local[16];
  glMultMatrixf(floats(reg(first), local));
}
void GlPlayer::perspective(float fovy, float aspect, float near, float far) {
  if (compiles()) gluPerspective(fovy, aspect, near, far);
}
void GlPlayer::perspectiveReg(std::int32_t first) {
  if (!compiles()) return;
  float local[4];
  const float* v = floats(reg(first), local);
  gluPerspective(v[0], v[1], v[2], v[3]);
}
void GlPlayer::popMatrix() {
  if (compiles()) glPopMatrix();
}
void GlPlayer::pushMatrix() {
  if (compiles()) glPushMatrix();
}
void GlPlayer::rotate(float angle, float x, float y, float z) {
  if (compiles()) glRotatef(angle, x, y, z);
}
void GlPlayer::rotateReg(std::int32_t first) {
  if (!compiles()) return;
  float local[4];
  const float* v = floats(reg(first), local);
  glRotatef(v[0], v[1], v[2], v[3]);
}
void GlPlayer::scale(float x, float y, float z) {
  if (compiles()) glScalef(x, y, z);
}
void GlPlayer::scaleReg(std::int32_t first) {
  if (!compiles()) return;
  float local[3];
  const float* v = floats(reg(first), local);
  glScalef(v[0], v[1], v[2]);
}
void GlPlayer::translate(float x, float y, float z) {
  if (compiles()) glTranslatef(x, y, z);
}
void GlPlayer::translateReg(std::int32_t first) {
  if (!compiles()) return;
  float local[3];
  const float* v = floats(reg(first), local);
  glTranslatef(v[0], v[1], v[2]);
}

// Textures and state queries
void GlPlayer::bindTextureReg(std::int32_t index) {
  if (!compiles()) return;
  glBindTexture(GL_TEXTURE_2D, GLuint(intValue_.read(reg(index))));
}
void GlPlayer::buildMipmaps(std::int32_t width, std::int32_t height, const bit8* pixels) {
  // GLU asks OpenGL for its version and its pixel-store state. Where OpenGL answers neither
  // (between glBegin and glEnd, also as display-list compiling sees it) GLU would crash on a null
  // version or use garbage sizes; OpenGL refuses the upload there anyway. A refused query leaves
  // the -1.
  GLint alignment = -1;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  if (alignment == -1 || !glGetString(GL_VERSION)) return;
  // Compiled into a list, the upload keeps every level, which GLU may first scale up to powers
  // of two (up to four times the pixels, a third more for the smaller levels).
  if (!compiles(kListCallBytes + std::uint64_t(width) * std::uint64_t(height) * 3 * 6)) return;
  gluBuild2DMipmaps(GL_TEXTURE_2D, 3, width, height, GL_BGR_EXT, GL_UNSIGNED_BYTE, pixels);
}
void GlPlayer::genTexturesReg(std::int32_t count, std::int32_t first) {
  // The names land in count integer registers from first, which exist first.
  if (count <= 0 || texturesGenerated_ + count > kavelo::kMaxGeneratedTextureNames) return;
  std::int32_t* names = intValue_.writableSpan(reg(first), nat(count));
  if (!names) return;
  texturesGenerated_ += count;
  glGenTextures(count, reinterpret_cast<GLuint*>(names));
}
void GlPlayer::texCoord2f(float s, float t) {
  if (compiles()) glTexCoord2f(s, t);
}
void GlPlayer::texMinFilterLinearMipmapNearest() {
  if (!compiles()) return;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
}
void GlPlayer::texWrapSRepeat() {
  if (compiles()) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
}
void GlPlayer::texWrapTRepeat() {
  if (compiles()) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
}
void GlPlayer::getModelviewMatrixReg(std::int32_t first) {
  if (float* v = floatValue_.writableSpan(reg(first), 16)) glGetFloatv(GL_MODELVIEW_MATRIX, v);
}
void GlPlayer::getProjectionMatrixReg(std::int32_t first) {
  if (float* v = floatValue_.writableSpan(reg(first), 16)) glGetFloatv(GL_PROJECTION_MATRIX, v);
}
void GlPlayer::getViewportFloatReg(std::int32_t first) {
  if (float* v = floatValue_.writableSpan(reg(first), 4)) glGetFloatv(GL_VIEWPORT, v);
}
void GlPlayer::getViewportIntReg(std::int32_t first) {
  if (std::int32_t* v = intValue_.writableSpan(reg(first), 4)) glGetIntegerv(GL_VIEWPORT, v);
}

// Quadrics; without a quadric (GLU could not make one) they do nothing.
void GlPlayer::quadricTexture(bool flag) {
  if (quadric_) gluQuadricTexture(quadric_, flag ? GL_TRUE : GL_FALSE);
}
void GlPlayer::disk(float inner, float outer, std::int32_t slices, std::int32_t loops) {
  // More rings than the cap look the same as the cap, so the count is held there.
  if (loops > kavelo::kMaxDiskLoops) loops = kavelo::kMaxDiskLoops;
  if (quadric_ && compiles(quadricBytes(slices, loops))) gluDisk(quadric_, inner, outer, slices, loops);
}
void GlPlayer::sphere(float radius, std::int32_t slices, std::int32_t stacks) {
  if (quadric_ && compiles(quadricBytes(slices, std::min(stacks, 239)))) gluSphere(quadric_, radius, slices, stacks);
}
