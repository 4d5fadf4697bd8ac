#include "import/parallel_obj.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <array>
#include <chrono>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "import/mapped_array.h"
#include "import/mesh_program.h"
#include "import/obj_face.h"
#include "import/obj_piece.h"
#include "import/obj_reader.h"

namespace kavelo::import {

namespace {

using Clock = std::chrono::steady_clock;
double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Whether a piece may end after the line feed at b[k]: no backslash joins the next line to it.
inline bool endsLine(const bit8* b, std::size_t k) {
  if (k >= 1 && b[k - 1] == '\\') return false;
  if (k >= 2 && b[k - 1] == '\r' && b[k - 2] == '\\') return false;
  return true;
}

// [from, from + n) of the file into out; false when it cannot be read whole.
bool readRange(int fd, bit8* out, std::uint64_t from, std::size_t n) {
  for (std::size_t at = 0; at < n;) {
    const ssize_t got = ::pread(fd, out + at, n - at, off_t(from + at));
    if (got <= 0) return false;
    at += std::size_t(got);
  }
  return true;
}

// The text of piece k of a file cut every `step` bytes: from after the first line end at or
// past byte k · step − 1 (the file's start for k = 0) to after the first one at or past
// (k + 1) · step − 1, so that neighbouring pieces meet. Read into buffer, which holds
// most + kObjPiecePadding bytes; false when the file cannot be read, or a line runs on for more
// than `most` bytes.
class PieceText {
 public:
  PieceText(int fd, std::uint64_t size, bit8* buffer) : fd_(fd), size_(size), buffer_(buffer) {}

  bool read(std::size_t k, std::uint64_t step, std::size_t most) {
    const std::uint64_t from = std::uint64_t(k) * step, to = std::min(size_, from + step);
    // Three bytes before the piece tell whether a line ends right before it.
    first_ = k == 0 ? 0 : from - 3;
    have_ = 0;
    most_ = most;
    if (!extend(std::size_t(std::min<std::uint64_t>(size_ - first_, to - first_ + 4096)))) return false;
    if (k == 0) {
      begin_ = 0;
    } else if (!boundary(from, begin_)) {
      return false;
    }
    if (to == size_) {
      end_ = size_;
    } else if (!boundary(to, end_)) {
      return false;
    }
    end_ = std::max(end_, begin_);
    // The line feed and the readable bytes the piece reader wants after the piece.
    const std::size_t after = std::size_t(end_ - first_);
    if (!reserve(after + kObjPiecePadding)) return false;
    std::memset(buffer_ + after, 0, kObjPiecePadding);
    buffer_[after] = '\n';
    return true;
  }
  const bit8* data() const { return buffer_ + (begin_ - first_); }
  // The bytes of the buffer written.
  std::size_t held() const { return have_ + kObjPiecePadding; }
  std::size_t size() const { return std::size_t(end_ - begin_); }

 private:
  // Whether the buffer has room for n bytes.
  bool reserve(std::size_t n) const { return n <= most_ + kObjPiecePadding; }
  // Holds at least n bytes from first_ (fewer at the file's end).
  bool extend(std::size_t n) {
    n = std::size_t(std::min<std::uint64_t>(n, size_ - first_));
    if (n <= have_) return true;
    if (n > most_ || !reserve(n)) return false;
    if (!readRange(fd_, buffer_ + have_, first_ + have_, n - have_)) return false;
    have_ = n;
    return true;
  }
  // The byte after the first line end at or past file byte at − 1 (the file's size when none).
  bool boundary(std::uint64_t at, std::uint64_t& out) {
    std::size_t k = std::size_t(at - 1 - first_);
    for (;;) {
      const bit8* b = buffer_;
      const void* lf = k < have_ ? std::memchr(b + k, '\n', have_ - k) : nullptr;
      if (lf) {
        k = std::size_t(static_cast<const bit8*>(lf) - b);
        if (endsLine(b, k)) {
          out = first_ + k + 1;
          return true;
        }
        ++k;
        continue;
      }
      if (first_ + have_ >= size_) {
        out = size_;
        return true;
      }
      k = have_;
      if (!extend(have_ * 2)) return false;
    }
  }

