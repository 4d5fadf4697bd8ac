#include "import/obj_builder.h"

#include "import/face_triangles.h"
#include "import/mesh_program.h"

#include <bit>

#include "core/operation_info.h"

namespace {

// The calls a face records, written straight into a recorder's words where the target is one
// (the words its encoder would write), through the interface otherwise.
class FaceCalls {
 public:
  FaceCalls(GraphicInterface& target, GraRecorder* recorder) : target_(target), recorder_(recorder) {}

  void begin(nat count) {
    if (recorder_) {
      *recorder_->instructionAt(1) = count == 3   ? kavelo::kOp_beginTriangles
                                     : count == 4 ? kavelo::kOp_beginQuads
                                                  : kavelo::kOp_beginPolygon;
    } else if (count == 3) {
      target_.beginTriangles();
    } else if (count == 4) {
      target_.beginQuads();
    } else {
      target_.beginPolygon();
    }
  }
  void normal(const Vec3f& n) {
    if (recorder_)
      put(kavelo::kOp_normal3f, n);
    else
      target_.normal3f(n.x, n.y, n.z);
  }
  void vertex(const Vec3f& v) {
    if (recorder_)
      put(kavelo::kOp_vertex3f, v);
    else
      target_.vertex3f(v.x, v.y, v.z);
  }
  void end() {
    if (recorder_)
      *recorder_->instructionAt(1) = kavelo::kOp_end;
    else
      target_.end();
  }

 private:
  void put(nat opcode, const Vec3f& p) {
    nat* at = recorder_->instructionAt(4);
    at[0] = opcode;
    at[1] = std::bit_cast<nat>(p.x);
    at[2] = std::bit_cast<nat>(p.y);
    at[3] = std::bit_cast<nat>(p.z);
  }

  GraphicInterface& target_;
  GraRecorder* recorder_;
};

}  // namespace

ObjBuilder::ObjBuilder(GraphicInterface* target) : target_(target), recorder_(dynamic_cast<GraRecorder*>(target)) {}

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
  FaceCalls t(*target_, recorder_);
  const Vec3f* v = vertices_.data();
  // Newell's sum: twice the area vector, whatever the polygon's shape. A triangle with normals
  // of its own needs neither its normal nor its shape.
  Vec3f area{0, 0, 0};
  const bool needsArea = !normalIndexes || count > 3;
  for (nat i = 0; needsArea && i < count; ++i) {
    const Vec3f& p = v[vertexIndexes[i == 0 ? count - 1 : i - 1] - 1];
    const Vec3f& c = v[vertexIndexes[i] - 1];
    area.x += p.y * c.z - p.z * c.y;
    area.y += p.z * c.x - p.x * c.z;
    area.z += p.x * c.y - p.y * c.x;
  }
  const Vec3f* n = normals_.data();
  auto corner = [&](nat i) {
    if (normalIndexes) t.normal(n[normalIndexes[i] - 1]);
    t.vertex(v[vertexIndexes[i] - 1]);
  };
  const bool split = count > 3 && count <= kavelo::import::kMaxClippedCorners &&
                     !kavelo::import::isConvexFace(v, vertexIndexes, count, area);
  if (split) {
    kavelo::import::clipEars(v, vertexIndexes, count, area, triangles_);
    t.begin(3);
    if (!normalIndexes) t.normal(area);
    for (const auto& tri : triangles_)
      for (nat i : tri) corner(i);
  } else {
    t.begin(count);
    if (!normalIndexes) t.normal(area);
    for (nat i = 0; i < count; ++i) corner(i);
  }
  t.end();
  ++faces_;
}

void ObjBuilder::emitFitTransform() {
  if (vertices_.size() >= 2) kavelo::import::emitFitTransform(*target_, vertices_.data(), vertices_.size());
}
