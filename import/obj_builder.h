// The OBJ sink that records each face into a program the moment it arrives.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/gra_recorder.h"
#include "core/graphic_interface.h"
#include "import/obj_reader.h"
#include "import/tri_mesh.h"

class ObjBuilder final : public IObjSink {
 public:
  explicit ObjBuilder(GraphicInterface* target);

  void addVertex(float x, float y, float z) override;
  void addNormal(float x, float y, float z) override;
  // 3 indexes: a triangle block, 4: a quad block, more: a polygon block; a face that is not
  // convex becomes one triangle block of its ears instead. Without normal indexes the face gets
  // one normal, twice its area vector; with them each vertex gets its own.
  void addFace(nat count, const nat* vertexIndexes, const nat* normalIndexes) override;
  bool hasFailed() const override { return failed_; }

  // The fit transform over the vertices added, when there are at least two.
  void emitFitTransform();

  // Why the first bad face was rejected ("" while none was).
  const std::string& errorText() const { return error_; }
  std::uint64_t faceCount() const { return faces_; }
  nat vertexCount() const { return vertices_.size(); }
  nat normalCount() const { return normals_.size(); }

 private:
  void failWith(std::string text);

  Suite<Vec3f> vertices_{256};
  Suite<Vec3f> normals_{256};
  bool failed_ = false;
  GraphicInterface* target_;
  GraRecorder* recorder_;  // the target when it is a recorder, whose words are written directly
  std::uint64_t faces_ = 0;
  std::string error_;
  std::vector<std::array<nat, 3>> triangles_;  // the ears of the face at hand
};
