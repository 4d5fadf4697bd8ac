// No-op OpenGL 1.1 and GLU functions, exactly those the player calls, so the fuzzer plays
// programs without a driver. Each stub touches every byte the real call would read or write,
// so AddressSanitizer sees a buffer that the player passes too short.
#include <GL/gl.h>
#include <GL/glu.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "core/limits.h"
#include "player/gl_player.h"

namespace {

volatile unsigned char sink;

void readBytes(const void* p, std::size_t n) {
  const unsigned char* b = static_cast<const unsigned char*>(p);
  unsigned char s = 0;
  for (std::size_t i = 0; i < n; ++i) s ^= b[i];
  sink = s;
}
template <class T>
void readValues(const T* p, std::size_t n) {
  readBytes(p, n * sizeof(T));
}

// Values a state query writes for pname.
std::size_t queryCount(GLenum pname) {
  switch (pname) {
    case GL_MODELVIEW_MATRIX:
    case GL_PROJECTION_MATRIX:
    case GL_TEXTURE_MATRIX: return 16;
    case GL_VIEWPORT:
    case GL_COLOR_CLEAR_VALUE:
    case GL_CURRENT_COLOR:
    case GL_SCISSOR_BOX: return 4;
    default: return 1;
  }
}

// Values glLightfv and glMaterialfv read for pname.
std::size_t parameterCount(GLenum pname) {
  switch (pname) {
    case GL_SPOT_DIRECTION:
    case GL_COLOR_INDEXES: return 3;
    case GL_SPOT_EXPONENT:
    case GL_SPOT_CUTOFF:
    case GL_CONSTANT_ATTENUATION:
    case GL_LINEAR_ATTENUATION:
    case GL_QUADRATIC_ATTENUATION:
    case GL_SHININESS: return 1;
    default: return 4;
  }
}

// Bytes per pixel of an upload in format with type GL_UNSIGNED_BYTE.
std::size_t pixelBytes(GLenum format) {
  switch (format) {
    case GL_RGB:
    case GL_BGR_EXT: return 3;
    case GL_RGBA:
    case GL_BGRA_EXT: return 4;
    case GL_LUMINANCE_ALPHA: return 2;
    default: return 1;
  }
}

int quadricObject;
GLuint nextTexture = 1;

// Display lists as Mesa keeps them, as far as calls and vertices go: what each list calls, how
// many vertices it holds, which list is being compiled and how. Mesa crashes on a compiled call of
// a list that does not exist, and one call that expands to more than the player's cap of list
// executions, or to more vertices than the work one list call may run (each vertex counts as one
// compiled call), counts as a hang: both trap.
struct Lists {
  std::unordered_map<GLuint, std::vector<GLuint>> made;
  std::unordered_map<GLuint, std::uint64_t> vertices;
  GLuint compiling = 0;
  GLenum mode = 0;
  std::vector<GLuint> calls;
  std::uint64_t compilingVertices = 0;
} lists;

constexpr int kMaxNesting = 64;  // Mesa's nesting limit for executed calls
constexpr std::uint64_t kMaxExecutions = kavelo::kMaxListExpansion;
}  // namespace

// The bytes of the program being played, set by the fuzzer as it sets the player's: one list call
// may run more with a larger program.
std::uint64_t stubProgramBytes = 0;

namespace {

std::uint64_t maxCallVertices() {
  return kavelo::listCap(kavelo::kMaxListCallBytes, stubProgramBytes) / GlPlayer::kListCallBytes;
}

struct Expansion {
  std::uint64_t executions = 0, vertices = 0;
};

void execute(GLuint list, int depth, Expansion& e) {
  const auto found = lists.made.find(list);
  if (found == lists.made.end() || depth > kMaxNesting) return;
  if (++e.executions > kMaxExecutions) __builtin_trap();
  e.vertices += lists.vertices[list];
  if (e.vertices > maxCallVertices()) __builtin_trap();
  for (GLuint next : found->second) execute(next, depth + 1, e);
}

void vertex() {
  if (lists.compiling) ++lists.compilingVertices;
}

// The client arrays (positions and normals, three floats each, tightly packed) that glDrawArrays
// reads: a list being compiled copies them, so each drawn vertex counts in it as one call.
struct Arrays {
  bool positionsOn = false, normalsOn = false;
  const GLfloat *positions = nullptr, *normals = nullptr;
} arrays;

bool* clientState(GLenum array) {
  switch (array) {
    case GL_VERTEX_ARRAY: return &arrays.positionsOn;
    case GL_NORMAL_ARRAY: return &arrays.normalsOn;
    default: return nullptr;
  }
}

}  // namespace

