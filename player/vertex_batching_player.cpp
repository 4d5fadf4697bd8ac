#include "player/vertex_batching_player.h"

#include <GL/gl.h>

#include <utility>

#include "core/limits.h"

namespace {

// Vertices drawn at once: a multiple of every independent primitive's size (1, 2, 3, 4), so a
// long primitive can be drawn in pieces that split no point, line, triangle or quad.
constexpr std::size_t kPieceVertices = 12 * 4096;

// The vertices of one point, line, triangle or quad.
std::size_t primitiveSize(unsigned int mode) {
  switch (mode) {
    case GL_LINES: return 2;
    case GL_TRIANGLES: return 3;
    case GL_QUADS: return 4;
    default: return 1;
  }
}

// What an array draw counts in a list: each vertex as one call, as the calls one by one count.
std::uint64_t drawBytes(const std::vector<float>& positions) { return positions.size() / 3 * GlPlayer::kListCallBytes; }

// One array draw; the client state is left as it was found (all off).
void drawArrays(unsigned int mode, const std::vector<float>& positions, const std::vector<float>& normals) {
  const auto count = GLsizei(positions.size() / 3);
  if (count == 0) return;
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(3, GL_FLOAT, 0, positions.data());
  if (!normals.empty()) {
    glEnableClientState(GL_NORMAL_ARRAY);
    glNormalPointer(GL_FLOAT, 0, normals.data());
  }
  glDrawArrays(mode, 0, count);
  glDisableClientState(GL_NORMAL_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
}

}  // namespace

// Every operation but those below hands on what is held first.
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
#define KV_HELD_scale ~, 1
#define KV_HELD_translate ~, 1
#define KV_HELD_newListCompile ~, 1
#define KV_HELD_newListCompileAndExecute ~, 1
#define KV_HELD_endList ~, 1
#define KV_HELD_callList ~, 1
#define KV_HELD_callListReg ~, 1
#define KV_SECOND(a, b, ...) b
#define KV_SECOND_(...) KV_SECOND(__VA_ARGS__)
#define KV_IS_HELD(name) KV_SECOND_(KV_HELD_##name, 0, ~)
#define KV_PASS_ON_0(name, result, ...)                                           \
  KV_RESULT_##result VertexBatchingPlayer::name(KV_LIST(KV_PARAM, __VA_ARGS__)) { \
    handOver();                                                                   \
    return GlPlayer::name(KV_LIST(KV_ARG, __VA_ARGS__));                          \
  }
#define KV_PASS_ON_1(name, result, ...)
#define X(name, opcode, form, result, ...) KV_CAT(KV_PASS_ON_, KV_IS_HELD(name))(name, result, __VA_ARGS__)
KAVELO_OPERATIONS(X)
#undef X

void VertexBatchingPlayer::handOver() {
  if (recording_ != 0) compileRecording();
  settle();
}

void VertexBatchingPlayer::settle() {
  if (!holding_) return;
  if (ended_)
    finishRun();
  else
    release();
}

void VertexBatchingPlayer::begin(unsigned int mode, bool independent) {
  // Nothing came between the end of a run and this begin: the run goes on.
  if (holding_ && ended_ && independent && mode == mode_) {
    ended_ = false;
    return;
  }
  settle();
  // A list keeps triangles only: OpenGL compiles quads, lines and points into forms of its own
  // (quads as two triangles split its own way), which a direct draw would not match.
  if (recording_ != 0 && (mode != GL_TRIANGLES || !independent || insideBegin_)) compileRecording();
  if (!independent || insideBegin_) {
    // Inside a primitive OpenGL refuses it, as it would have refused it anyway.
    if (compiles(kListCallBytes)) {
      glBegin(mode);
      insideBegin_ = true;
    }
    return;
  }
  holding_ = true;
  ended_ = false;
  mode_ = mode;
  normals_ = Normals::Unknown;
  normalGiven_ = false;
  runVertices_ = 0;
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
  // Vertices without normals came first: they take OpenGL's current normal, which a later one
  // changes.
  if (holding_ && normals_ == Normals::None) settle();
  if (!holding_) {
    if (recording_ != 0) compileRecording();
    GlPlayer::normal3f(x, y, z);
    return;
  }
  // Between two primitives of a run as well: it is the current normal for the next vertices.
  normal_[0] = x;
  normal_[1] = y;
  normal_[2] = z;
  normalGiven_ = true;
}

