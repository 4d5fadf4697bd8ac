// The pieces both mesh producers record: the fit transform and the lighting frame.
#pragma once

#include <functional>

#include "core/graphic_interface.h"
#include "import/tri_mesh.h"

namespace kavelo::import {

// Scales and centres the vertices' bounding box onto a diagonal of 2 around the origin:
// scale(s, s, s) when the diagonal is not zero, then translate(−centre). Nothing for no vertices.
void emitFitTransform(GraphicInterface& target, const Vec3f* vertices, nat count);

// The bounding box of some vertices, found as emitFitTransform finds it: a box may be found in
// parts (in their order) and the parts joined.
struct Box {
  Vec3f lo, hi;
};
Box boundingBox(const Vec3f* vertices, nat count);  // count ≥ 1
// The box of the vertices of box and then those of next.
void join(Box& box, const Box& next);
// The transform emitFitTransform records for vertices whose box this is.
void emitFitTransform(GraphicInterface& target, const Box& box);

// The strengths of the white light an imported mesh is lit with (red, green and blue alike).
constexpr float kMeshAmbient = 0.5f;
constexpr float kMeshDiffuse = 0.85f;

// From endList to popMatrix: a resume point, cleared buffers, one white light, then the list
// call; fit (when given) is recorded between pushMatrix and callList(1).
void emitLightingFrame(GraphicInterface& target, const std::function<void()>& fit = {});

}  // namespace kavelo::import