extern "C" {

void glBegin(GLenum) {}
void glEnd() {}
void glBindTexture(GLenum, GLuint) {}
void glBlendFunc(GLenum, GLenum) {}
void glCallList(GLuint list) {
  if (lists.compiling) {
    if (!lists.made.count(list)) __builtin_trap();
    lists.calls.push_back(list);
    if (lists.mode == GL_COMPILE) return;
  }
  Expansion e;
  execute(list, 1, e);
}
void glClear(GLbitfield) {}
void glClearColor(GLclampf, GLclampf, GLclampf, GLclampf) {}
void glColor3f(GLfloat, GLfloat, GLfloat) {}
void glColor3fv(const GLfloat* v) { readValues(v, 3); }
void glColor4f(GLfloat, GLfloat, GLfloat, GLfloat) {}
void glColor4fv(const GLfloat* v) { readValues(v, 4); }
void glCullFace(GLenum) {}
void glDepthFunc(GLenum) {}
void glDisableClientState(GLenum array) {
  if (bool* on = clientState(array)) *on = false;
}
void glDrawArrays(GLenum, GLint first, GLsizei count) {
  if (first < 0 || count < 0) return;
  const std::size_t floats = 3 * (std::size_t(first) + std::size_t(count));
  if (arrays.positionsOn) readValues(arrays.positions, floats);
  if (arrays.normalsOn) readValues(arrays.normals, floats);
  if (lists.compiling && arrays.positionsOn) lists.compilingVertices += std::uint64_t(count);
}
void glEnableClientState(GLenum array) {
  if (bool* on = clientState(array)) *on = true;
}
void glDisable(GLenum) {}
void glEnable(GLenum) {}
void glNewList(GLuint list, GLenum mode) {
  if (list == 0 || lists.compiling || (mode != GL_COMPILE && mode != GL_COMPILE_AND_EXECUTE)) return;
  lists.compiling = list;
  lists.mode = mode;
  lists.calls.clear();
  lists.compilingVertices = 0;
}
void glEndList() {
  if (!lists.compiling) return;
  lists.made[lists.compiling] = lists.calls;
  lists.vertices[lists.compiling] = lists.compilingVertices;
  lists.compiling = 0;
}
GLboolean glIsList(GLuint list) { return lists.made.count(list) ? GL_TRUE : GL_FALSE; }
void glFrustum(GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble) {}
void glGenTextures(GLsizei n, GLuint* names) {
  for (GLsizei i = 0; i < n; ++i) names[i] = nextTexture++;
}
void glGetFloatv(GLenum pname, GLfloat* v) { std::memset(v, 0, queryCount(pname) * sizeof(GLfloat)); }
void glGetIntegerv(GLenum pname, GLint* v) {
  std::memset(v, 0, queryCount(pname) * sizeof(GLint));
  if (pname == GL_LIST_INDEX) *v = GLint(lists.compiling);
}
const GLubyte* glGetString(GLenum) { return reinterpret_cast<const GLubyte*>("1.1 stub"); }
void glLightf(GLenum, GLenum, GLfloat) {}
void glLightfv(GLenum, GLenum pname, const GLfloat* v) { readValues(v, parameterCount(pname)); }
void glLineStipple(GLint, GLushort) {}
void glLoadIdentity() {}
void glMaterialf(GLenum, GLenum, GLfloat) {}
void glMaterialfv(GLenum, GLenum pname, const GLfloat* v) { readValues(v, parameterCount(pname)); }
void glMatrixMode(GLenum) {}
void glMultMatrixf(const GLfloat* m) { readValues(m, 16); }
void glNormal3f(GLfloat, GLfloat, GLfloat) {}
void glOrtho(GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble) {}
void glPixelStorei(GLenum, GLint) {}
void glNormal3fv(const GLfloat* v) { readValues(v, 3); }
void glNormalPointer(GLenum type, GLsizei stride, const void* pointer) {
  // The player hands tightly packed floats only.
  if (type != GL_FLOAT || stride != 0) __builtin_trap();
  arrays.normals = static_cast<const GLfloat*>(pointer);
}
void glPolygonMode(GLenum, GLenum) {}
void glPolygonStipple(const GLubyte* mask) { readBytes(mask, 128); }
void glPopMatrix() {}
void glPushMatrix() {}
void glRotatef(GLfloat, GLfloat, GLfloat, GLfloat) {}
void glScalef(GLfloat, GLfloat, GLfloat) {}
void glStencilFunc(GLenum, GLint, GLuint) {}
void glStencilOp(GLenum, GLenum, GLenum) {}
void glTexCoord2f(GLfloat, GLfloat) {}
void glTexParameteri(GLenum, GLenum, GLint) {}
void glTranslatef(GLfloat, GLfloat, GLfloat) {}
void glVertex2f(GLfloat, GLfloat) { vertex(); }
void glVertex2fv(const GLfloat* v) {
  readValues(v, 2);
  vertex();
}
void glVertex3f(GLfloat, GLfloat, GLfloat) { vertex(); }
void glVertex3fv(const GLfloat* v) {
  readValues(v, 3);
  vertex();
}
void glVertexPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) {
  if (size != 3 || type != GL_FLOAT || stride != 0) __builtin_trap();
  arrays.positions = static_cast<const GLfloat*>(pointer);
}
void glViewport(GLint, GLint, GLsizei, GLsizei) {}

GLint gluBuild2DMipmaps(GLenum, GLint, GLsizei width, GLsizei height, GLenum format, GLenum, const void* data) {
  // Rows tightly packed: every context that plays programs sets the unpack alignment to 1.
  if (width <= 0 || height <= 0) return GLU_INVALID_VALUE;
  readBytes(data, std::size_t(width) * std::size_t(height) * pixelBytes(format));
  return 0;
}
// Each player makes its quadric first: it stands for a fresh context, without lists.
GLUquadric* gluNewQuadric() {
  lists = Lists{};
  arrays = Arrays{};
  return reinterpret_cast<GLUquadric*>(&quadricObject);
}
void gluDeleteQuadric(GLUquadric*) {}
void gluQuadricTexture(GLUquadric*, GLboolean) {}
void gluDisk(GLUquadric*, GLdouble, GLdouble, GLint, GLint) {}
void gluSphere(GLUquadric*, GLdouble, GLint, GLint) {}
void gluLookAt(GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble) {}
void gluPerspective(GLdouble, GLdouble, GLdouble, GLdouble) {}

}  // extern "C"