void VertexBatchingPlayer::vertex3f(float x, float y, float z) {
  if (holding_ && ended_) settle();  // a vertex outside any primitive
  if (!holding_) {
    if (recording_ != 0) compileRecording();
    GlPlayer::vertex3f(x, y, z);
    return;
  }
  // A held vertex counts in a list as one call: OpenGL keeps it, normal and all, as one vertex.
  if (!compiles()) return;
  if (normals_ == Normals::Unknown) normals_ = normalGiven_ ? Normals::PerVertex : Normals::None;
  // A whole piece at once: growing by doubling would copy and fault in each piece many times.
  if (positions_.capacity() == 0) positions_.reserve(3 * kPieceVertices);
  if (normals_ == Normals::PerVertex && vertexNormals_.capacity() == 0) vertexNormals_.reserve(3 * kPieceVertices);
  positions_.insert(positions_.end(), {x, y, z});
  if (normals_ == Normals::PerVertex) vertexNormals_.insert(vertexNormals_.end(), normal_, normal_ + 3);
  ++runVertices_;
  if (positions_.size() == 3 * kPieceVertices) drawPiece();
}

void VertexBatchingPlayer::end() {
  if (holding_ && ended_) settle();  // an end without a begin
  if (!holding_) {
    if (recording_ != 0) compileRecording();
    GlPlayer::end();
    insideBegin_ = false;
    return;
  }
  // OpenGL drops the vertices of an unfinished last piece; the next primitive must not take them.
  if (runVertices_ % primitiveSize(mode_) != 0) {
    finishRun();
    return;
  }
  ended_ = true;
}

bool VertexBatchingPlayer::keptTransform(Entry::Kind kind, float x, float y, float z) {
  if (holding_ && ended_) settle();
  if (recording_ != 0 && !holding_) {
    keep(Entry{kind, {x, y, z}, 0, {}, {}}, kListCallBytes);
    return true;
  }
  handOver();
  return false;
}

void VertexBatchingPlayer::scale(float x, float y, float z) {
  if (!keptTransform(Entry::Kind::Scale, x, y, z)) GlPlayer::scale(x, y, z);
}

void VertexBatchingPlayer::translate(float x, float y, float z) {
  if (!keptTransform(Entry::Kind::Translate, x, y, z)) GlPlayer::translate(x, y, z);
}

void VertexBatchingPlayer::newListCompile(std::int32_t list) {
  handOver();
  const auto name = GLuint(list);
  // A list that OpenGL holds already may be called from other lists: it is compiled as always.
  if (name != 0 && !insideBegin_ && !listMayBeCompiling() && !deferred_.contains(name) && keptRoom() &&
      !glIsList(name)) {
    recording_ = name;
    recorded_ = DeferredList{};
    return;
  }
  compileAllDeferred();
  GlPlayer::newListCompile(list);
}

void VertexBatchingPlayer::newListCompileAndExecute(std::int32_t list) {
  handOver();
  compileAllDeferred();
  GlPlayer::newListCompileAndExecute(list);
}

void VertexBatchingPlayer::endList() {
  if (recording_ != 0 && holding_ && ended_) finishRun();  // the run goes into the list
  if (recording_ != 0 && !holding_) {
    deferred_[recording_] = std::move(recorded_);
    recorded_ = DeferredList{};
    recording_ = 0;
    return;
  }
  handOver();
  GlPlayer::endList();
}

void VertexBatchingPlayer::callList(std::int32_t list) {
  handOver();
  if (deferred_.contains(GLuint(list))) {
    callDeferred(GLuint(list));
    return;
  }
  GlPlayer::callList(list);
}

void VertexBatchingPlayer::callListReg(std::int32_t index) {
  handOver();
  const auto list = GLuint(intValue().read(nat(index)));
  if (deferred_.contains(list)) {
    callDeferred(list);
    return;
  }
  GlPlayer::callListReg(index);
}

void VertexBatchingPlayer::finishPass() {
  // A pass that stops inside a list leaves it compiling, as the calls one by one would.
  handOver();
  // A list not called in the pass that made it is compiled now, as OpenGL would hold it.
  if (insideBegin_ || listMayBeCompiling()) return;
  for (auto it = deferred_.begin(); it != deferred_.end();) {
    const unsigned int list = it->first;
    const bool called = it->second.called;
    ++it;
    if (!called) compileDeferred(list);
  }
}

// The held run as array draws (kept, while a list is recorded); the current normal is set
// again: after an array draw with normals it is undefined, and the calls one by one leave the
// last normal given.
void VertexBatchingPlayer::finishRun() {
  drawPiece();
  holding_ = false;
  ended_ = false;
  if (normalGiven_) setNormal(normal_);
}