  int fd_;
  std::uint64_t size_;
  bit8* buffer_;
  std::uint64_t first_ = 0, begin_ = 0, end_ = 0;  // file offsets of buffer_[0] and of the piece
  std::size_t have_ = 0, most_ = 0;
};

using Span = GraRecorder::Span;

// Room for the pieces at work: a store per thread, which holds the text of its piece at hand
// and the statements of every piece it parsed, filled piece after piece. All of it is address
// space of one mapping made before the threads start (pages come as they are written): no
// thread maps memory while the others fault pages in, which would make them all wait, and it
// goes back to the system at once.
class PieceStores {
 public:
  template <class T>
  class Region {
   public:
    // Gives list the room for n items after those kept; keep() then keeps what it holds.
    void lend(PieceList<T>& list, std::size_t n) { list.attach(memory_ + used_, n); }
    void keep(const PieceList<T>& list) { used_ += list.size(); }
    // The pages it holds.
    Span pages() const { return {memory_, used_ * sizeof(T)}; }

   private:
    friend class PieceStores;
    T* memory_ = nullptr;
    std::size_t used_ = 0;
  };
  struct Store {
    bit8* text = nullptr;      // textBytes + kObjPiecePadding bytes
    std::size_t textHeld = 0;  // the most bytes of it a piece took
    Region<Vec3f> vertices, normals;
    Region<nat> faces;
  };

  // Stores for `stores` threads, each with room for all of a file of `length` bytes cut into
  // `pieces`, and for textBytes of text.
  PieceStores(std::uint64_t length, std::size_t pieces, std::size_t stores, std::size_t textBytes) {
    auto pages = [](std::size_t bytes) { return (bytes + 4095) & ~std::size_t(4095); };
    const std::size_t text = pages(textBytes + kObjPiecePadding);
    const std::size_t vertices = pages((ObjPiece::verticesFor(std::size_t(length)) + 2 * pieces) * sizeof(Vec3f));
    const std::size_t normals = pages((ObjPiece::normalsFor(std::size_t(length)) + 2 * pieces) * sizeof(Vec3f));
    const std::size_t faces = pages((ObjPiece::faceWordsFor(std::size_t(length)) + 8 * pieces) * sizeof(nat));
    storeBytes_ = text + vertices + normals + faces;
    if (stores == 0 || storeBytes_ > std::numeric_limits<std::size_t>::max() / stores) throw std::bad_alloc();
    bytes_ = stores * storeBytes_;
    void* memory = ::mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (memory == MAP_FAILED) throw std::bad_alloc();
    memory_ = static_cast<bit8*>(memory);
    all_.resize(stores);
    free_.reserve(stores);
    for (std::size_t k = 0; k < stores; ++k) {
      Store& s = all_[k];
      bit8* begin = memory_ + k * storeBytes_;
      s.text = begin;
      s.vertices.memory_ = reinterpret_cast<Vec3f*>(begin + text);
      s.normals.memory_ = reinterpret_cast<Vec3f*>(begin + text + vertices);
      s.faces.memory_ = reinterpret_cast<nat*>(begin + text + vertices + normals);
      free_.push_back(&all_[stores - 1 - k]);
    }
  }
  ~PieceStores() {
    // All but the pages given away, which lie in the order of the stores.
    bit8* at = memory_;
    for (const Span& s : given_) {
      auto* begin = static_cast<bit8*>(s.memory);
      if (begin > at) ::munmap(at, std::size_t(begin - at));
      at = begin + s.bytes;
    }
    if (at < memory_ + bytes_) ::munmap(at, std::size_t(memory_ + bytes_ - at));
  }
  PieceStores(const PieceStores&) = delete;
  PieceStores& operator=(const PieceStores&) = delete;

