#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "import/import_run.h"
#include "import/mesh_collector.h"
#include "import/mesh_import.h"
#include "core/operation_info.h"
#include "import/mesh_program.h"
#include "import/parallel_stl.h"
#include "import/work_pool.h"

namespace kavelo::import {

namespace {

void reportShare(const ImportProgress& progress, double from, double to, nat done, nat total) {
  if (progress && total > 0) progress(from + (to - from) * double(done) / double(total));
}

constexpr nat kProgressStep = 1 << 16;

// The facet's own normal from its winding, (q − p) × (r − q): as long as twice its area.
inline Vec3f windingNormal(const Vec3f& p, const Vec3f& q, const Vec3f& r) {
  const float bx = q.x - p.x, by = q.y - p.y, bz = q.z - p.z;
  const float ax = r.x - q.x, ay = r.y - q.y, az = r.z - q.z;
  return {by * az - bz * ay, bz * ax - bx * az, bx * ay - by * ax};
}

// The normal a flat facet is drawn with: the file's, unless the file gives none (a zero or
// non-finite vector) or one that points against the winding; then the winding's.
inline Vec3f flatNormal(const Vec3f& file, const Vec3f& p, const Vec3f& q, const Vec3f& r) {
  const bool finite = std::isfinite(file.x) && std::isfinite(file.y) && std::isfinite(file.z);
  const bool zero = file.x == 0 && file.y == 0 && file.z == 0;
  const Vec3f w = windingNormal(p, q, r);
  if (!finite || zero) return w;
  const double along = double(file.x) * w.x + double(file.y) * w.y + double(file.z) * w.z;
  return along < 0 ? w : file;
}

}  // namespace

namespace {

// Facets are recorded in this many rounds on the pool's threads, progress reported between them.
constexpr nat kRecordRounds = 4;

inline void putVector(nat* at, nat opcode, const Vec3f& v) {
  at[0] = opcode;
  std::memcpy(at + 1, &v, sizeof v);
}

// The facets' instructions written straight into a reserved run of the recorder: the words,
// blocks and jumps the calls one after the other would record. perFacet: instructions per facet;
// put(k, first) writes facet k's instructions from run instruction first on.
template <class Put>
void recordFacetsInParallel(GraRecorder& target, WorkPool& pool, nat facetCount, nat perFacet, Put put,
                            const ImportProgress& progress, double from, double to) {
  const GraRecorder::Run run = target.reserveRun(std::uint64_t(facetCount) * perFacet, 4);
  const std::size_t parts = std::size_t(pool.threads()) * 4;
  for (nat round = 0; round < kRecordRounds; ++round) {
    const nat lo = nat(std::uint64_t(facetCount) * round / kRecordRounds);
    const nat hi = nat(std::uint64_t(facetCount) * (round + 1) / kRecordRounds);
    pool.run(parts, [&](std::size_t part) {
      const nat a = nat(lo + std::uint64_t(hi - lo) * part / parts);
      const nat b = nat(lo + std::uint64_t(hi - lo) * (part + 1) / parts);
      for (nat k = a; k < b; ++k) put(run, k, std::uint64_t(k) * perFacet);
      run.writeJumps(std::uint64_t(a) * perFacet, std::uint64_t(b) * perFacet);
    });
    reportShare(progress, from, to, hi, facetCount);
  }
}

// Each vertex's sum of its facets' (unnormalised) area vectors, added in facet order. With a pool
// each thread takes a range of the facets and the block of vertices that no earlier facet uses
// (every vertex of the block is first met in the range): it adds what its facets give to its own
// block and keeps the rest, for vertices of earlier blocks, aside; then each block takes what the
// later ranges kept for it, range after range. So every sum is added in the order one pass over
// the facets adds it, and a mesh whose facets use nearby vertices keeps little aside.
void sumVertexNormals(DynArray<Vec3f>& sums, const TriMesh& mesh, WorkPool* pool) {
  const Vec3f* v = mesh.vertices.data();
  const TriFacet* facets = mesh.facets.data();
  const nat facetCount = mesh.facets.size(), vertexCount = mesh.vertices.size();
  sums.reset(vertexCount);
  Vec3f* sum = sums.data();
  const std::size_t parts = pool && pool->threads() > 1 ? pool->threads() : 1;
  auto run = [&](std::size_t tasks, const auto& task) {
    if (parts == 1) {
      for (std::size_t k = 0; k < tasks; ++k) task(k);
    } else {
      pool->run(tasks, task);
    }
  };
  auto add = [](Vec3f& to, const Vec3f& n) {
    to.x += n.x;
    to.y += n.y;
    to.z += n.z;
  };
  auto facetBegin = [&](std::size_t part) { return nat(std::uint64_t(facetCount) * part / parts); };
  // block[t]: the first vertex no facet before range t uses; the blocks cover every vertex.
  std::vector<nat> block(parts + 1, 0);
  if (parts > 1) {
    pool->run(parts, [&](std::size_t part) {
      nat highest = 0;
      for (nat k = facetBegin(part), end = facetBegin(part + 1); k < end; ++k)
        highest = std::max({highest, facets[k].i0 + 1, facets[k].i1 + 1, facets[k].i2 + 1});
      block[part + 1] = highest;
    });
    for (std::size_t t = 1; t < parts; ++t) block[t] = std::max(block[t], block[t - 1]);
  }
  block[parts] = vertexCount;
  struct Kept {
    nat vertex;
    Vec3f n;
  };
  // aside[t · parts + j]: what range t keeps for block j (j < t), in facet order.
  std::vector<std::vector<Kept>> aside(parts * parts);
  run(parts, [&](std::size_t part) {
    const nat own = block[part];
    if (block[part + 1] > own) std::memset(static_cast<void*>(sum + own), 0, sizeof(Vec3f) * (block[part + 1] - own));
    std::vector<Kept>* keep = &aside[part * parts];
    for (nat k = facetBegin(part), end = facetBegin(part + 1); k < end; ++k) {
      const TriFacet& f = facets[k];
      const Vec3f n = windingNormal(v[f.i0], v[f.i1], v[f.i2]);
      for (nat i : {f.i0, f.i1, f.i2}) {
        if (i >= own) {
          add(sum[i], n);
        } else {
          const std::size_t j =
              std::size_t(std::upper_bound(block.begin(), block.begin() + std::ptrdiff_t(part), i) - block.begin()) - 1;
          keep[j].push_back({i, n});
        }
      }
    }
  });
  run(parts - 1, [&](std::size_t j) {
    for (std::size_t t = j + 1; t < parts; ++t)
      for (const Kept& kept : aside[t * parts + j]) add(sum[kept.vertex], kept.n);
  });
}

// Facet k's instructions, four words each, as the calls one after the other record them: flat,
// the facet's normal and its three vertices; smooth, each vertex after its sum of normals.
// at(j) is where the facet's instruction j goes.
template <class At>
inline void putFacet(At at, const TriMesh& mesh, nat k, bool flat, const DynArray<Vec3f>& sums) {
  const Vec3f* v = mesh.vertices.data();
  const TriFacet& f = mesh.facets[k];
  if (flat) {
    putVector(at(0), kavelo::kOp_normal3f, flatNormal(f.normal, v[f.i0], v[f.i1], v[f.i2]));
    putVector(at(1), kavelo::kOp_vertex3f, v[f.i0]);
    putVector(at(2), kavelo::kOp_vertex3f, v[f.i1]);
    putVector(at(3), kavelo::kOp_vertex3f, v[f.i2]);
    return;
  }
  nat j = 0;
  for (nat i : {f.i0, f.i1, f.i2}) {
    putVector(at(j++), kavelo::kOp_normal3f, sums[i]);
    putVector(at(j++), kavelo::kOp_vertex3f, v[i]);
  }
}

// Instructions a facet takes.
constexpr nat facetInstructions(bool flat) { return flat ? 4 : 6; }

}  // namespace

void recordStlMesh(GraRecorder& target, const TriMesh& mesh, bool flat, const ImportProgress& progress, double from,
                   double to, WorkPool* pool) {
  const Vec3f* v = mesh.vertices.data();
  const nat facetCount = mesh.facets.size();
  // With a pool (of one thread too) the words are written where they go, without a call each.
  const bool parallel = pool && facetCount >= kProgressStep;
  target.newListCompile(1);
  if (mesh.vertices.size() > 0) emitFitTransform(target, v, mesh.vertices.size());
  target.beginTriangles();
  // Smooth: each vertex gets the sum of its facets' (unnormalised) area vectors; the frame
  // turns normalising on.
  DynArray<Vec3f> sums;
  if (!flat) sumVertexNormals(sums, mesh, parallel ? pool : nullptr);
  if (parallel) {
    recordFacetsInParallel(
        target, *pool, facetCount, facetInstructions(flat),
        [&](const GraRecorder::Run& run, nat k, std::uint64_t first) {
          putFacet([&](nat j) { return run.at(first + j); }, mesh, k, flat, sums);
        },
        progress, from, to);
  } else {
    for (nat k = 0; k < facetCount; ++k) {
      const TriFacet& f = mesh.facets[k];
      if (flat) {
        const Vec3f n = flatNormal(f.normal, v[f.i0], v[f.i1], v[f.i2]);
        target.normal3f(n.x, n.y, n.z);
        target.vertex3f(v[f.i0].x, v[f.i0].y, v[f.i0].z);
        target.vertex3f(v[f.i1].x, v[f.i1].y, v[f.i1].z);
        target.vertex3f(v[f.i2].x, v[f.i2].y, v[f.i2].z);
      } else {
        for (nat i : {f.i0, f.i1, f.i2}) {
          target.normal3f(sums[i].x, sums[i].y, sums[i].z);
          target.vertex3f(v[i].x, v[i].y, v[i].z);
        }
      }
      if ((k + 1) % kProgressStep == 0) reportShare(progress, from, to, k + 1, facetCount);
    }
  }
  target.end();
  emitLightingFrame(target);
  if (progress) progress(to);
}

namespace {

std::size_t pageSize() {
  static const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
  return page;
}

// The first page boundary at or after p.
bit8* pageAtOrAfter(bit8* p) { return p + (pageSize() - std::uintptr_t(p) % pageSize()) % pageSize(); }

// The whole pages from the page boundary `from` up to `end` handed back to the system: their
// contents are no longer needed (they would read as zeros). Returns where the next call begins.
bit8* letGo(bit8* from, bit8* end) {
  bit8* const to = end - std::uintptr_t(end) % pageSize();
  if (to <= from) return from;
  ::madvise(from, std::size_t(to - from), MADV_DONTNEED);
  return to;
}

}  // namespace

void writeStlMesh(GraWriter& out, TriMesh& mesh, bool flat, const ImportProgress& progress, double from, double to,
                  WorkPool* pool) {
  const Vec3f* v = mesh.vertices.data();
  const nat facetCount = mesh.facets.size();
  out.newListCompile(1);
  if (mesh.vertices.size() > 0) emitFitTransform(out, v, mesh.vertices.size());
  out.beginTriangles();
  DynArray<Vec3f> sums;
  if (!flat) sumVertexNormals(sums, mesh, pool && facetCount >= kProgressStep ? pool : nullptr);
  // The facets' words are laid out a piece at a time, as the instruction calls lay them out, in
  // a buffer the file takes whole. One thread lays them out, the one that writes them: on more
  // (each a part of every piece, or one laying out the next piece while the file takes this
  // one), the words reach the file from other caches, and the pages the file takes are found
  // with more work; measured dearer in time of every thread, and no faster.
  const nat perFacet = 4 * facetInstructions(flat);
  constexpr nat kPieceFacets = 1 << 15;
  std::unique_ptr<nat[]> words =
      std::make_unique_for_overwrite<nat[]>(std::size_t(std::min(kPieceFacets, facetCount)) * perFacet + 1);
  bit8* released = pageAtOrAfter(reinterpret_cast<bit8*>(mesh.facets.data()));
  for (nat lo = 0, hi = 0; lo < facetCount; lo = hi) {
    hi = lo + std::min(kPieceFacets, facetCount - lo);
    for (nat k = lo; k < hi; ++k) {
      nat* at = words.get() + std::size_t(k - lo) * perFacet;
      putFacet([at](nat j) { return at + 4 * j; }, mesh, k, flat, sums);
    }
    out.writeEncoded(words.get(), std::size_t(hi - lo) * perFacet * sizeof(nat));
    // The facets written are let go, so that the file's pages can take their memory.
    released = letGo(released, reinterpret_cast<bit8*>(mesh.facets.data() + hi));
    reportShare(progress, from, to, hi, facetCount);
  }
  out.end();
  emitLightingFrame(out);
  if (progress) progress(to);
}

namespace {

// Whether the file's first bytes look like text, to tell which reader's complaint to show.
bool looksLikeText(StdioFile& file) {
  file.rewind();
  bit8 head[512];
  const nat n = file.read(head, 1, sizeof head);
  for (nat k = 0; k < n; ++k) {
    const bit8 c = head[k];
    if (c == 127 || (c < 32 && c != '\t' && c != '\n' && c != '\r' && c != 11 && c != 12)) return false;
  }
  return true;
}

}  // namespace

}  // namespace kavelo::import

