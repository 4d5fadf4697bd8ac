#include "player/vertex_batching_player.h"

#include <GL/gl.h>

namespace {

// Vertices drawn at once: a multiple of every independent primitive's size (1, 2, 3, 4), so a
// long primitive can be drawn in pieces that split no point, line, triangle or quad.
constexpr std::size_t kPieceVertices = 12 * 4096;

}  // namespace

// Every operation but the primitives, normal3f and vertex3f hands on what is held first.
#define KV_HELD_beginPoints ~, 1
#define KV_HELD_beginLines ~, 1
#define KV_HELD_beginLineStrip ~, 1
#define KV_HELD_beginLineLoop ~, 1
#define KV_HELD_beginTriangles ~, 1
#define KV_HELD_beginTriangleStrip ~, 1
#define KV_HELD_beginTriangleFan ~, 1
#define KV_HELD_beginQuads ~, 1
#define KV_HELD_beginQuadStrip ~, 1
#define KV_HELD_beginPolygon ~, 1
#define KV_HELD_end ~, 1
#define KV_HELD_normal3f ~, 1
#define KV_HELD_vertex3f ~, 1
#define KV_SECOND(a, b, ...) b
#define KV_SECOND_(...) KV_SECOND(__VA_ARGS__)
#define KV_IS_HELD(name) KV_SECOND_(KV_HELD_##name, 0, ~)
#define KV_PASS_ON_0(name, result, ...)                                           \
  KV_RESULT_##result VertexBatchingPlayer::name(KV_LIST(KV_PARAM, __VA_ARGS__)) { \
    if (holding_) release();                                                      \
    return GlPlayer::name(KV_LIST(KV_ARG, __VA_ARGS__));                          \
  }
#define KV_PASS_ON_1(name, result, ...)
#define X(name, opcode, form, result, ...) KV_CAT(KV_PASS_ON_, KV_IS_HELD(name))(name, result, __VA_ARGS__)
KAVELO_OPERATIONS(X)
#undef X

void VertexBatchingPlayer::begin(unsigned int mode, bool independent) {
  if (holding_) release();
  if (!independent || insideBegin_) {
    glBegin(mode);  // inside a primitive OpenGL refuses it, as it would have refused it anyway
    insideBegin_ = true;
    return;
  }
  holding_ = true;
  mode_ = mode;
  normals_ = Normals::Unknown;
  normalGiven_ = false;
  positions_.clear();
  vertexNormals_.clear();
}

void VertexBatchingPlayer::beginPoints() { begin(GL_POINTS, true); }
void VertexBatchingPlayer::beginLines() { begin(GL_LINES, true); }
void VertexBatchingPlayer::beginTriangles() { begin(GL_TRIANGLES, true); }
void VertexBatchingPlayer::beginQuads() { begin(GL_QUADS, true); }
void VertexBatchingPlayer::beginLineStrip() { begin(GL_LINE_STRIP, false); }
void VertexBatchingPlayer::beginLineLoop() { begin(GL_LINE_LOOP, false); }
void VertexBatchingPlayer::beginTriangleStrip() { begin(GL_TRIANGLE_STRIP, false); }
void VertexBatchingPlayer::beginTriangleFan() { begin(GL_TRIANGLE_FAN, false); }
void VertexBatchingPlayer::beginQuadStrip() { begin(GL_QUAD_STRIP, false); }
void VertexBatchingPlayer::beginPolygon() { begin(GL_POLYGON, false); }

void VertexBatchingPlayer::normal3f(float x, float y, float z) {
  if (holding_ && normals_ == Normals::None) release();  // vertices without normals came first
  if (!holding_) {
    GlPlayer::normal3f(x, y, z);
    return;
  }
  normal_[0] = x;
  normal_[1] = y;
  normal_[2] = z;
  normalGiven_ = true;
}

void VertexBatchingPlayer::vertex3f(float x, float y, float z) {
  if (!holding_) {
    GlPlayer::vertex3f(x, y, z);
    return;
  }
  // A held vertex counts in a list as one call: OpenGL keeps it, normal and all, as one vertex.
  if (!compiles()) return;
  if (normals_ == Normals::Unknown) normals_ = normalGiven_ ? Normals::PerVertex : Normals::None;
  positions_.insert(positions_.end(), {x, y, z});
  if (normals_ == Normals::PerVertex) vertexNormals_.insert(vertexNormals_.end(), normal_, normal_ + 3);
  if (positions_.size() == 3 * kPieceVertices) draw();
}

void VertexBatchingPlayer::end() {
  if (!holding_) {
    GlPlayer::end();
    insideBegin_ = false;
    return;
  }
  draw();
  holding_ = false;
  // After an array draw with normals the current normal is undefined; the calls one by one
  // leave the last normal given.
  if (normalGiven_) glNormal3fv(normal_);
}

// The held vertices as one array draw; the client state is left as it was found (all off).
void VertexBatchingPlayer::draw() {
  const GLsizei count = GLsizei(positions_.size() / 3);
  if (count > 0) {
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, positions_.data());
    if (normals_ == Normals::PerVertex) {
      glEnableClientState(GL_NORMAL_ARRAY);
      glNormalPointer(GL_FLOAT, 0, vertexNormals_.data());
    }
    glDrawArrays(mode_, 0, count);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
  }
  positions_.clear();
  vertexNormals_.clear();
}

// The held primitive as the calls it stands for; it goes on call by call.
void VertexBatchingPlayer::release() {
  if (!holding_) return;
  holding_ = false;
  glBegin(mode_);
  insideBegin_ = true;
  const std::size_t count = positions_.size() / 3;
  for (std::size_t k = 0; k < count; ++k) {
    if (normals_ == Normals::PerVertex) glNormal3fv(&vertexNormals_[3 * k]);
    glVertex3fv(&positions_[3 * k]);
  }
  if (normalGiven_) glNormal3fv(normal_);
  positions_.clear();
  vertexNormals_.clear();
}
