// VertexBatchingPlayer: the GlPlayer that hands runs of vertices to OpenGL as vertex arrays.
//
// Inside one primitive of independent pieces (points, lines, triangles, quads), the normal3f and
// vertex3f calls are held and drawn with one glDrawArrays (compiled into a list just the same)
// when the primitive ends; the current normal is then set again, so the picture and the state
// afterwards are those of the calls one by one. Any other operation, or a normal that comes
// after vertices without one, first hands OpenGL what is held as the calls it stands for and
// the primitive goes on call by call.
#pragma once

#include <vector>

#include "player/gl_player.h"

class VertexBatchingPlayer final : public GlPlayer {
 public:
  using GlPlayer::GlPlayer;

#define X(name, opcode, form, result, ...) KV_RESULT_##result name(KV_LIST(KV_PARAM, __VA_ARGS__)) override;
  KAVELO_OPERATIONS(X)
#undef X

  // Hands OpenGL what is held, as the calls it stands for; call after every pass, before
  // reading pixels: a pass may end inside a primitive.
  void finishPass() { release(); }

 private:
  enum class Normals { None, PerVertex, Unknown };
  void begin(unsigned int mode, bool independent);
  void draw();
  void release();

  bool holding_ = false;      // a primitive is held (OpenGL has not seen its glBegin)
  bool insideBegin_ = false;  // OpenGL is between glBegin and glEnd
  unsigned int mode_ = 0;
  Normals normals_ = Normals::Unknown;  // until the first vertex: whether a normal came first
  bool normalGiven_ = false;
  float normal_[3] = {};
  std::vector<float> positions_, vertexNormals_;
};
