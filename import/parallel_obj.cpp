#include "import/parallel_obj.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>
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
    words_ = 0;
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
    // A face records its begin and end, a normal and a vertex per corner (or one normal), and
    // a face cut into ears repeats corners.
    const std::uint64_t corners = std::max<std::uint64_t>(count, 3 * (std::uint64_t(count) - 2));
    words_ += 2 + 4 * corners * (normalIndexes ? 2 : 1) + (normalIndexes ? 0 : 4);
  }
  // At least the words the builder records for these faces.
  std::uint64_t words() const { return words_; }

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
  std::uint64_t words_ = 0;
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

namespace {

// One window of the file: its text in pieces of whole lines, and their statements.
struct Window {
  std::unique_ptr<bit8[]> buffer;
  std::vector<Statements> pieces;
  std::vector<char> ok;
  std::size_t chunks = 0, have = 0, usable = 0;
  bool last = false;
};

}  // namespace

bool readObjInParallel(WorkPool& pool, StdioFile& file, std::uint64_t length, ObjBuilder& builder,
                       GraRecorder& recorder, const ImportProgress& progress, ObjPhaseTimes* times) {
  const int fd = ::fileno(file.handle());
  // Small pieces: the statements of a whole window are held until the builder has them.
  constexpr std::size_t kChunk = std::size_t(256) << 10;
  const std::size_t threads = pool.threads();
  const std::size_t windowBytes = kChunk * threads;
  Window windows[2];
  for (Window& w : windows) {
    w.buffer.reset(new bit8[windowBytes]);
    w.pieces.resize(threads);
    w.ok.resize(threads);
  }
  std::uint64_t offset = 0;
  double reading = 0, parsing = 0, recording = 0;
  // Reads the window after `before` (whose part line at its end it carries on) and parses its
  // pieces on the pool.
  // Memory for the recording of the window after the one recorded, faulted in by the pool while
  // it parses, so that the recording thread finds it in place.
  GraRecorder::Span ahead;
  auto prepare = [&](Window& w, const Window* before) {
    const std::size_t carried = before ? before->have - before->usable : 0;
    if (carried > 0) std::memcpy(w.buffer.get(), before->buffer.get() + before->usable, carried);
    auto start = Clock::now();
    const std::size_t want = std::size_t(std::min<std::uint64_t>(windowBytes - carried, length - offset));
    if (want > 0 && !readInParallel(pool, fd, offset, want, w.buffer.get() + carried)) return false;
    reading += since(start);
    offset += want;
    w.have = carried + want;
    w.last = offset >= length;
    w.usable = w.last ? w.have : lastLineEnd(w.buffer.get(), 0, w.have);
    if (w.usable == 0 && w.have > 0) return false;  // a line longer than the window
    std::vector<std::size_t> cut{0};
    while (cut.back() < w.usable) {
      std::size_t at = std::min(w.usable, cut.back() + kChunk);
      if (at < w.usable) {
        std::size_t k = at;
        while (k < w.usable && !(w.buffer[k] == '\n' && endsLine(w.buffer.get(), k))) ++k;
        at = k < w.usable ? k + 1 : w.usable;
      }
      cut.push_back(at);
    }
    w.chunks = cut.size() - 1;
    if (w.chunks > w.pieces.size()) {
      w.pieces.resize(w.chunks);
      w.ok.resize(w.chunks);
    }
    start = Clock::now();
    const bool fileStart = before == nullptr;
    constexpr std::size_t kPopulateBytes = std::size_t(2) << 20;
    const std::size_t populating = (ahead.bytes + kPopulateBytes - 1) / kPopulateBytes;
    pool.run(w.chunks + populating, [&](std::size_t k) {
      if (k >= w.chunks) {
        const std::size_t at = (k - w.chunks) * kPopulateBytes;
        GraRecorder::populate(static_cast<bit8*>(ahead.memory) + at, std::min(kPopulateBytes, ahead.bytes - at));
        return;
      }
      w.pieces[k].clear();
      w.ok[k] = char(readObjPiece(w.buffer.get() + cut[k], cut[k + 1] - cut[k], fileStart && k == 0, w.pieces[k]));
    });
    parsing += since(start);
    return true;
  };
  // The builder takes one window's statements while the pool parses the next.
  std::vector<nat> scratch;
  std::uint64_t vertices = 0, normals = 0;
  Window* current = &windows[0];
  Window* next = &windows[1];
  if (!prepare(*current, nullptr)) return false;
  for (;;) {
    // This window's words and as many again for the next, whose pages the pool faults in.
    std::uint64_t words = 0;
    for (std::size_t k = 0; k < current->chunks; ++k) words += current->pieces[k].words();
    ahead = current->last ? GraRecorder::Span{} : recorder.provision(2 * words);
    std::future<bool> parsed;
    if (!current->last) parsed = std::async(std::launch::async, [&, current, next] { return prepare(*next, current); });
    const auto start = Clock::now();
    bool ok = true;
    for (std::size_t k = 0; k < current->chunks && ok; ++k)
      ok = current->ok[k] && current->pieces[k].replay(builder, vertices, normals, scratch);
    recording += since(start);
    if (parsed.valid() && !parsed.get()) ok = false;
    if (!ok) return false;
    if (progress && length > 0) progress(0.95 * double(offset) / double(length));
    if (current->last) break;
    std::swap(current, next);
  }
  if (times) *times = {reading, parsing, recording};
  return true;
}

}  // namespace kavelo::import
