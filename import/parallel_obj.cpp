#include "import/parallel_obj.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

namespace kavelo::import {

namespace {

using Clock = std::chrono::steady_clock;
double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// A piece's statements, kept in order for the builder.
class Statements final : public IObjSink {
 public:
  enum Kind : bit8 { kVertex, kNormal, kFace };

  void clear() {
    kinds_.clear();
    vectors_.clear();
    faces_.clear();
  }
  void addVertex(float x, float y, float z) override {
    kinds_.push_back(kVertex);
    vectors_.push_back({x, y, z});
  }
  void addNormal(float x, float y, float z) override {
    kinds_.push_back(kNormal);
    vectors_.push_back({x, y, z});
  }
  void addFace(nat count, const nat* vertexIndexes, const nat* normalIndexes) override {
    kinds_.push_back(kFace);
    faces_.push_back(count);
    faces_.push_back(normalIndexes ? 1 : 0);
    faces_.insert(faces_.end(), vertexIndexes, vertexIndexes + count);
    if (normalIndexes) faces_.insert(faces_.end(), normalIndexes, normalIndexes + count);
  }

  // Hands the statements on; relative indexes are resolved against the counts so far, as the
  // one-pass reader resolves them. False at an index that reader would refuse, or a face the
  // builder refuses.
  bool replay(ObjBuilder& builder, std::uint64_t& vertices, std::uint64_t& normals, std::vector<nat>& scratch) const {
    std::size_t v = 0, f = 0;
    for (const bit8 kind : kinds_) {
      if (kind == kVertex) {
        const Vec3f& p = vectors_[v++];
        builder.addVertex(p.x, p.y, p.z);
        ++vertices;
      } else if (kind == kNormal) {
        const Vec3f& n = vectors_[v++];
        builder.addNormal(n.x, n.y, n.z);
        ++normals;
      } else {
        const nat count = faces_[f], withNormals = faces_[f + 1];
        f += 2;
        scratch.assign(faces_.begin() + std::ptrdiff_t(f),
                       faces_.begin() + std::ptrdiff_t(f + count * (withNormals + 1)));
        f += count * (withNormals + 1);
        for (nat i = 0; i < count * (withNormals + 1); ++i) {
          nat& index = scratch[i];
          if (!(index & kRelativeIndex)) continue;
          const std::uint64_t k = index & ~kRelativeIndex, of = i < count ? vertices : normals;
          if (k > of) return false;
          index = nat(of + 1 - k);
        }
        builder.addFace(count, scratch.data(), withNormals ? scratch.data() + count : nullptr);
        if (builder.hasFailed()) return false;
      }
    }
    return true;
  }

 private:
  std::vector<bit8> kinds_;
  std::vector<Vec3f> vectors_;
  std::vector<nat> faces_;  // per face: count, 1 when normals follow, vertex indexes, normal indexes
};

// Whether a piece may end after the line feed at b[k]: no backslash joins the next line to it.
inline bool endsLine(const bit8* b, std::size_t k) {
  if (k >= 1 && b[k - 1] == '\\') return false;
  if (k >= 2 && b[k - 1] == '\r' && b[k - 2] == '\\') return false;
  return true;
}

// The end of the last whole line in [from, to), or from when there is none.
std::size_t lastLineEnd(const bit8* b, std::size_t from, std::size_t to) {
  for (std::size_t k = to; k-- > from;)
    if (b[k] == '\n' && endsLine(b, k)) return k + 1;
  return from;
}

}  // namespace

bool readObjInParallel(WorkPool& pool, StdioFile& file, std::uint64_t length, ObjBuilder& builder,
                       const ImportProgress& progress, ObjPhaseTimes* times) {
  const int fd = ::fileno(file.handle());
  // Small pieces: the statements of a whole window are held until the builder has them.
  constexpr std::size_t kChunk = std::size_t(256) << 10;
  const std::size_t threads = pool.threads();
  const std::size_t window = kChunk * threads;
  std::unique_ptr<bit8[]> buffer(new bit8[window]);
  std::vector<Statements> pieces(threads);
  std::vector<char> ok(threads);
  std::vector<nat> scratch;
  std::uint64_t offset = 0, vertices = 0, normals = 0;
  std::size_t carried = 0;
  double reading = 0, parsing = 0, recording = 0;
  bool first = true;
  while (offset < length || carried > 0) {
    auto start = Clock::now();
    const std::size_t want = std::size_t(std::min<std::uint64_t>(window - carried, length - offset));
    if (want > 0 && !readInParallel(pool, fd, offset, want, buffer.get() + carried)) return false;
    reading += since(start);
    offset += want;
    const std::size_t have = carried + want;
    const bool last = offset >= length;
    const std::size_t usable = last ? have : lastLineEnd(buffer.get(), 0, have);
    if (usable == 0) return false;  // a line longer than the window
    std::vector<std::size_t> cut{0};
    while (cut.back() < usable) {
      std::size_t at = std::min(usable, cut.back() + kChunk);
      if (at < usable) {
        std::size_t k = at;
        while (k < usable && !(buffer[k] == '\n' && endsLine(buffer.get(), k))) ++k;
        at = k < usable ? k + 1 : usable;
      }
      cut.push_back(at);
    }
    const std::size_t chunks = cut.size() - 1;
    if (chunks > pieces.size()) {
      pieces.resize(chunks);
      ok.resize(chunks);
    }
    start = Clock::now();
    pool.run(chunks, [&](std::size_t k) {
      pieces[k].clear();
      ok[k] = char(readObjPiece(buffer.get() + cut[k], cut[k + 1] - cut[k], first && k == 0, pieces[k]));
    });
    parsing += since(start);
    start = Clock::now();
    for (std::size_t k = 0; k < chunks; ++k)
      if (!ok[k] || !pieces[k].replay(builder, vertices, normals, scratch)) return false;
    recording += since(start);
    first = false;
    carried = have - usable;
    if (carried > 0) std::memmove(buffer.get(), buffer.get() + usable, carried);
    if (progress && length > 0) progress(0.95 * double(offset) / double(length));
    if (last) break;
  }
  if (times) *times = {reading, parsing, recording};
  return true;
}

}  // namespace kavelo::import
