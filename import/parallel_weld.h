// Welding on many threads: the same mesh the collector builds one facet at a time (distinct
// vertices numbered in order of first appearance, facets in file order with the file's normals),
// made from facet records that are all in memory. On up to four threads each thread welds a
// range of the facets and the ranges are joined; on more, each thread welds partitions of the
// vertices' hashes, whose tables stay in its cache.
#pragma once

#include <cstddef>

#include "import/tri_mesh.h"
#include "import/work_pool.h"

namespace kavelo::import {

// Facet records in pages of kPageFacets: facet k lies at pages[k / kPageFacets] + (k mod
// kPageFacets) · stride; its normal at normalAt from there, its vertex c (0 to 2) at vertexAt
// + 12 · c, each three floats in the host's byte order.
struct FacetRecords {
  // Small, so that pieces of facets read apart can serve as pages where they are, and only the
  // pages across the joins between them need copying.
  static constexpr nat kPageFacets = 1 << 8;
  const bit8* const* pages;
  std::size_t stride;
  std::size_t normalAt;
  std::size_t vertexAt;
  nat count;
  const bit8* facet(nat k) const { return pages[k / kPageFacets] + std::size_t(k % kPageFacets) * stride; }
};

// False (mesh untouched) when the records are too many for the occurrence numbering
// (3 · count must stay below 2^31); the caller then welds one facet at a time.
bool weldInParallel(WorkPool& pool, const FacetRecords& records, TriMesh& mesh);

}  // namespace kavelo::import
