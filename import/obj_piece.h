// One piece of an OBJ file once parsed on its own: its vertices, normals and faces, with
// relative indexes kept relative to the piece, and how many vertices and normals the file must
// define before the piece for every index in it to be in range.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "import/tri_mesh.h"

namespace kavelo::import {

// A face's first word: its corner count, and whether it has normals; when they are its vertex
// indexes (as in "f 1//1 2//2 3//3"), they are not kept twice. The reader of the pieces may
// mark a face split as well.
constexpr nat kFaceHasNormals = 0x80000000u;
constexpr nat kFaceSplit = 0x40000000u;
constexpr nat kFaceNormalsAreVertices = 0x20000000u;
constexpr nat kFaceCorners = 0x1FFFFFFFu;
// Marks an index the piece could not resolve: the other 31 bits are, as a signed number, the
// index counted from the piece's first vertex (or normal), so 0 and below point before it.
constexpr nat kPieceRelative = 0x80000000u;

// Faces of one size in a row, in words of the program.
struct FaceRun {
  nat words, faces;
};

// Items in room the reader of a piece is given (it fails when the room is full).
template <class T>
class PieceList {
 public:
  void attach(T* memory, std::size_t capacity) {
    data_ = memory;
    size_ = 0;
    capacity_ = capacity;
  }
  bool push(const T& item) {
    if (size_ == capacity_) return false;
    data_[size_++] = item;
    return true;
  }
  // Room for n more items, now held (to be written), or null when there is none.
  T* extend(std::size_t n) {
    if (capacity_ - size_ < n) return nullptr;
    T* at = data_ + size_;
    size_ += n;
    return at;
  }
  bool append(const T* items, std::size_t n) {
    if (capacity_ - size_ < n) return false;
    std::copy(items, items + n, data_ + size_);
    size_ += n;
    return true;
  }
  void clear() { size_ = 0; }
  T* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T* begin() const { return data_; }
  T* end() const { return data_ + size_; }
  T& operator[](std::size_t k) const { return data_[k]; }

 private:
  T* data_ = nullptr;
  std::size_t size_ = 0, capacity_ = 0;
};

struct ObjPiece {
  PieceList<Vec3f> vertices, normals;
  // Per face: its first word, its vertex indexes, then its normal indexes unless they are the
  // vertex indexes.
  PieceList<nat> faces;
  std::uint64_t faceCount = 0;
  // The faces' sizes when none is split; whether one may be (it has 4 to kMaxClippedCorners
  // corners: only its vertices tell).
  std::vector<FaceRun> runs;
  bool maySplit = false;
  // The fewest vertices and normals that must come before the piece.
  std::int64_t verticesBefore = 0, normalsBefore = 0;
  bool hasRelative = false;  // some index is marked kPieceRelative

  // Room enough for the statements of `bytes` of text: a vertex takes at least 8 bytes
  // ("v 1 2 3\n"), a normal 9, and a face no more words than half its bytes (a few more at
  // the end of the text).
  static std::size_t verticesFor(std::size_t bytes) { return bytes / 7 + 2; }
  static std::size_t normalsFor(std::size_t bytes) { return bytes / 8 + 2; }
  static std::size_t faceWordsFor(std::size_t bytes) { return bytes / 2 + 8; }

  void clear() {
    vertices.clear();
    normals.clear();
    faces.clear();
    faceCount = 0;
    runs.clear();
    maySplit = false;
    verticesBefore = normalsBefore = 0;
    hasRelative = false;
  }
};

// The words a face records: its begin and end, and 4 for each normal and vertex.
inline std::uint64_t faceWords(nat count, bool hasNormals, bool split) {
  const std::uint64_t corners = split ? 3 * (std::uint64_t(count) - 2) : count;
  return 2 + 4 * (hasNormals ? 2 * corners : corners + 1);
}

inline void addFaceRun(std::vector<FaceRun>& runs, std::uint64_t words) {
  if (!runs.empty() && runs.back().words == words && runs.back().faces < 0xFFFFFFFFu)
    ++runs.back().faces;
  else
    runs.push_back({nat(words), 1});
}

// The index a piece's word stands for, once `before` items precede the piece.
inline nat resolvePieceIndex(nat word, std::uint64_t before) {
  if (!(word & kPieceRelative)) return word;
  const std::int64_t fromPiece = std::int64_t(std::int32_t(word << 1) >> 1);
  return nat(std::int64_t(before) + fromPiece);
}

}  // namespace kavelo::import
