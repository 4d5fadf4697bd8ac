#include "import/obj_builder.h"

#include "import/face_triangles.h"
#include "import/mesh_program.h"

ObjBuilder::ObjBuilder(GraphicInterface* target) : target_(target) {}

void ObjBuilder::addVertex(float x, float y, float z) {
  if (!failed_) vertices_.append({x, y, z});
}

void ObjBuilder::addNormal(float x, float y, float z) {
  if (!failed_) normals_.append({x, y, z});
}

void ObjBuilder::failWith(std::string text) {
  failed_ = true;
  error_ = std::move(text);
}

void ObjBuilder::addFace(nat count, const nat* vertexIndexes, const nat* normalIndexes) {
  if (failed_) return;
  if (count < 3) return failWith("a face needs at least three vertices");
  // Checked before anything is recorded, so a rejected face leaves no open block behind.
  const nat nv = vertices_.size(), nn = normals_.size();
  for (nat i = 0; i < count; ++i) {
    const nat k = vertexIndexes[i];
    if (k < 1 || k > nv)
      return failWith("vertex index " + std::to_string(k) + " is out of range (" + std::to_string(nv) +
                      " vertices defined so far; indexes count from 1)");
    if (normalIndexes && (normalIndexes[i] < 1 || normalIndexes[i] > nn))
      return failWith("normal index " + std::to_string(normalIndexes[i]) + " is out of range (" + std::to_string(nn) +
                      " normals defined so far; indexes count from 1)");
  }
  GraphicInterface& t = *target_;
  const Vec3f* v = vertices_.data();
  // Newell's sum: twice the area vector, whatever the polygon's shape.
  Vec3f area{0, 0, 0};
  for (nat i = 0; i < count; ++i) {
    const Vec3f& p = v[vertexIndexes[i == 0 ? count - 1 : i - 1] - 1];
    const Vec3f& c = v[vertexIndexes[i] - 1];
    area.x += p.y * c.z - p.z * c.y;
    area.y += p.z * c.x - p.x * c.z;
    area.z += p.x * c.y - p.y * c.x;
  }
  const Vec3f* n = normals_.data();
  auto corner = [&](nat i) {
    if (normalIndexes) {
      const Vec3f& m = n[normalIndexes[i] - 1];
      t.normal3f(m.x, m.y, m.z);
    }
    const Vec3f& c = v[vertexIndexes[i] - 1];
    t.vertex3f(c.x, c.y, c.z);
  };
  const bool split = count > 3 && count <= kavelo::import::kMaxClippedCorners &&
                     !kavelo::import::isConvexFace(v, vertexIndexes, count, area);
  if (split) {
    kavelo::import::clipEars(v, vertexIndexes, count, area, triangles_);
    t.beginTriangles();
    if (!normalIndexes) t.normal3f(area.x, area.y, area.z);
    for (const auto& tri : triangles_)
      for (nat i : tri) corner(i);
  } else {
    if (count == 3)
      t.beginTriangles();
    else if (count == 4)
      t.beginQuads();
    else
      t.beginPolygon();
    if (!normalIndexes) t.normal3f(area.x, area.y, area.z);
    for (nat i = 0; i < count; ++i) corner(i);
  }
  t.end();
  ++faces_;
}

void ObjBuilder::emitFitTransform() {
  if (vertices_.size() >= 2) kavelo::import::emitFitTransform(*target_, vertices_.data(), vertices_.size());
}
