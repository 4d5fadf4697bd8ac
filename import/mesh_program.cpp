#include "import/mesh_program.h"

#include <cmath>

namespace kavelo::import {

Box boundingBox(const Vec3f* vertices, nat count) {
  Vec3f lo = vertices[0], hi = vertices[0];
  for (nat k = 1; k < count; ++k) {
    const Vec3f& v = vertices[k];
    if (v.x < lo.x)
      lo.x = v.x;
    else if (v.x > hi.x)
      hi.x = v.x;
    if (v.y < lo.y)
      lo.y = v.y;
    else if (v.y > hi.y)
      hi.y = v.y;
    if (v.z < lo.z)
      lo.z = v.z;
    else if (v.z > hi.z)
      hi.z = v.z;
  }
  return {lo, hi};
}

void join(Box& box, const Box& next) {
  // The first vertex at the least (greatest) value holds its place, as in boundingBox: −0 and
  // 0 compare equal, and which one stands there shows in the translation.
  if (next.lo.x < box.lo.x) box.lo.x = next.lo.x;
  if (next.lo.y < box.lo.y) box.lo.y = next.lo.y;
  if (next.lo.z < box.lo.z) box.lo.z = next.lo.z;
  if (next.hi.x > box.hi.x) box.hi.x = next.hi.x;
  if (next.hi.y > box.hi.y) box.hi.y = next.hi.y;
  if (next.hi.z > box.hi.z) box.hi.z = next.hi.z;
}

void emitFitTransform(GraphicInterface& target, const Box& box) {
  const Vec3f &lo = box.lo, &hi = box.hi;
  // In double, so that a box spanning the whole float range neither overflows nor vanishes.
  const double dx = double(hi.x) - lo.x, dy = double(hi.y) - lo.y, dz = double(hi.z) - lo.z;
  const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
  if (d > 0) {
    const float s = float(2.0 / d);
    target.scale(s, s, s);
  }
  target.translate(float((double(lo.x) + hi.x) * -0.5), float((double(lo.y) + hi.y) * -0.5),
                   float((double(lo.z) + hi.z) * -0.5));
}

void emitFitTransform(GraphicInterface& target, const Vec3f* vertices, nat count) {
  if (count == 0) return;
  emitFitTransform(target, boundingBox(vertices, count));
}

void emitLightingFrame(GraphicInterface& target, const std::function<void()>& fit) {
  target.endList();
  target.label(nullptr);
  target.clearColorBuffer();
  target.clearDepthBuffer();
  target.enableNormalize();
  target.enableDepthTest();
  // With OpenGL's default material (ambient 0.2, diffuse 0.8, no specular) and its global
  // ambient of 0.2, a face turned to the light (which shines along the view) comes out at
  // 0.04 + 0.2 · a + 0.8 · d · cos θ: 82% white straight on, 48% at 60 degrees, 14% turned
  // away, so that relief stays readable where a white light of full strength saturates.
  target.lightAmbient(1, kMeshAmbient, kMeshAmbient, kMeshAmbient, 1.0f);
  target.lightDiffuse(1, kMeshDiffuse, kMeshDiffuse, kMeshDiffuse, 1.0f);
  target.lightSpecular(1, 1.0f, 1.0f, 1.0f, 1.0f);
  target.enableLight(1);
  target.enableLighting();
  target.pushMatrix();
  if (fit) fit();
  target.callList(1);
  target.popMatrix();
}

}  // namespace kavelo::import
