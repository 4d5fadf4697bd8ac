// One piece of an OBJ file once parsed on its own: its vertices, normals and faces, with
// relative indexes kept relative to the piece, and how many vertices and normals the file must
// define before the piece for every index in it to be in range.
#pragma once

#include <cstdint>
#include <vector>

#include "import/tri_mesh.h"

namespace kavelo::import {

// Marks a face's first word when its normal indexes follow its vertex indexes.
constexpr nat kFaceHasNormals = 0x80000000u;
// Marks an index the piece could not resolve: the other 31 bits are, as a signed number, the
// index counted from the piece's first vertex (or normal), so 0 and below point before it.
constexpr nat kPieceRelative = 0x80000000u;

struct ObjPiece {
  std::vector<Vec3f> vertices, normals;
  // Per face: its corner count (| kFaceHasNormals), its vertex indexes, then its normal indexes.
  std::vector<nat> faces;
  std::uint64_t faceCount = 0;
  // The fewest vertices and normals that must come before the piece.
  std::int64_t verticesBefore = 0, normalsBefore = 0;
  bool hasRelative = false;  // some index is marked kPieceRelative

  void clear() {
    vertices.clear();
    normals.clear();
    faces.clear();
    faceCount = 0;
    verticesBefore = normalsBefore = 0;
    hasRelative = false;
  }
};

// The index a piece's word stands for, once `before` items precede the piece.
inline nat resolvePieceIndex(nat word, std::uint64_t before) {
  if (!(word & kPieceRelative)) return word;
  const std::int64_t fromPiece = std::int64_t(std::int32_t(word << 1) >> 1);
  return nat(std::int64_t(before) + fromPiece);
}

}  // namespace kavelo::import
