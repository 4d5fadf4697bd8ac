// Faces that are not convex, split into triangles so that they are drawn as the file describes
// them (OpenGL fills a polygon as if it were convex).
#pragma once

#include <array>
#include <vector>

#include "import/tri_mesh.h"

namespace kavelo::import {

// Faces with more corners than this are recorded as they stand, convex or not: ear clipping
// costs the square of the corners, and a file must not buy minutes of it with a few bytes.
constexpr nat kMaxClippedCorners = 256;

// Whether the face's corners, seen along normal (its Newell sum), turn one way only and go
// round once. A face without area counts as convex.
bool isConvexFace(const Vec3f* vertices, const nat* indexes, nat count, const Vec3f& normal);

// count − 2 triangles covering the face, as positions 0 … count − 1 into indexes, each in the
// face's own winding. A face that is not simple still gives count − 2 triangles.
void clipEars(const Vec3f* vertices, const nat* indexes, nat count, const Vec3f& normal,
              std::vector<std::array<nat, 3>>& triangles);

}  // namespace kavelo::import
