/*
 * Stores OBJ vertices and normals as they arrive and turns each face into drawing calls at once,
 * so a face can use only what was defined before it. A face is checked, split into triangles where
 * its shape needs it, then emitted to a recorder's words or through the graphic interface. The
 * first failure sticks, and later additions are ignored.
 */
#include "import/obj_builder.h"

#include "import/face_triangles.h"
#include "import/mesh_program.h"
#include "import/obj_face.h"

namespace {

// A recorder's words, handed out as its encoder lays them out.
struct RecorderRoom {
  GraRecorder& recorder;
  nat* at(nat n) { return recorder.instructionAt(n); }
};

// The calls of a face through the interface, for a target that is not a recorder.
struct InterfaceCalls {
  GraphicInterface& target;
  void begin(nat count) {
    if (count == 3)
      target.beginTriangles();
    else if (count == 4)
      target.beginQuads();
    else
      target.beginPolygon();
  }
  void normal(const Vec3f& n) { target.normal3f(n.x, n.y, n.z); }
  void vertex(const Vec3f& v) { target.vertex3f(v.x, v.y, v.z); }
  void end() { target.end(); }
};

}  // namespace

// The cast gives null for a target that is not a recorder, which sends addFace through the
// interface calls.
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
  // With 8 vertices defined, 1 to 8 pass while 0 and 9 fail. This must precede the area and
  // splitting steps, which look vertices up by these indexes.
  for (nat i = 0; i < count; ++i) {
    const nat k = vertexIndexes[i];
    if (k < 1 || k > nv)
      return failWith("vertex index " + std::to_string(k) + " is out of range (" + std::to_string(nv) +
                      " vertices defined so far; indexes count from 1)");
    if (normalIndexes && (normalIndexes[i] < 1 || normalIndexes[i] > nn))
      return failWith("normal index " + std::to_string(normalIndexes[i]) + " is out of range (" + std::to_string(nn) +
                      " normals defined so far; indexes count from 1)");
  }
  using namespace kavelo::import;
  const Vec3f* v = vertices_.data();
  const Vec3f area = needsArea(count, normalIndexes != nullptr) ? newellArea(v, vertexIndexes, count) : Vec3f{0, 0, 0};
  const bool split = splitsIntoEars(v, vertexIndexes, count, area);
  if (split) clipEars(v, vertexIndexes, count, area, triangles_);
  // Null when the face is not split, because triangles_ may still hold the ears of an earlier
  // face.
  const auto* ears = split ? &triangles_ : nullptr;
  if (recorder_) {
    RecorderRoom room{*recorder_};
    FaceWords<RecorderRoom> calls(room);
    emitFace(calls, v, normals_.data(), count, vertexIndexes, normalIndexes, area, ears);
  } else {
    InterfaceCalls calls{*target_};
    emitFace(calls, v, normals_.data(), count, vertexIndexes, normalIndexes, area, ears);
  }
  ++faces_;
}

void ObjBuilder::emitFitTransform() {
  // Uses the vertices stored so far, so it belongs after the last one. With fewer than two,
  // nothing is recorded, not even a translation.
  if (vertices_.size() >= 2) kavelo::import::emitFitTransform(*target_, vertices_.data(), vertices_.size());
}