void VertexBatchingPlayer::drawPiece() {
  if (positions_.empty()) return;
  if (recording_ != 0) {
    const std::uint64_t bytes = drawBytes(positions_);
    // A short run keeps only what it holds.
    if (positions_.size() * 2 < positions_.capacity()) positions_.shrink_to_fit();
    if (vertexNormals_.size() * 2 < vertexNormals_.capacity()) vertexNormals_.shrink_to_fit();
    keep(Entry{Entry::Kind::Draw, {}, mode_, std::move(positions_), std::move(vertexNormals_)}, bytes);
  } else {
    drawArrays(mode_, positions_, vertexNormals_);  // counted in a list as they came
  }
  positions_.clear();
  vertexNormals_.clear();
}

void VertexBatchingPlayer::setNormal(const float n[3]) {
  if (recording_ != 0) {
    keep(Entry{Entry::Kind::Normal, {n[0], n[1], n[2]}, 0, {}, {}}, kListCallBytes);
    return;
  }
  if (compiles(kListCallBytes)) glNormal3fv(n);
}

void VertexBatchingPlayer::keep(Entry entry, std::uint64_t bytes) {
  recorded_.entries.push_back(std::move(entry));
  recorded_.bytes += bytes;
  deferredBytes_ += bytes;
  // Too large to keep: OpenGL compiles it, within the lists' budget.
  if (!keptRoom()) compileRecording();
}

// The held primitive as the calls it stands for; it goes on call by call.
void VertexBatchingPlayer::release() {
  if (!holding_) return;
  if (recording_ != 0) compileRecording();
  holding_ = false;
  ended_ = false;
  if (compiles(kListCallBytes)) {
    glBegin(mode_);
    insideBegin_ = true;
  }
  const std::size_t count = positions_.size() / 3;
  // The held vertices were counted in a list as they came.
  for (std::size_t k = 0; k < count; ++k) {
    if (normals_ == Normals::PerVertex) glNormal3fv(&vertexNormals_[3 * k]);
    glVertex3fv(&positions_[3 * k]);
  }
  if (normalGiven_ && compiles(kListCallBytes)) glNormal3fv(normal_);
  positions_.clear();
  vertexNormals_.clear();
}

void VertexBatchingPlayer::compileRecording() {
  const unsigned int list = recording_;
  recording_ = 0;
  DeferredList kept = std::move(recorded_);
  recorded_ = DeferredList{};
  deferredBytes_ -= kept.bytes;
  // OpenGL compiles one list at a time: those kept go first, so none is left waiting while it
  // compiles (a list compiled now may call them).
  compileAllDeferred();
  GlPlayer::newListCompile(std::int32_t(list));
  replay(kept.entries);
  // The vertices held since the last piece count now, as they go into the list.
  if (holding_ && !compiles(drawBytes(positions_))) {
    positions_.clear();
    vertexNormals_.clear();
  }
}

void VertexBatchingPlayer::compileDeferred(unsigned int list) {
  auto node = deferred_.extract(list);
  if (node.empty()) return;
  deferredBytes_ -= node.mapped().bytes;
  GlPlayer::newListCompile(std::int32_t(list));
  replay(node.mapped().entries);
  GlPlayer::endList();
}

void VertexBatchingPlayer::compileAllDeferred() {
  // No list can begin inside a primitive or inside another list.
  if (insideBegin_ || listMayBeCompiling()) return;
  while (!deferred_.empty()) compileDeferred(deferred_.begin()->first);
}

// What a kept list holds, as OpenGL executes it, or compiles it while a list compiles.
void VertexBatchingPlayer::replay(const std::vector<Entry>& entries) {
  for (const Entry& e : entries) {
    switch (e.kind) {
      case Entry::Kind::Scale: GlPlayer::scale(e.v[0], e.v[1], e.v[2]); break;
      case Entry::Kind::Translate: GlPlayer::translate(e.v[0], e.v[1], e.v[2]); break;
      case Entry::Kind::Normal:
        if (compiles(kListCallBytes)) glNormal3fv(e.v);
        break;
      case Entry::Kind::Draw:
        if (!insideBegin_) {
          if (compiles(drawBytes(e.positions))) drawArrays(e.mode, e.positions, e.normals);
          break;
        }
        // Called inside a primitive: its vertices join that primitive.
        for (std::size_t k = 0; 3 * k < e.positions.size(); ++k) {
          if (!e.normals.empty()) glNormal3fv(&e.normals[3 * k]);
          glVertex3fv(&e.positions[3 * k]);
        }
        break;
    }
  }
}

// Every call draws what the list holds, as OpenGL would from its copy: on a software
// rasterizer the arrays draw as fast as a compiled list, and compiling them would cost more than
// the drawing.
void VertexBatchingPlayer::callDeferred(unsigned int list) {
  DeferredList& kept = deferred_.at(list);
  kept.called = true;
  replay(kept.entries);
}