  // A store no other thread holds; there is one for every thread at work.
  Store* take() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (free_.empty()) throw std::bad_alloc();  // more threads at work than stores: not to be
    Store* s = free_.back();
    free_.pop_back();
    return s;
  }
  void give(Store* s) {
    std::lock_guard<std::mutex> lock(mutex_);
    free_.push_back(s);
  }
  // The pages of the faces: what each store was lent.
  void addFaceSpans(std::vector<Span>& spans) const {
    for (const Store& s : all_) spans.push_back(s.faces.pages());
  }
  // The whole pages of the text and the points, no longer needed once every piece is placed.
  std::vector<Span> pointPages() const {
    auto whole = [](void* memory, std::size_t bytes) { return Span{memory, (bytes + 4095) & ~std::size_t(4095)}; };
    std::vector<Span> spans;
    for (const Store& s : all_) {
      const Span v = s.vertices.pages(), n = s.normals.pages();
      spans.push_back(whole(s.text, s.textHeld));
      spans.push_back(whole(v.memory, v.bytes));
      spans.push_back(whole(n.memory, n.bytes));
    }
    return spans;
  }
  // Those pages belong to someone else now: they are not unmapped here.
  void gaveAway(const std::vector<Span>& spans) {
    for (const Span& s : spans)
      if (s.bytes > 0) given_.push_back(s);
  }

