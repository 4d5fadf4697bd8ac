// VertexBatchingPlayer: the GlPlayer that hands runs of vertices to OpenGL as vertex arrays.
//
// Inside one primitive of independent pieces (points, lines, triangles, quads), the normal3f and
// vertex3f calls are held and drawn with one glDrawArrays (compiled into a list just the same)
// when the primitive ends; the current normal is then set again, so the picture and the state
// afterwards are those of the calls one by one. Primitives of the same mode that follow each
// other with nothing between are one run. Any other operation, or a normal that comes after
// vertices without one, first hands OpenGL what is held as the calls it stands for and the
// primitive goes on call by call.
//
// A new list that holds only such runs of triangles, scale and translate is not compiled: its
// content is kept, and every call draws it from there, so a picture drawn once (a rendering, the
// first frame of an imported mesh) never pays for compiling a list (on a software rasterizer the
// kept arrays also draw as fast as a compiled list). OpenGL compiles the list after all when
// another list begins, when any other call comes while it is being recorded, or at the end of a
// pass that did not call it.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "player/gl_player.h"

class VertexBatchingPlayer final : public GlPlayer {
 public:
  using GlPlayer::GlPlayer;

#define X(name, opcode, form, result, ...) KV_RESULT_##result name(KV_LIST(KV_PARAM, __VA_ARGS__)) override;
  KAVELO_OPERATIONS(X)
#undef X

  // Hands OpenGL what is held, as the calls it stands for; call after every pass, before
  // reading pixels: a pass may end inside a primitive or a list.
  void finishPass();

 private:
  enum class Normals { None, PerVertex, Unknown };
  // One piece of a kept list: a scale, a translate, the current normal, or an array draw.
  struct Entry {
    enum class Kind { Scale, Translate, Normal, Draw } kind;
    float v[3] = {};
    unsigned int mode = 0;
    std::vector<float> positions, normals;  // Draw; normals empty when the run has none
  };
  struct DeferredList {
    std::vector<Entry> entries;
    std::uint64_t bytes = 0;
    bool called = false;
  };

  void begin(unsigned int mode, bool independent);
  // Whatever is held goes to OpenGL: an ended run as its draw, an open one as its calls; a list
  // being recorded is compiled.
  void settle();
  // What a call that is not held does first: a list being recorded is compiled, then settle.
  void handOver();
  // A scale or translate kept in the list being recorded (true), or handed over to be called.
  bool keptTransform(Entry::Kind kind, float x, float y, float z);
  void finishRun();
  void drawPiece();
  void release();
  void setNormal(const float n[3]);
  void keep(Entry entry, std::uint64_t bytes);
  // The list being recorded goes to OpenGL: the kept lists are compiled, then this one begins
  // compiling with what it holds so far.
  void compileRecording();
  void compileDeferred(unsigned int list);
  void compileAllDeferred();
  void replay(const std::vector<Entry>& entries);
  void callDeferred(unsigned int list);
  // Whether the kept lists stay within what OpenGL's lists may still hold (kMaxListBytes and the
  // program's part, less what they hold), counted as their calls would count in a list: keeping a
  // list never takes more memory than compiling it would (a kept vertex takes 24 bytes at most,
  // counted as 32), and the kept lists can all be compiled at the end of a pass.
  bool keptRoom() const { return listGraph().bytes() + deferredBytes_ <= listGraph().maxBytes(); }

  bool holding_ = false;      // a primitive is held (OpenGL has not seen its glBegin)
  bool ended_ = false;        // the held primitive has ended; its draw waits for what comes next
  bool insideBegin_ = false;  // OpenGL is between glBegin and glEnd
  unsigned int mode_ = 0;
  Normals normals_ = Normals::Unknown;  // until the first vertex: whether a normal came first
  bool normalGiven_ = false;
  float normal_[3] = {};
  std::size_t runVertices_ = 0;  // of the held run, so far
  std::vector<float> positions_, vertexNormals_;

  unsigned int recording_ = 0;  // the list being kept instead of compiled; 0: none
  DeferredList recorded_;
  std::unordered_map<unsigned int, DeferredList> deferred_;
  std::uint64_t deferredBytes_ = 0;  // of all kept lists, the one being recorded included
};
