// The STL sink that fills a TriMesh, welding bit-identical vertices as they arrive.
#pragma once

#include <cstdint>
#include <memory>

#include "core/failure.h"
#include "import/read_report.h"
#include "import/stl_reader.h"

class MeshCollector final : public IStlSink {
 public:
  // name may be null (then 0 is stored as the name length); it must hold 80 bytes otherwise.
  MeshCollector(std::int32_t* nameLength, bit8* name, TriMesh* mesh);

  // Every solid's facets go after those of the solids before it; vertices are welded across
  // solids too. The name is the last solid's.
  void beginSolid(std::int32_t nameLength, const bit8* name, nat facetCount) override;
  void addFacet(nat index, const Vec3f& normal, const Vec3f& v1, const Vec3f& v2, const Vec3f& v3) override;
  void endSolid() override {}

  // Small meshes (fewer than 60 facets announced) weld by linear search; larger ones through a
  // hash table.
  bool usesWeldTable() const { return slots_ != nullptr; }

 private:
  struct Slot {
    nat index;  // into the distinct vertices; kEmpty when free
    nat hash;
  };
  static constexpr nat kEmpty = 0xFFFFFFFFu;

  nat weld(const Vec3f& v);
  nat appendVertex(const Vec3f& v);
  void buildTable(std::uint64_t expectedVertices);
  void insert(nat index, nat hash);

  std::int32_t* nameLength_;
  bit8* name_;
  TriMesh* mesh_;
  nat facetBase_ = 0;            // where the current solid's facet 0 goes
  std::uint64_t announced_ = 0;  // facets announced by all solids so far
  bool started_ = false;
  std::unique_ptr<Slot[]> slots_;  // open addressing, a power of two in size
  nat mask_ = 0;
  nat used_ = 0;
};

// Run the ASCII or the binary parser into a fresh collector over the arguments; the mesh is
// valid only when the result is true.
bool loadAsciiStl(IReadSeekFile& file, std::int32_t& nameLength, bit8* name, TriMesh& mesh,
                  kavelo::Failure* failure = nullptr, const ReadProgress* progress = nullptr);
bool loadBinaryStl(IReadFile& file, std::int32_t& nameLength, bit8* name, TriMesh& mesh,
                   kavelo::Failure* failure = nullptr, const ReadProgress* progress = nullptr);