 private:
  bit8* memory_ = nullptr;
  std::size_t bytes_ = 0, storeBytes_ = 0;
  std::mutex mutex_;
  std::vector<Store> all_;
  std::vector<Store*> free_;
  std::vector<Span> given_;  // pages given away, in address order
};

// Everything known about one piece of the file.
struct Piece {
  ObjPiece parsed;
  bool read = false;
  std::uint64_t verticesBefore = 0, normalsBefore = 0;
  Box box{};  // of its vertices, when it has some
  // Where its faces begin in the chain of blocks: the block, and the words of it before them.
  std::size_t block = 0;
  nat blockWords = 0;
};

inline std::size_t faceLength(nat head) {
  const std::size_t count = head & kFaceCorners;
  return 1 + count * ((head & kFaceHasNormals) && !(head & kFaceNormalsAreVertices) ? 2 : 1);
}

// The piece's vertices and normals into the file's arrays, and its indexes made absolute.
void placePiece(Piece& p, Vec3f* vertices, Vec3f* normals) {
  const PieceList<Vec3f>& v = p.parsed.vertices;
  if (!v.empty()) p.box = boundingBox(v.data(), nat(v.size()));
  std::copy(v.begin(), v.end(), vertices + p.verticesBefore);
  std::copy(p.parsed.normals.begin(), p.parsed.normals.end(), normals + p.normalsBefore);
  if (!p.parsed.hasRelative) return;
  const PieceList<nat>& f = p.parsed.faces;
  for (std::size_t at = 0; at < f.size(); at += faceLength(f[at])) {
    const nat head = f[at], count = head & kFaceCorners;
    nat* indexes = f.data() + at + 1;
    for (nat i = 0; i < count; ++i) indexes[i] = resolvePieceIndex(indexes[i], p.verticesBefore);
    if ((head & kFaceHasNormals) && !(head & kFaceNormalsAreVertices))
      for (nat i = count; i < 2 * count; ++i) indexes[i] = resolvePieceIndex(indexes[i], p.normalsBefore);
  }
}

// The runs of face sizes again, now that the vertices tell which faces are split (and marked so).
void measurePiece(Piece& p, const Vec3f* vertices) {
  const PieceList<nat>& f = p.parsed.faces;
  std::vector<FaceRun>& runs = p.parsed.runs;
  runs.clear();
  for (std::size_t at = 0; at < f.size(); at += faceLength(f[at])) {
    nat& head = f[at];
    const nat count = head & kFaceCorners;
    const nat* indexes = f.data() + at + 1;
    bool split = false;
    if (count > 3 && count <= kMaxClippedCorners) {
      split = splitsIntoEars(vertices, indexes, count, newellArea(vertices, indexes, count));
      if (split) head |= kFaceSplit;
    }
    addFaceRun(runs, faceWords(count, (head & kFaceHasNormals) != 0, split));
  }
}

// The block spills of a one-pass recording, from `used` words in the block recording is in:
// the words each block of the chain takes, and where each piece begins in it.
//
// Faces of a run are instructions of 1, then m of 4, then 1 word (begin, normals and vertices,
// end), and an instruction goes to the next block when it would not fit. A block that starts at
// instruction k of a face holds what it holds whatever came before, so within a run each block
// is found once per k and then taken whole.
std::vector<nat> layBlocks(std::vector<Piece>& pieces, nat used) {
  constexpr nat kRoom = GraRecorder::kInstructionWords;
  struct Block {
    nat words = 0, faces = 0, next = 0;  // its words, the faces it ends, the instruction after it
    bool known = false;
  };
  std::vector<Block> from;  // by the instruction a block starts at
  std::vector<nat> blocks;
  nat u = used, words = 0;  // in the block at hand: words in all, and words of the chain
  for (Piece& p : pieces) {
    p.block = blocks.size();
    p.blockWords = words;
    for (const FaceRun& run : p.parsed.runs) {
      const nat w = run.words, m = (w - 2) / 4;
      auto size = [&](nat k) { return k == 0 || k == m + 1 ? nat(1) : nat(4); };
      from.assign(std::size_t(m) + 2, Block{});
      auto blockFrom = [&](nat k) -> const Block& {
        Block& b = from[k];
        if (b.known) return b;
        nat filled = 0, faces = 0;
        for (;;) {
          if (k == 0 && filled + w <= kRoom) {
            filled += w;
            ++faces;
          } else if (filled + size(k) > kRoom) {
            break;
          } else {
            filled += size(k);
            if (++k == m + 2) {
              k = 0;
              ++faces;
            }
          }
        }
        b = {filled, faces, k, true};
        return b;
      };
      nat left = run.faces, k = 0;  // faces whose end is to come; the next instruction of the first
      while (left > 0) {
        if (k == 0 && u + w <= kRoom) {
          // Whole faces while they fit.
          const nat fit = std::min<nat>(left, (kRoom - u) / w);
          u += fit * w;
          words += fit * w;
          left -= fit;
          continue;
        }
        if (u + size(k) > kRoom) {
          blocks.push_back(words);
          u = words = 0;
          const Block& b = blockFrom(k);
          if (b.faces < left) {  // the run goes on past the new block: take it whole
            u = words = b.words;
            left -= b.faces;
            k = b.next;
            continue;
          }
        }
        u += size(k);
        words += size(k);
        if (++k == m + 2) {
          k = 0;
          --left;
        }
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

void recordPiece(const Piece& p, const GraRecorder::Chain& chain, const std::vector<nat>& blockWords,
                 const Vec3f* vertices, const Vec3f* normals) {
  ChainRoom room(chain, blockWords, p.block, p.blockWords);
  FaceWords<ChainRoom> calls(room);
  std::vector<std::array<nat, 3>> ears;
  const nat* f = p.parsed.faces.data();
  if (!f) return;  // no faces
  for (std::size_t at = 0, end = p.parsed.faces.size(); at < end; at += faceLength(f[at])) {
    const nat head = f[at], count = head & kFaceCorners;
    const bool hasNormals = (head & kFaceHasNormals) != 0, split = (head & kFaceSplit) != 0;
    const nat* indexes = f + at + 1;
    const nat* normalIndexes = !hasNormals ? nullptr : head & kFaceNormalsAreVertices ? indexes : indexes + count;
    const Vec3f area = needsArea(count, hasNormals) ? newellArea(vertices, indexes, count) : Vec3f{0, 0, 0};
    if (split) clipEars(vertices, indexes, count, area, ears);
    emitFace(calls, vertices, normals, count, indexes, normalIndexes, area, split ? &ears : nullptr);
  }
}

}  // namespace

bool readObjInParallel(WorkPool& pool, StdioFile& file, std::uint64_t length, GraRecorder& recorder, ObjCounts& counts,
                       const ImportProgress& progress, ObjPhaseTimes* times) {
  if (length >= (std::uint64_t(1) << 40)) return false;
  const int fd = ::fileno(file.handle());
  const std::size_t threads = pool.threads();
  auto start = Clock::now();

  // Read and parse pieces of whole lines, several per thread so that a slow one does not hold
  // the rest up; small, so that the text of the pieces at hand takes little memory.
  const std::uint64_t step =
      std::clamp<std::uint64_t>(length / (threads * 16), std::uint64_t(128) << 10, std::uint64_t(1) << 20);
  const std::size_t most = std::size_t(std::max<std::uint64_t>(4 * step, std::uint64_t(16) << 20));
  std::vector<Piece> pieces(std::size_t((length + step - 1) / step));
  std::atomic<std::uint64_t> readNanoseconds{0};
  PieceStores stores(length, pieces.size(), std::min<std::size_t>(threads, pieces.size()), most);
  // The file's vertices and normals, as many as its pieces may hold.
  const std::size_t vertexRoom = ObjPiece::verticesFor(std::size_t(length)) + 2 * pieces.size();
  const std::size_t normalRoom = ObjPiece::normalsFor(std::size_t(length)) + 2 * pieces.size();
  MappedArray<Vec3f, Backing::Small> allVertices{vertexRoom}, allNormals{normalRoom};
  // Pieces are counted in file order as they are parsed: each one's place among the vertices
  // and normals (a face may only use those before it) is known once those before it are
  // parsed, and they are copied there while other pieces are parsed.
  struct Count {
    std::mutex mutex;
    std::vector<char> parsed;
    std::size_t next = 0;    // the first piece not counted
    std::size_t placed = 0;  // the first piece counted and not taken to be placed
    std::uint64_t vertices = 0, normals = 0, faces = 0;
    bool maySplit = false, failed = false;
  } count;
  count.parsed.assign(pieces.size(), 0);
  // Counts piece k as parsed, and those after it that wait for it; then takes a piece to place
  // (pieces.size() when none is counted and left).
  auto countAndTake = [&](std::size_t k) {
    std::lock_guard<std::mutex> lock(count.mutex);
    count.parsed[k] = 1;
    for (; !count.failed && count.next < pieces.size() && count.parsed[count.next]; ++count.next) {
      Piece& p = pieces[count.next];
      if (!p.read || p.parsed.verticesBefore > std::int64_t(count.vertices) ||
          p.parsed.normalsBefore > std::int64_t(count.normals)) {
        count.failed = true;
        break;
      }
      p.verticesBefore = count.vertices;
      p.normalsBefore = count.normals;
      count.vertices += p.parsed.vertices.size();
      count.normals += p.parsed.normals.size();
      count.faces += p.parsed.faceCount;
      count.maySplit = count.maySplit || p.parsed.maySplit;
      if (count.vertices >= (std::uint64_t(1) << 31) || count.normals >= (std::uint64_t(1) << 31) ||
          count.vertices > vertexRoom || count.normals > normalRoom) {
        count.failed = true;
        break;
      }
    }
    return count.placed < count.next ? count.placed++ : pieces.size();
  };
  auto take = [&] {
    std::lock_guard<std::mutex> lock(count.mutex);
    return count.placed < count.next ? count.placed++ : pieces.size();
  };
  pool.run(pieces.size(), [&](std::size_t k) {
    PieceStores::Store* store = stores.take();
    PieceText text(fd, length, store->text);
    Piece& p = pieces[k];
    const auto from = Clock::now();
    p.read = text.read(k, step, most);
    store->textHeld = std::max(store->textHeld, text.held());
    readNanoseconds += std::uint64_t(std::chrono::nanoseconds(Clock::now() - from).count());
    if (p.read) {
      store->vertices.lend(p.parsed.vertices, ObjPiece::verticesFor(text.size()));
      store->normals.lend(p.parsed.normals, ObjPiece::normalsFor(text.size()));
      store->faces.lend(p.parsed.faces, ObjPiece::faceWordsFor(text.size()));
      p.read = readObjPiece(text.data(), text.size(), k == 0, p.parsed);
      store->vertices.keep(p.parsed.vertices);
      store->normals.keep(p.parsed.normals);
      store->faces.keep(p.parsed.faces);
    }
    stores.give(store);
    // Two pieces placed for each one parsed keep pace with the parsing, and leave the pieces a
    // slow one held up to all threads after the round rather than to one.
    auto place = [&](std::size_t j) {
      if (j < pieces.size()) placePiece(pieces[j], allVertices.data(), allNormals.data());
      return j < pieces.size();
    };
    if (place(countAndTake(k))) place(take());
  });
  // Reading and parsing share the round: reading's part is the time the threads spent in it.
  const double reading = std::min(since(start), double(readNanoseconds) * 1e-9 / double(threads));
  if (progress) progress(0.4);
  if (count.failed || count.next < pieces.size()) return false;
  const std::size_t placed = count.placed;
  pool.run(pieces.size() - placed,
           [&](std::size_t k) { placePiece(pieces[placed + k], allVertices.data(), allNormals.data()); });
  const std::uint64_t vertices = count.vertices, normals = count.normals, faces = count.faces;
  const bool maySplit = count.maySplit;
  if (maySplit)
    pool.run(pieces.size(), [&](std::size_t k) {
      if (pieces[k].parsed.maySplit) measurePiece(pieces[k], allVertices.data());
    });
  const double parsing = since(start) - reading;
  if (progress) progress(0.6);

  // The blocks as one pass fills them, then every piece's faces into their place.
  start = Clock::now();
  const std::vector<nat> blockWords = layBlocks(pieces, recorder.wordsInCurrentBlock());
  // The pages of the text and the points are in place: the recorder cuts blocks from them
  // instead of faulting fresh ones in, and nobody has to give them back now.
  const std::vector<Span> given = stores.pointPages();
  recorder.takePages(given);
  stores.gaveAway(given);
  const GraRecorder::Chain chain = recorder.reserveChain(blockWords);
  // The threads record pieces far apart at once: neighbours' pages share page tables, whose
  // locks the threads faulting pages in would queue on.
  const std::size_t lanes = std::min(pieces.size(), threads), perLane = (pieces.size() + lanes - 1) / lanes;
  pool.run(lanes * perLane, [&](std::size_t t) {
    const std::size_t k = (t % lanes) * perLane + t / lanes;
    if (k < pieces.size()) recordPiece(pieces[k], chain, blockWords, allVertices.data(), allNormals.data());
  });
  // The box of the vertices, joined from the pieces' in file order.
  counts.hasBox = false;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    const Piece& p = pieces[k];
    const std::uint64_t next = k + 1 < pieces.size() ? pieces[k + 1].verticesBefore : vertices;
    if (next == p.verticesBefore) continue;  // no vertices
    if (!counts.hasBox)
      counts.box = p.box;
    else
      join(counts.box, p.box);
    counts.hasBox = true;
  }
  std::vector<Span> spans{{allVertices.data(), std::size_t(vertices) * sizeof(Vec3f)},
                          {allNormals.data(), std::size_t(normals) * sizeof(Vec3f)}};
  stores.addFaceSpans(spans);
  GraRecorder::giveBack(pool, spans);
  const double recording = since(start);
  if (progress) progress(0.95);

  counts.vertexCount = vertices;
  counts.normalCount = normals;
  counts.faceCount = faces;
  if (times) *times = {reading, parsing, recording};
  return true;
}

}  // namespace kavelo::import
