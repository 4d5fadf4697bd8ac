// What one OBJ face records, written once for the builder that records face by face and for the
// import that records pieces of the file on many threads: both must record the same words.
//
// 3 corners: a triangle block, 4: a quad block, more: a polygon block; a face that is not convex
// becomes one triangle block of its ears instead. Without normal indexes the face gets one
// normal, twice its area vector; with them each corner gets its own.
#pragma once

#include <array>
#include <bit>
#include <vector>

#include "core/operation_info.h"
#include "import/face_triangles.h"
#include "import/obj_piece.h"
#include "import/tri_mesh.h"

namespace kavelo::import {

// Newell's sum: twice the area vector, whatever the polygon's shape. indexes count from 1.
inline Vec3f newellArea(const Vec3f* v, const nat* indexes, nat count) {
  Vec3f area{0, 0, 0};
  for (nat i = 0; i < count; ++i) {
    const Vec3f& p = v[indexes[i == 0 ? count - 1 : i - 1] - 1];
    const Vec3f& c = v[indexes[i] - 1];
    area.x += p.y * c.z - p.z * c.y;
    area.y += p.z * c.x - p.x * c.z;
    area.z += p.x * c.y - p.y * c.x;
  }
  return area;
}

// Whether a face needs its area: for its one normal, or for the shape of a larger face. A
// triangle with normals of its own needs neither.
inline bool needsArea(nat count, bool hasNormals) { return !hasNormals || count > 3; }

// Whether the face is recorded as its ears.
inline bool splitsIntoEars(const Vec3f* v, const nat* indexes, nat count, const Vec3f& area) {
  return count > 3 && count <= kMaxClippedCorners && !isConvexFace(v, indexes, count, area);
}

// A face's instructions as words, where Room::at(n) hands out room for an instruction of n
// words (the words the encoder would write for the call).
template <class Room>
class FaceWords {
 public:
  explicit FaceWords(Room& room) : room_(room) {}

  void begin(nat count) {
    *room_.at(1) = count == 3 ? kOp_beginTriangles : count == 4 ? kOp_beginQuads : kOp_beginPolygon;
  }
  void normal(const Vec3f& n) { put(kOp_normal3f, n); }
  void vertex(const Vec3f& v) { put(kOp_vertex3f, v); }
  void end() { *room_.at(1) = kOp_end; }

 private:
  void put(nat opcode, const Vec3f& p) {
    nat* at = room_.at(4);
    at[0] = opcode;
    at[1] = std::bit_cast<nat>(p.x);
    at[2] = std::bit_cast<nat>(p.y);
    at[3] = std::bit_cast<nat>(p.z);
  }

  Room& room_;
};

// Records a face through calls (begin, normal, vertex, end); ears: the face's triangles when it
// is split, null otherwise. Indexes count from 1; normalIndexes null: the face has none.
template <class Calls>
inline void emitFace(Calls& t, const Vec3f* v, const Vec3f* n, nat count, const nat* vertexIndexes,
                     const nat* normalIndexes, const Vec3f& area, const std::vector<std::array<nat, 3>>* ears) {
  auto corner = [&](nat i) {
    if (normalIndexes) t.normal(n[normalIndexes[i] - 1]);
    t.vertex(v[vertexIndexes[i] - 1]);
  };
  if (ears) {
    t.begin(3);
    if (!normalIndexes) t.normal(area);
    for (const auto& tri : *ears)
      for (nat i : tri) corner(i);
  } else {
    t.begin(count);
    if (!normalIndexes) t.normal(area);
    for (nat i = 0; i < count; ++i) corner(i);
  }
  t.end();
}

}  // namespace kavelo::import