namespace {

// oneByOne: the readers that take one facet after the other, whatever the file; otherwise a file
// of a megabyte or more is read where it is mapped, on the pool's threads (on one thread too).
ImportResult importStlWith(const std::string& path, bool flat, const ImportProgress& progress, unsigned threads,
                           bool oneByOne, GraWriter* out) {
  using namespace kavelo::import;
  using Clock = std::chrono::steady_clock;
  return runImport(path, [&](StdioFile& file, std::uint64_t length, ImportResult& result) {
    if (threads == 0)
      threads = stlThreadsFor(file, length, WorkPool::machineThreads(), out ? StlUse::Convert : StlUse::Show);
    TriMesh mesh;
    double built = 0.7;
    std::unique_ptr<WorkPool> pool;
    bool read = false;
    if (!oneByOne && length >= WorkPool::kParallelFileBytes) {
      pool = std::make_unique<WorkPool>(threads);
      StlPhaseTimes times;
      try {
        read = readStlInParallel(*pool, file, length, mesh, &times);
      } catch (const std::bad_alloc&) {
        read = false;  // the parallel reading holds more at once; one facet after the other may fit
      }
      if (read) {
        result.phases.read = times.read;
        result.phases.parse = times.parse;
        result.phases.weld = times.weld;
        result.phases.threads = pool->threads();
        built = 0.5;
        if (progress) progress(built);
      }
    }
    if (!read) {
      // One facet after the other; also every file the parallel reading leaves to these readers.
      mesh.vertices.reset(0);
      mesh.facets.reset(0);
      const auto start = Clock::now();
      file.rewind();
      bit8 name[80];
      std::int32_t nameLength = 0;
      kavelo::Failure asciiFailure, binaryFailure;
      const ReadProgress asciiProgress{progress, length, 0.0, 0.7};
      bool ok = loadAsciiStl(file, nameLength, name, mesh, &asciiFailure, &asciiProgress);
      if (!ok) {
        file.rewind();
        const ReadProgress binaryProgress{progress, length, 0.0, 0.5};
        ok = loadBinaryStl(file, nameLength, name, mesh, &binaryFailure, &binaryProgress);
        built = 0.5;
      }
      if (!ok) {
        const bool text = looksLikeText(file);
        result = failedImport(text ? asciiFailure : binaryFailure, path);
        result.failure->text =
            std::string(text ? "not a valid ASCII STL file: " : "not a valid binary STL file: ") + result.failure->text;
        return;
      }
      result.phases.parse = std::chrono::duration<double>(Clock::now() - start).count();
    }
    const auto recordStart = Clock::now();
    if (out) {
      writeStlMesh(*out, mesh, flat, progress, built, 1.0, pool.get());
    } else {
      auto program = std::make_unique<GraRecorder>();
      recordStlMesh(*program, mesh, flat, progress, built, 1.0, pool.get());
      result.program = std::move(program);
    }
    result.phases.record = std::chrono::duration<double>(Clock::now() - recordStart).count();
    result.phases.vertices = mesh.vertices.size();
    result.phases.faces = mesh.facets.size();
    result.faceCount = mesh.facets.size();
    if (mesh.facets.size() == 0) result.warning = "no facets were found; the scene is empty";
  });
}

}  // namespace

ImportResult importStl(const std::string& path, bool flat, const ImportProgress& progress, unsigned threads) {
  return importStlWith(path, flat, progress, threads, false, nullptr);
}

ImportResult importStlOneByOne(const std::string& path, bool flat, const ImportProgress& progress) {
  return importStlWith(path, flat, progress, 1, true, nullptr);
}

ImportResult importStlInto(GraWriter& out, const std::string& path, bool flat, const ImportProgress& progress,
                           unsigned threads) {
  return importStlWith(path, flat, progress, threads, false, &out);
}
