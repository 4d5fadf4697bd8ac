// The drawing, state-reading and texture operations of GlPlayer: one OpenGL or GLU call each.
#include "player/gl_player.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include "core/code_tables.h"
#include "core/limits.h"

namespace {

// A register index operand as an unsigned index: a negative word names a register beyond
// every file.
inline std::uint64_t reg(std::int32_t r) { return nat(r); }

// The code tables of blendFunc, stencilOp and polygonMode. A code without an entry goes to
// OpenGL unchanged, which rejects or accepts it as any raw constant.
#define KV_GL_CASE(code, token) \
  case code:                    \
    return token;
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
void GlPlayer::clearColor(float red, float green, float blue, float alpha) { glClearColor(red, green, blue, alpha); }
void GlPlayer::clearColorBuffer() { glClear(GL_COLOR_BUFFER_BIT); }
void GlPlayer::clearDepthBuffer() { glClear(GL_DEPTH_BUFFER_BIT); }
void GlPlayer::clearStencilBuffer() { glClear(GL_STENCIL_BUFFER_BIT); }

void GlPlayer::enableBlend() { glEnable(GL_BLEND); }
void GlPlayer::enableColorMaterial() { glEnable(GL_COLOR_MATERIAL); }
void GlPlayer::enableCullFace() { glEnable(GL_CULL_FACE); }
void GlPlayer::enableDepthTest() { glEnable(GL_DEPTH_TEST); }
void GlPlayer::enableLight(std::int32_t n) { glEnable(light(n)); }
void GlPlayer::enableLighting() { glEnable(GL_LIGHTING); }
void GlPlayer::enableLineStipple() { glEnable(GL_LINE_STIPPLE); }
void GlPlayer::enableNormalize() { glEnable(GL_NORMALIZE); }
void GlPlayer::enablePolygonStipple() { glEnable(GL_POLYGON_STIPPLE); }
void GlPlayer::enableStencilTest() { glEnable(GL_STENCIL_TEST); }
void GlPlayer::enableTexture2D() { glEnable(GL_TEXTURE_2D); }
void GlPlayer::enableTextureGenS() { glEnable(GL_TEXTURE_GEN_S); }
void GlPlayer::enableTextureGenT() { glEnable(GL_TEXTURE_GEN_T); }
void GlPlayer::disableBlend() { glDisable(GL_BLEND); }
void GlPlayer::disableColorMaterial() { glDisable(GL_COLOR_MATERIAL); }
void GlPlayer::disableCullFace() { glDisable(GL_CULL_FACE); }
void GlPlayer::disableDepthTest() { glDisable(GL_DEPTH_TEST); }
void GlPlayer::disableLight(std::int32_t n) { glDisable(light(n)); }
void GlPlayer::disableLighting() { glDisable(GL_LIGHTING); }
void GlPlayer::disableLineStipple() { glDisable(GL_LINE_STIPPLE); }
void GlPlayer::disableNormalize() { glDisable(GL_NORMALIZE); }
void GlPlayer::disablePolygonStipple() { glDisable(GL_POLYGON_STIPPLE); }
void GlPlayer::disableStencilTest() { glDisable(GL_STENCIL_TEST); }
void GlPlayer::disableTexture2D() { glDisable(GL_TEXTURE_2D); }
void GlPlayer::disableTextureGenS() { glDisable(GL_TEXTURE_GEN_S); }
void GlPlayer::disableTextureGenT() { glDisable(GL_TEXTURE_GEN_T); }

// Blending, depth and stencil
void GlPlayer::blendFunc(std::int32_t source, std::int32_t destination) {
  glBlendFunc(blendFactor(source), blendFactor(destination));
}
void GlPlayer::depthFuncNever() { glDepthFunc(GL_NEVER); }
void GlPlayer::depthFuncLess() { glDepthFunc(GL_LESS); }
void GlPlayer::depthFuncLequal() { glDepthFunc(GL_LEQUAL); }
void GlPlayer::depthFuncEqual() { glDepthFunc(GL_EQUAL); }
void GlPlayer::depthFuncGreater() { glDepthFunc(GL_GREATER); }
void GlPlayer::depthFuncNotequal() { glDepthFunc(GL_NOTEQUAL); }
void GlPlayer::depthFuncGequal() { glDepthFunc(GL_GEQUAL); }
void GlPlayer::depthFuncAlways() { glDepthFunc(GL_ALWAYS); }
void GlPlayer::stencilFuncNever(std::int32_t r, std::int32_t m) { glStencilFunc(GL_NEVER, r, GLuint(m)); }
void GlPlayer::stencilFuncLess(std::int32_t r, std::int32_t m) { glStencilFunc(GL_LESS, r, GLuint(m)); }
void GlPlayer::stencilFuncLequal(std::int32_t r, std::int32_t m) { glStencilFunc(GL_LEQUAL, r, GLuint(m)); }
void GlPlayer::stencilFuncEqual(std::int32_t r, std::int32_t m) { glStencilFunc(GL_EQUAL, r, GLuint(m)); }
void GlPlayer::stencilFuncGreater(std::int32_t r, std::int32_t m) { glStencilFunc(GL_GREATER, r, GLuint(m)); }
void GlPlayer::stencilFuncNotequal(std::int32_t r, std::int32_t m) { glStencilFunc(GL_NOTEQUAL, r, GLuint(m)); }
void GlPlayer::stencilFuncGequal(std::int32_t r, std::int32_t m) { glStencilFunc(GL_GEQUAL, r, GLuint(m)); }
void GlPlayer::stencilFuncAlways(std::int32_t r, std::int32_t m) { glStencilFunc(GL_ALWAYS, r, GLuint(m)); }
void GlPlayer::stencilOp(std::int32_t fail, std::int32_t depthFail, std::int32_t depthPass) {
  glStencilOp(stencilAction(fail), stencilAction(depthFail), stencilAction(depthPass));
}

// Primitives and face culling
void GlPlayer::beginPoints() { glBegin(GL_POINTS); }
void GlPlayer::beginLines() { glBegin(GL_LINES); }
void GlPlayer::beginLineStrip() { glBegin(GL_LINE_STRIP); }
void GlPlayer::beginLineLoop() { glBegin(GL_LINE_LOOP); }
void GlPlayer::beginTriangles() { glBegin(GL_TRIANGLES); }
void GlPlayer::beginTriangleStrip() { glBegin(GL_TRIANGLE_STRIP); }
void GlPlayer::beginTriangleFan() { glBegin(GL_TRIANGLE_FAN); }
void GlPlayer::beginQuads() { glBegin(GL_QUADS); }
void GlPlayer::beginQuadStrip() { glBegin(GL_QUAD_STRIP); }
void GlPlayer::beginPolygon() { glBegin(GL_POLYGON); }
void GlPlayer::end() { glEnd(); }
void GlPlayer::cullFaceBack() { glCullFace(GL_BACK); }
void GlPlayer::cullFaceFront() { glCullFace(GL_FRONT); }
void GlPlayer::cullFaceFrontAndBack() { glCullFace(GL_FRONT_AND_BACK); }

// Lights and stipples
void GlPlayer::lightAmbient(std::int32_t n, float red, float green, float blue, float alpha) {
  const GLfloat v[4] = {red, green, blue, alpha};
  glLightfv(light(n), GL_AMBIENT, v);
}
void GlPlayer::lightDiffuse(std::int32_t n, float red, float green, float blue, float alpha) {
  const GLfloat v[4] = {red, green, blue, alpha};
  glLightfv(light(n), GL_DIFFUSE, v);
}
void GlPlayer::lightSpecular(std::int32_t n, float red, float green, float blue, float alpha) {
  const GLfloat v[4] = {red, green, blue, alpha};
  glLightfv(light(n), GL_SPECULAR, v);
}
void GlPlayer::lightPosition(std::int32_t n, float x, float y, float z, float w) {
  const GLfloat v[4] = {x, y, z, w};
  glLightfv(light(n), GL_POSITION, v);
}
void GlPlayer::lightPositionReg(std::int32_t n, std::int32_t first) {
  float local[4];
  glLightfv(light(n), GL_POSITION, floats(reg(first), local));
}
void GlPlayer::lightQuadraticAttenuation(std::int32_t n, float value) {
  glLightf(light(n), GL_QUADRATIC_ATTENUATION, value);
}
void GlPlayer::lineStipple(std::int32_t factor, std::int32_t pattern) { glLineStipple(factor, GLushort(pattern)); }
void GlPlayer::polygonStipple(const bit8* mask) { glPolygonStipple(mask); }

// Materials and polygon mode
#define KV_MATERIAL(name, face, what)                                       \
  void GlPlayer::name(float red, float green, float blue, float alpha) {    \
    const GLfloat v[4] = {red, green, blue, alpha};                         \
    glMaterialfv(face, what, v);                                            \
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
void GlPlayer::materialBackShininess(float shininess) { glMaterialf(GL_BACK, GL_SHININESS, shininess); }
void GlPlayer::materialFrontShininess(float shininess) { glMaterialf(GL_FRONT, GL_SHININESS, shininess); }
void GlPlayer::polygonMode(std::int32_t face, std::int32_t mode) {
  glPolygonMode(polygonFace(face), polygonModeOf(mode));
}

// Colour, normal and vertex
void GlPlayer::color4f(float red, float green, float blue, float alpha) { glColor4f(red, green, blue, alpha); }
void GlPlayer::color3f(float red, float green, float blue) { glColor3f(red, green, blue); }
void GlPlayer::color3fReg(std::int32_t first) {
  float local[3];
  glColor3fv(floats(reg(first), local));
}
void GlPlayer::color4fReg(std::int32_t first) {
  float local[4];
  glColor4fv(floats(reg(first), local));
}
void GlPlayer::normal3f(float x, float y, float z) { glNormal3f(x, y, z); }
void GlPlayer::normal3fIndirect(std::int32_t index) {
  float local[3];
  glNormal3fv(floats(indexIn(index), local));
}
void GlPlayer::vertex3f(float x, float y, float z) { glVertex3f(x, y, z); }
void GlPlayer::vertex2f(float x, float y) { glVertex2f(x, y); }
void GlPlayer::vertex2fReg(std::int32_t first) {
  float local[2];
  glVertex2fv(floats(reg(first), local));
}
void GlPlayer::vertex3fReg(std::int32_t first) {
  float local[3];
  glVertex3fv(floats(reg(first), local));
}
void GlPlayer::vertex2fIndirect(std::int32_t index) {
  float local[2];
  glVertex2fv(floats(indexIn(index), local));
}
void GlPlayer::vertex3fIndirect(std::int32_t index) {
  float local[3];
  glVertex3fv(floats(indexIn(index), local));
}

// Display lists. Lists only come from this player's own compiles, so it knows which exist and
// what they call. While a list may be compiling, a call is passed on only when the called list
// exists (Mesa crashes on compiled calls of missing lists, so a forward reference to a list
// defined later is left out), does not lead back to the list being compiled, and keeps the
// executions of one call of it within kMaxListExpansion.
void GlPlayer::callListChecked(GLuint list) {
  if (listMayBeCompiling_) {
    const auto called = lists_.find(list);
    if (called == lists_.end() || list == compilingList_ || listReaches(list, compilingList_)) return;
    const std::uint64_t executions = compilingExecutions_ + called->second.executions;
    if (executions > kavelo::kMaxListExpansion) return;
    compilingExecutions_ = executions;
    compilingCalls_.insert(list);
  }
  glCallList(list);
}
bool GlPlayer::listReaches(GLuint from, GLuint target) const {
  std::vector<GLuint> pending{from};
  std::unordered_set<GLuint> seen{from};
  while (!pending.empty()) {
    const auto info = lists_.find(pending.back());
    pending.pop_back();
    if (info == lists_.end()) continue;
    for (GLuint next : info->second.calls) {
      if (next == target) return true;
      if (seen.insert(next).second) pending.push_back(next);
    }
  }
  return false;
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
  if (!glIsList(compilingList_)) return;
  ListInfo& info = lists_[compilingList_];
  info.calls.assign(compilingCalls_.begin(), compilingCalls_.end());
  info.executions = compilingExecutions_;
}
void GlPlayer::newList(std::int32_t list, unsigned int mode) {
  if (list != 0 && !listMayBeCompiling_) {
    listMayBeCompiling_ = true;
    compilingList_ = GLuint(list);
    compilingCalls_.clear();
    compilingExecutions_ = 1;
  }
  glNewList(GLuint(list), mode);
}
void GlPlayer::newListCompile(std::int32_t list) { newList(list, GL_COMPILE); }
void GlPlayer::newListCompileAndExecute(std::int32_t list) { newList(list, GL_COMPILE_AND_EXECUTE); }

// Matrices; GL and GLU calls that take doubles get each float widened exactly.
void GlPlayer::frustumReg(std::int32_t first) {
  float local[6];
  const float* v = floats(reg(first), local);
  glFrustum(v[0], v[1], v[2], v[3], v[4], v[5]);
}
void GlPlayer::loadIdentity() { glLoadIdentity(); }
void GlPlayer::lookAtReg(std::int32_t first) {
  float local[9];
  const float* v = floats(reg(first), local);
  gluLookAt(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
}
void GlPlayer::matrixModeModelview() { glMatrixMode(GL_MODELVIEW); }
void GlPlayer::matrixModeProjection() { glMatrixMode(GL_PROJECTION); }
void GlPlayer::matrixModeTexture() { glMatrixMode(GL_TEXTURE); }
void GlPlayer::multMatrixReg(std::int32_t first) {
  float local[16];
  glMultMatrixf(floats(reg(first), local));
}
void GlPlayer::perspective(float fovy, float aspect, float near, float far) { gluPerspective(fovy, aspect, near, far); }
void GlPlayer::perspectiveReg(std::int32_t first) {
  float local[4];
  const float* v = floats(reg(first), local);
  gluPerspective(v[0], v[1], v[2], v[3]);
}
void GlPlayer::popMatrix() { glPopMatrix(); }
void GlPlayer::pushMatrix() { glPushMatrix(); }
void GlPlayer::rotate(float angle, float x, float y, float z) { glRotatef(angle, x, y, z); }
void GlPlayer::rotateReg(std::int32_t first) {
  float local[4];
  const float* v = floats(reg(first), local);
  glRotatef(v[0], v[1], v[2], v[3]);
}
void GlPlayer::scale(float x, float y, float z) { glScalef(x, y, z); }
void GlPlayer::scaleReg(std::int32_t first) {
  float local[3];
  const float* v = floats(reg(first), local);
  glScalef(v[0], v[1], v[2]);
}
void GlPlayer::translate(float x, float y, float z) { glTranslatef(x, y, z); }
void GlPlayer::translateReg(std::int32_t first) {
  float local[3];
  const float* v = floats(reg(first), local);
  glTranslatef(v[0], v[1], v[2]);
}

// Textures and state queries
void GlPlayer::bindTextureReg(std::int32_t index) {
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
void GlPlayer::texCoord2f(float s, float t) { glTexCoord2f(s, t); }
void GlPlayer::texMinFilterLinearMipmapNearest() {
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
}
void GlPlayer::texWrapSRepeat() { glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT); }
void GlPlayer::texWrapTRepeat() { glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT); }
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
  if (quadric_) gluDisk(quadric_, inner, outer, slices, loops);
}
void GlPlayer::sphere(float radius, std::int32_t slices, std::int32_t stacks) {
  if (quadric_) gluSphere(quadric_, radius, slices, stacks);
}
