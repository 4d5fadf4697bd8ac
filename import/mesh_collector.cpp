/*
 * Collects the facets an STL parser reports into a TriMesh whose corners are indexes of distinct
 * vertices. beginSolid must come before its facets, since it makes room for them and sets where
 * they start; addFacet then welds each corner. Welding scans the vertex array until a hash table
 * exists. The table holds only indexes and hashes, so each new vertex has to be entered in both.
 */
#include "import/mesh_collector.h"

#include <bit>
#include <cstring>
#include <new>
#include <random>

namespace {

// Bit for bit: -0 and 0 are different vertices, and so are NaNs with different bits.
inline bool sameBits(const Vec3f& a, const Vec3f& b) {
  // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison): three floats, no padding
  return std::memcmp(&a, &b, sizeof(Vec3f)) == 0;
}

// Vertices hash on all 96 bits, mixed with a per-run seed: a file cannot be made to pile its
// vertices into one chain of a fixed, known hash.
std::uint64_t hashSeed() {
  // Drawn once per process: stored hashes are compared with later ones, so the seed must not
  // change while a table lives.
  static const std::uint64_t seed = [] {
    std::random_device device;
    return (std::uint64_t(device()) << 32) ^ device() ^ 0x9E3779B97F4A7C15ull;
  }();
  return seed;
}

inline nat vertexHash(const Vec3f& v, std::uint64_t seed) {
  const std::uint64_t xy = std::uint64_t(std::bit_cast<nat>(v.x)) << 32 | std::bit_cast<nat>(v.y);
  std::uint64_t h = (xy ^ seed) * 0x9E3779B97F4A7C15ull;
  h ^= (std::uint64_t(std::bit_cast<nat>(v.z)) + (seed >> 7)) * 0xC2B2AE3D27D4EB4Full;
  // Products carry only upwards, so the high bits are folded down into the low ones that the
  // result and the table's mask keep.
  h ^= h >> 31;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 29;
  return nat(h);
}

}  // namespace

MeshCollector::MeshCollector(std::int32_t* nameLength, bit8* name, TriMesh* mesh)
    : nameLength_(nameLength), name_(name), mesh_(mesh) {}

void MeshCollector::beginSolid(std::int32_t nameLength, const bit8* name, nat facetCount) {
  if (name_) {
    if (nameLength < 0) nameLength = 0;
    if (nameLength > 80) nameLength = 80;
    *nameLength_ = nameLength;
    if (nameLength > 0) std::memcpy(name_, name, std::size_t(nameLength));
  } else {
    *nameLength_ = 0;
  }
  if (!started_) {
    started_ = true;
    mesh_->vertices.reset(0);
    mesh_->facets.reset(facetCount);
    facetBase_ = 0;
  } else {
    // Taken before the array grows: after a solid of 100 facets, the next one's facet 0 goes to
    // 100.
    facetBase_ = mesh_->facets.size();
    mesh_->facets.extend(facetCount);
  }
  // Small solids add up to the threshold together; 60 facets expect 46 vertices and get 128 slots.
  announced_ += facetCount;
  // About one distinct vertex per two facets in a closed mesh; the table grows beyond that.
  if (!slots_ && announced_ >= 60) buildTable(announced_ / 2 + 16);
}

void MeshCollector::addFacet(nat index, const Vec3f& normal, const Vec3f& v1, const Vec3f& v2, const Vec3f& v3) {
  const nat at = facetBase_ + index;
  if (at >= mesh_->facets.size()) return;  // beyond what was announced: not ours to store
  TriFacet& f = mesh_->facets[at];
  f.i0 = weld(v1);
  f.i1 = weld(v2);
  f.i2 = weld(v3);
  f.normal = normal;
}

nat MeshCollector::appendVertex(const Vec3f& v) {
  *mesh_->vertices.extend(1) = v;
  return mesh_->vertices.size() - 1;
}

nat MeshCollector::weld(const Vec3f& v) {
  DynArray<Vec3f>& distinct = mesh_->vertices;
  if (!slots_) {
    for (nat k = 0; k < distinct.size(); ++k)
      if (sameBits(distinct[k], v)) return k;
    return appendVertex(v);
  }
  const nat h = vertexHash(v, hashSeed());
  // Ends at a match or a free slot; the load limit guarantees a free one.
  for (nat i = h & mask_;; i = (i + 1) & mask_) {
    const Slot s = slots_[i];
    if (s.index == kEmpty) break;
    if (s.hash == h && sameBits(distinct[s.index], v)) return s.index;
  }
  const nat index = appendVertex(v);
  insert(index, h);
  // With 128 slots the 64th vertex triggers a rebuild to 256. The index returned stays good, as
  // only slots move.
  if (std::uint64_t(used_) * 2 > mask_) buildTable(std::uint64_t(mask_) + 1);  // keep the load below one half
  return index;
}

// For vertices known to be absent: it compares nothing, so a duplicate would take a second slot.
void MeshCollector::insert(nat index, nat hash) {
  nat i = hash & mask_;
  while (slots_[i].index != kEmpty) i = (i + 1) & mask_;
  slots_[i] = {index, hash};
  ++used_;
}

void MeshCollector::buildTable(std::uint64_t expectedVertices) {
  std::uint64_t size = 64;
  while (size < expectedVertices * 2) size *= 2;
  if (size > (std::uint64_t(1) << 31)) throw std::bad_alloc();
  // Allocated before the old table is let go, which therefore survives a failed allocation.
  std::unique_ptr<Slot[]> slots(new Slot[std::size_t(size)]);
  for (std::uint64_t k = 0; k < size; ++k) slots[k] = {kEmpty, 0};
  slots_ = std::move(slots);
  mask_ = nat(size - 1);
  used_ = 0;
  const DynArray<Vec3f>& distinct = mesh_->vertices;
  const std::uint64_t seed = hashSeed();
  // Vertices welded by linear search, or through the smaller table, are entered again here.
  for (nat k = 0; k < distinct.size(); ++k) insert(k, vertexHash(distinct[k], seed));
}

bool loadAsciiStl(IReadSeekFile& file, std::int32_t& nameLength, bit8* name, TriMesh& mesh, kavelo::Failure* failure,
                  const ReadProgress* progress) {
  MeshCollector collector(&nameLength, name, &mesh);
  return readAsciiStl(file, collector, failure, progress);
}

bool loadBinaryStl(IReadFile& file, std::int32_t& nameLength, bit8* name, TriMesh& mesh, kavelo::Failure* failure,
                   const ReadProgress* progress) {
  MeshCollector collector(&nameLength, name, &mesh);
  return readBinaryStl(file, collector, failure, progress);
}
