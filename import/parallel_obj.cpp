#include "import/parallel_obj.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "import/obj_face.h"
#include "import/obj_piece.h"
#include "import/obj_reader.h"

namespace kavelo::import {

namespace {

using Clock = std::chrono::steady_clock;
double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Marks a face's first word once it is known to be recorded as its ears.
constexpr nat kFaceSplit = 0x40000000u;
constexpr nat kCornerMask = ~(kFaceHasNormals | kFaceSplit);

// The file's text, in memory of its own so that it goes back to the system once parsed.
class Text {
 public:
  explicit Text(std::size_t bytes) : bytes_(bytes) {
    if (bytes_ == 0) return;
    memory_ = ::mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory_ == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    ::madvise(memory_, bytes_, MADV_HUGEPAGE);
#endif
  }
  ~Text() { release(); }
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;

  bit8* data() const { return static_cast<bit8*>(memory_); }
  void release() {
    if (memory_ && memory_ != MAP_FAILED) ::munmap(memory_, bytes_);
    memory_ = nullptr;
  }

 private:
  void* memory_ = nullptr;
  std::size_t bytes_;
};

// Whether a piece may end after the line feed at b[k]: no backslash joins the next line to it.
inline bool endsLine(const bit8* b, std::size_t k) {
  if (k >= 1 && b[k - 1] == '\\') return false;
  if (k >= 2 && b[k - 1] == '\r' && b[k - 2] == '\\') return false;
  return true;
}

// Where the piece that should start near `at` starts: after the first line end at or past
// at, or at size when there is none.
std::size_t pieceStart(const bit8* b, std::size_t at, std::size_t size) {
  while (at < size) {
    const void* lf = std::memchr(b + at, '\n', size - at);
    if (!lf) return size;
    const std::size_t k = std::size_t(static_cast<const bit8*>(lf) - b);
    if (endsLine(b, k)) return k + 1;
    at = k + 1;
  }
  return size;
}

// Faces of one size in a row, as the layout of the blocks takes them.
struct Run {
  nat words, faces;
};

// Everything known about one piece of the file.
struct Piece {
  ObjPiece parsed;
  std::uint64_t verticesBefore = 0, normalsBefore = 0;
  std::vector<Run> runs;
  bool read = false;
  bool large = false;  // some face has more than three corners (and may be split)
  // Where its faces begin in the chain of blocks: the block, and the words of it before them.
  std::size_t block = 0;
  nat blockWords = 0;
};

void addRun(std::vector<Run>& runs, std::uint64_t words) {
  if (!runs.empty() && runs.back().words == words && runs.back().faces < 0xFFFFFFFFu)
    ++runs.back().faces;
  else
    runs.push_back({nat(words), 1});
}

// The faces' indexes made absolute, and the runs of face sizes; a face that may be split is
// judged against the vertices (all of them gathered by now).
void measurePiece(Piece& p, const Vec3f* vertices) {
  std::vector<nat>& f = p.parsed.faces;
  p.runs.clear();
  for (std::size_t at = 0; at < f.size();) {
    nat& head = f[at];
    const nat count = head & kCornerMask;
    const bool normals = (head & kFaceHasNormals) != 0;
    nat* indexes = f.data() + at + 1;
    if (p.parsed.hasRelative) {
      for (nat i = 0; i < count; ++i) indexes[i] = resolvePieceIndex(indexes[i], p.verticesBefore);
      if (normals)
        for (nat i = 0; i < count; ++i) indexes[count + i] = resolvePieceIndex(indexes[count + i], p.normalsBefore);
    }
    bool split = false;
    if (count > 3 && count <= kMaxClippedCorners) {
      split = splitsIntoEars(vertices, indexes, count, newellArea(vertices, indexes, count));
      if (split) head |= kFaceSplit;
    }
    p.large = p.large || count > 3;
    addRun(p.runs, faceWords(count, normals, split));
    at += 1 + std::size_t(count) * (normals ? 2 : 1);
  }
}

// The block spills of a one-pass recording, from `used` words in the block recording is in:
// the words each block of the chain takes, and where each piece begins in it.
std::vector<nat> layBlocks(std::vector<Piece>& pieces, nat used) {
  constexpr nat kRoom = GraRecorder::kInstructionWords;
  std::vector<nat> blocks;
  nat u = used, words = 0;
  auto put = [&](nat n) {
    if (u + n > kRoom) {
      blocks.push_back(words);
      u = words = 0;
    }
    u += n;
    words += n;
  };
  for (Piece& p : pieces) {
    p.block = blocks.size();
    p.blockWords = words;
    for (const Run& run : p.runs) {
      for (nat left = run.faces; left > 0;) {
        // Whole faces while they fit; the one that does not, an instruction at a time.
        const nat fit = std::min<nat>(left, (kRoom - u) / run.words);
        u += fit * run.words;
        words += fit * run.words;
        left -= fit;
        if (left == 0) break;
        put(1);
        for (nat k = (run.words - 2) / 4; k > 0; --k) put(4);
        put(1);
        --left;
      }
    }
  }
  blocks.push_back(words);
  return blocks;
}

// The words of one piece's faces, handed out along the chain from where the piece begins.
class ChainRoom {
 public:
  ChainRoom(const GraRecorder::Chain& chain, const std::vector<nat>& words, std::size_t block, nat used)
      : chain_(chain), words_(words), block_(block), pos_(used), base_(chain.at(block)), limit_(words[block]) {}

