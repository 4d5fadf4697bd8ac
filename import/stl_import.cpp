#include <cmath>

#include "import/import_run.h"
#include "import/mesh_collector.h"
#include "import/mesh_import.h"
#include "import/mesh_program.h"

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

void recordStlMesh(GraRecorder& target, const TriMesh& mesh, bool flat, const ImportProgress& progress, double from,
                   double to) {
  const Vec3f* v = mesh.vertices.data();
  const nat facetCount = mesh.facets.size();
  target.newListCompile(1);
  if (mesh.vertices.size() > 0) emitFitTransform(target, v, mesh.vertices.size());
  target.beginTriangles();
  if (flat) {
    for (nat k = 0; k < facetCount; ++k) {
      const TriFacet& f = mesh.facets[k];
      const Vec3f n = flatNormal(f.normal, v[f.i0], v[f.i1], v[f.i2]);
      target.normal3f(n.x, n.y, n.z);
      target.vertex3f(v[f.i0].x, v[f.i0].y, v[f.i0].z);
      target.vertex3f(v[f.i1].x, v[f.i1].y, v[f.i1].z);
      target.vertex3f(v[f.i2].x, v[f.i2].y, v[f.i2].z);
      if ((k + 1) % kProgressStep == 0) reportShare(progress, from, to, k + 1, facetCount);
    }
  } else {
    // Each vertex gets the sum of its facets' (unnormalised) area vectors; the frame turns
    // normalising on.
    DynArray<Vec3f> sums;
    sums.reset(mesh.vertices.size());
    if (sums.size() > 0) std::memset(static_cast<void*>(sums.data()), 0, sizeof(Vec3f) * sums.size());
    for (nat k = 0; k < facetCount; ++k) {
      const TriFacet& f = mesh.facets[k];
      const Vec3f n = windingNormal(v[f.i0], v[f.i1], v[f.i2]);
      for (nat i : {f.i0, f.i1, f.i2}) {
        sums[i].x += n.x;
        sums[i].y += n.y;
        sums[i].z += n.z;
      }
    }
    for (nat k = 0; k < facetCount; ++k) {
      const TriFacet& f = mesh.facets[k];
      for (nat i : {f.i0, f.i1, f.i2}) {
        target.normal3f(sums[i].x, sums[i].y, sums[i].z);
        target.vertex3f(v[i].x, v[i].y, v[i].z);
      }
      if ((k + 1) % kProgressStep == 0) reportShare(progress, from, to, k + 1, facetCount);
    }
  }
  target.end();
  emitLightingFrame(target);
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

ImportResult importStl(const std::string& path, bool flat, const ImportProgress& progress) {
  using namespace kavelo::import;
  return runImport(path, [&](StdioFile& file, std::uint64_t length, ImportResult& result) {
    TriMesh mesh;
    bit8 name[80];
    std::int32_t nameLength = 0;
    ReadFailure asciiFailure, binaryFailure;
    const ReadProgress asciiProgress{progress, length, 0.0, 0.7};
    bool ok = loadAsciiStl(file, nameLength, name, mesh, &asciiFailure, &asciiProgress);
    double built = 0.7;
    if (!ok) {
      file.rewind();
      const ReadProgress binaryProgress{progress, length, 0.0, 0.5};
      ok = loadBinaryStl(file, nameLength, name, mesh, &binaryFailure, &binaryProgress);
      built = 0.5;
    }
    if (!ok) {
      const bool text = looksLikeText(file);
      result = failedImport(text ? asciiFailure : binaryFailure);
      result.error = std::string(text ? "not a valid ASCII STL file: " : "not a valid binary STL file: ") + result.error;
      return;
    }
    auto program = std::make_unique<GraRecorder>();
    recordStlMesh(*program, mesh, flat, progress, built, 1.0);
    result.program = std::move(program);
    result.faceCount = mesh.facets.size();
    if (mesh.facets.size() == 0) result.warning = "no facets were found; the scene is empty";
  });
}