  nat* at(nat n) {
    if (pos_ == limit_) {
      ++block_;
      base_ = chain_.at(block_);
      pos_ = 0;
      limit_ = words_[block_];
    }
    nat* p = base_ + pos_;
    pos_ += n;
    // The jump out of the first block is the recorder's, and the last one links nowhere yet.
    if (pos_ == limit_ && block_ != 0 && block_ + 1 < words_.size()) chain_.writeJump(block_);
    return p;
  }

 private:
  const GraRecorder::Chain& chain_;
  const std::vector<nat>& words_;
  std::size_t block_;
  nat pos_;
  nat* base_;
  nat limit_;
};

void recordPiece(Piece& p, const GraRecorder::Chain& chain, const std::vector<nat>& blockWords, const Vec3f* vertices,
                 const Vec3f* normals) {
  ChainRoom room(chain, blockWords, p.block, p.blockWords);
  FaceWords<ChainRoom> calls(room);
  std::vector<std::array<nat, 3>> ears;
  const std::vector<nat>& f = p.parsed.faces;
  for (std::size_t at = 0; at < f.size();) {
    const nat head = f[at];
    const nat count = head & kCornerMask;
    const bool hasNormals = (head & kFaceHasNormals) != 0;
    const nat* indexes = f.data() + at + 1;
    const Vec3f area = needsArea(count, hasNormals) ? newellArea(vertices, indexes, count) : Vec3f{0, 0, 0};
    const bool split = (head & kFaceSplit) != 0;
    if (split) clipEars(vertices, indexes, count, area, ears);
    emitFace(calls, vertices, normals, count, indexes, hasNormals ? indexes + count : nullptr, area,
             split ? &ears : nullptr);
    at += 1 + std::size_t(count) * (hasNormals ? 2 : 1);
  }
}

}  // namespace

bool readObjInParallel(WorkPool& pool, StdioFile& file, std::uint64_t length, GraRecorder& recorder, ObjCounts& counts,
                       const ImportProgress& progress, ObjPhaseTimes* times) {
  if (length >= (std::uint64_t(1) << 40)) return false;
  const int fd = ::fileno(file.handle());
  const std::size_t size = std::size_t(length), threads = pool.threads();
  auto start = Clock::now();

  // Read in pieces on every thread.
  Text text(size);
  constexpr std::size_t kReadPiece = std::size_t(1) << 20;
  const std::size_t reads = (size + kReadPiece - 1) / kReadPiece;
  std::vector<char> readOk(reads, 0);
  pool.run(reads, [&](std::size_t k) {
    std::size_t at = k * kReadPiece;
    const std::size_t end = std::min(size, at + kReadPiece);
    while (at < end) {
      const ssize_t got = ::pread(fd, text.data() + at, end - at, off_t(at));
      if (got <= 0) return;
      at += std::size_t(got);
    }
    readOk[k] = 1;
  });
  if (!std::all_of(readOk.begin(), readOk.end(), [](char c) { return c != 0; })) return false;
  const double reading = since(start);
  if (progress) progress(0.1);

  // Pieces of whole lines, several per thread so that a slow one does not hold the rest up.
  start = Clock::now();
  const std::size_t aim = std::clamp<std::size_t>(size / (threads * 4), std::size_t(64) << 10, std::size_t(4) << 20);
  std::vector<std::size_t> cut{0};
  while (cut.back() < size) cut.push_back(pieceStart(text.data(), std::max(cut.back(), cut.back() + aim - 1), size));
  std::vector<Piece> pieces(cut.size() - 1);
  pool.run(pieces.size(), [&](std::size_t k) {
    Piece& p = pieces[k];
    p.read = readObjPiece(text.data() + cut[k], cut[k + 1] - cut[k], k == 0, p.parsed);
  });
  text.release();

  // Each piece's place among the vertices and normals; a face may only use those before it.
  std::uint64_t vertices = 0, normals = 0, faces = 0;
  bool large = false;
  for (Piece& p : pieces) {
    if (!p.read || p.parsed.verticesBefore > std::int64_t(vertices) || p.parsed.normalsBefore > std::int64_t(normals))
      return false;
    p.verticesBefore = vertices;
    p.normalsBefore = normals;
    vertices += p.parsed.vertices.size();
    normals += p.parsed.normals.size();
    faces += p.parsed.faceCount;
  }
  if (vertices >= (std::uint64_t(1) << 31) || normals >= (std::uint64_t(1) << 31)) return false;
  std::unique_ptr<Vec3f[]> allVertices(new Vec3f[std::max<std::uint64_t>(vertices, 1)]);
  std::unique_ptr<Vec3f[]> allNormals(new Vec3f[std::max<std::uint64_t>(normals, 1)]);
  pool.run(pieces.size(), [&](std::size_t k) {
    Piece& p = pieces[k];
    std::copy(p.parsed.vertices.begin(), p.parsed.vertices.end(), allVertices.get() + p.verticesBefore);
    std::copy(p.parsed.normals.begin(), p.parsed.normals.end(), allNormals.get() + p.normalsBefore);
    std::vector<Vec3f>().swap(p.parsed.vertices);
    std::vector<Vec3f>().swap(p.parsed.normals);
  });
  pool.run(pieces.size(), [&](std::size_t k) { measurePiece(pieces[k], allVertices.get()); });
  for (const Piece& p : pieces) large = large || p.large;
  (void)large;
  const double parsing = since(start);
  if (progress) progress(0.5);

  // The blocks as one pass fills them, then every piece's faces into their place.
  start = Clock::now();
  const std::vector<nat> blockWords = layBlocks(pieces, recorder.wordsInCurrentBlock());
  const GraRecorder::Chain chain = recorder.reserveChain(blockWords);
  pool.run(pieces.size(), [&](std::size_t k) {
    recordPiece(pieces[k], chain, blockWords, allVertices.get(), allNormals.get());
    std::vector<nat>().swap(pieces[k].parsed.faces);
  });
  const double recording = since(start);
  if (progress) progress(0.95);

  counts.vertices = std::move(allVertices);
  counts.vertexCount = vertices;
  counts.normalCount = normals;
  counts.faceCount = faces;
  if (times) *times = {reading, parsing, recording};
  return true;
}

}  // namespace kavelo::import
