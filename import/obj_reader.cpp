#include "import/obj_reader.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "import/byte_reader.h"
#include "import/number_parsing.h"
#include "import/face_triangles.h"
#include "import/obj_piece.h"

namespace {

using kavelo::import::ByteReader;
using kavelo::import::isDigit;

inline bool isBlank(bit8 c) { return c == 9 || c == 11 || c == 32; }

// The bytes of the text with line continuations removed: a backslash right before LF or CR LF
// joins the two lines. A NUL byte ends the bytes: it shows a binary file, not OBJ text.
class ObjBytes {
 public:
  explicit ObjBytes(ByteReader& in) : in_(in) {}

  bool next(bit8& c) {
    if (pendingCount_) {
      c = pending_[pendingFirst_++];
      --pendingCount_;
      return true;
    }
    for (;;) {
      if (!read(c)) return false;
      if (c != '\\') return true;
      bit8 d;
      if (!read(d)) return true;
      if (d == '\n') continue;
      if (d == '\r') {
        bit8 e;
        if (!read(e)) return hold(c, d);
        if (e == '\n') continue;
        return hold(c, d, e);
      }
      return hold(c, d);
    }
  }

  std::uint64_t line() const { return in_.line(); }
  // The line of the NUL byte that ended the text; 0 when there was none.
  std::uint64_t nulLine() const { return nulLine_; }

 private:
  bool read(bit8& c) {
    if (nulLine_ || !in_.next(c)) return false;
    if (c != 0) return true;
    nulLine_ = in_.line();
    return false;
  }
  bool hold(bit8& c, bit8 d) {
    c = '\\';
    pending_[0] = d;
    pendingFirst_ = 0;
    pendingCount_ = 1;
    return true;
  }
  bool hold(bit8& c, bit8 d, bit8 e) {
    hold(c, d);
    pending_[1] = e;
    pendingCount_ = 2;
    return true;
  }

  ByteReader& in_;
  bit8 pending_[2];
  nat pendingFirst_ = 0, pendingCount_ = 0;
  std::uint64_t nulLine_ = 0;
};

// The bytes of memory that holds no backslash and no NUL byte: what ObjBytes would deliver,
// without its tests on every byte.
struct RawBytes {
  const bit8* at;
  const bit8* end;
  bool next(bit8& c) {
    if (at == end) return false;
    c = *at++;
    return true;
  }
  static std::uint64_t line() { return 0; }  // a piece's failures are told by readObj
};

// The common forms of numbers, read straight from memory where a piece is read: what the
// general readers would make of them, or null where those readers must decide (a form not
// handled here, or the end of the data).
// The bytes of a piece end in a line feed, and 15 readable bytes follow (readObjPiece), so these
// readers stop at a line's end without testing for the end of the data, and read eight bytes
// at a time.
namespace quick {

inline std::uint64_t eightBytes(const bit8* p) {
  std::uint64_t x;
  std::memcpy(&x, p, sizeof x);
  return x;
}

// The decimal digits from p on (at most 20 looked at): their value in m, and the byte after
// them. Eight at a time: a byte is a digit when, less '0', it is below 10.
inline const bit8* digits(const bit8* p, std::uint64_t& m) {
  using kavelo::import::eightDigitsValue;
  using kavelo::import::kZeroDigits;
  using kavelo::import::leadingDigitCount;
  const std::uint64_t t = eightBytes(p) ^ kZeroDigits;
  const int n = leadingDigitCount(t);
  if (n == 0) {
    m = 0;
    return p;
  }
  // The n digits as the last of eight, the first ones 0.
  std::uint64_t v = eightDigitsValue(t << (8 * (8 - n)));
  p += n;
  if (n == 8)
    for (int more = 0; more < 12 && isDigit(*p); ++more) v = v * 10 + std::uint64_t(*p++ - '0');
  m = v;
  return p;
}

// [-]digits[.digits] whose digit runs each stay below 2^24 (so both are exact in single
// precision), followed by a byte other than an exponent's: the value parseFloat computes.
inline const bit8* number(const bit8* p, float& out) {
  using kavelo::import::kFractionDivisors;
  const bool negative = *p == '-';
  p += negative;
  std::uint64_t m;
  const bit8* q = digits(p, m);
  if (q == p || q - p > 19 || m >= (std::uint64_t(1) << 24)) return nullptr;
  float value = float(m);
  if (*q == '.') {
    p = q + 1;
    q = digits(p, m);
    if (q == p || q - p > 19 || m >= (std::uint64_t(1) << 24)) return nullptr;
    value = value + float(m) / kFractionDivisors.value[q - p];
  }
  if (*q == 'e' || *q == 'E' || isDigit(*q)) return nullptr;
  out = negative ? -value : value;
  return q;
}

// [-]digits, at most 9 of them: a face's index as faceIndex reads it.
inline const bit8* index(const bit8* p, std::int64_t& out) {
  const bool negative = *p == '-';
  p += negative;
  std::uint64_t m;
  const bit8* q = digits(p, m);
  if (q == p || q - p > 9) return nullptr;
  out = negative ? -std::int64_t(m) : std::int64_t(m);
  return q;
}

inline bool isBlankOrLineEnd(bit8 c) { return isBlank(c) || c == '\n' || c == '\r'; }

// Whether the n bytes (1 to 8) at p and at q are the same, read eight at a time.
inline bool sameBytes(const bit8* p, const bit8* q, std::size_t n) {
  const std::uint64_t mask = n == 8 ? ~std::uint64_t(0) : (std::uint64_t(1) << (8 * n)) - 1;
  return ((eightBytes(p) ^ eightBytes(q)) & mask) == 0;
}

}  // namespace quick

using kavelo::import::kFaceHasNormals;
using kavelo::import::kFaceNormalsAreVertices;
using kavelo::import::kPieceRelative;
using kavelo::import::ObjPiece;

// The statements of a piece, kept in the piece with its indexes as the piece sees them; an
// absolute index also tells how many items must precede the piece for it to be in range.
class PieceSink {
 public:
  explicit PieceSink(ObjPiece& piece) : piece_(piece) {}

  void addVertex(float x, float y, float z) { failed_ = !piece_.vertices.push({x, y, z}) || failed_; }
  void addNormal(float x, float y, float z) { failed_ = !piece_.normals.push({x, y, z}) || failed_; }
  void addFace(nat count, const nat* vertexIndexes, const nat* normalIndexes) {
    // Triangles, the common faces, with loops of a count known here.
    if (count == 3)
      add<3>(3, vertexIndexes, normalIndexes);
    else
      add<0>(count, vertexIndexes, normalIndexes);
  }
  bool hasFailed() const { return failed_; }

 private:
  template <nat kCount>
  void add(nat count, const nat* vertexIndexes, const nat* normalIndexes) {
    if constexpr (kCount != 0) count = kCount;
    bool same = normalIndexes != nullptr;
    if (same)
      for (nat i = 0; i < count; ++i)
        same = same && vertexIndexes[i] == normalIndexes[i] && !(vertexIndexes[i] & kPieceRelative);
    const bool keepNormals = normalIndexes && !same;
    nat* out = piece_.faces.extend(1 + std::size_t(count) * (keepNormals ? 2 : 1));
    if (out) {
      *out = count | (normalIndexes ? kFaceHasNormals : 0) | (same ? kFaceNormalsAreVertices : 0);
      for (nat i = 0; i < count; ++i) out[1 + i] = vertexIndexes[i];
      if (keepNormals)
        for (nat i = 0; i < count; ++i) out[1 + count + i] = normalIndexes[i];
    } else {
      failed_ = true;
    }
    need<kCount>(vertexIndexes, count, piece_.vertices.size(), piece_.verticesBefore);
    if (normalIndexes) need<kCount>(normalIndexes, count, piece_.normals.size(), piece_.normalsBefore);
    ++piece_.faceCount;
    kavelo::import::addFaceRun(piece_.runs, kavelo::import::faceWords(count, normalIndexes != nullptr, false));
    piece_.maySplit = piece_.maySplit || (count > 3 && count <= kavelo::import::kMaxClippedCorners);
  }

  // Index k of those the builder takes is in range when it is at least 1 and the file defines
  // at least k − (those defined in the piece so far) before the piece. A relative index (its
  // reader noted what it needs) counts as 0 here, and none is 0 itself.
  template <nat kCount>
  void need(const nat* indexes, nat count, std::size_t inPiece, std::int64_t& before) {
    if constexpr (kCount != 0) count = kCount;
    nat most = 0;
    bool zero = false;
    for (nat i = 0; i < count; ++i) {
      const nat k = indexes[i];
      zero = zero || k == 0;
      most = std::max(most, k & kPieceRelative ? 0 : k);
    }
    if (zero) failed_ = true;
    before = std::max(before, std::int64_t(most) - std::int64_t(inPiece));
  }

  ObjPiece& piece_;
  bool failed_ = false;
};

// The reader of a whole file (over ObjBytes, into an IObjSink) and of a piece (kPiece: over
// memory, into a PieceSink, relative indexes kept relative to the piece).
template <class Bytes, class Sink, bool kPiece>
class ObjParser {
 public:
  ObjParser(Bytes& in, Sink& sink, kavelo::Failure* failure, ObjPiece* piece = nullptr)
      : in_(in), sink_(sink), failure_(failure), piece_(piece) {}

  bool run() {
    bit8 c;
    if (!in_.next(c)) return true;
    for (;;) {
      switch (c) {
        case 9:
        case 10:
        case 11:
        case 32: break;
        case 'v':
          if constexpr (kRaw) {
            if (quickVector()) break;
          }
          if (!vertexStatement(c)) return false;
          break;
        case 'f':
          if constexpr (kRaw) {
            if (quickFace()) {
              if (sink_.hasFailed()) return fail("the face was rejected");
              break;
            }
          }
          if (!faceStatement(c)) return false;
          if (sink_.hasFailed()) return fail("the face was rejected");
          break;
        default:
          if (!skipLine(c)) return true;
      }
      if (!in_.next(c)) return true;
    }
  }

 private:
  static constexpr bool kRaw = std::is_same_v<Bytes, RawBytes>;

  // The bytes after this line's line feed, or null when the data ends first.
  const bit8* afterLine(const bit8* p) const {
    const void* lf = std::memchr(p, '\n', std::size_t(in_.end - p));
    return lf ? static_cast<const bit8*>(lf) + 1 : nullptr;
  }

  // "v x y z" and "vn x y z" in their common form, after the "v": true when the statement was
  // read (up to its line's end), false when the general reader is to read it (nothing consumed).
  bool quickVector() {
    const bit8* p = in_.at;
    const bit8* end = in_.end;
    bool normal = false;
    if (*p == 'n') {
      normal = true;
      ++p;
      if (*p != ' ' && *p != '\t') return false;
    } else if (!isBlank(*p)) {
      return false;
    }
    float xyz[3];
    for (float& value : xyz) {
      while (*p == ' ' || *p == '\t') ++p;
      p = quick::number(p, value);
      if (!p || !quick::isBlankOrLineEnd(*p)) return false;
    }
    if (p >= end) return false;
    p = *p == '\n' ? p + 1 : afterLine(p);
    if (!p) return false;
    if (normal) {
      sink_.addNormal(xyz[0], xyz[1], xyz[2]);
      ++normals_;
    } else {
      sink_.addVertex(xyz[0], xyz[1], xyz[2]);
      ++vertices_;
    }
    in_.at = p;
    return true;
  }

  // A face of up to 64 corners v, v/t, v/t/n or v//n in their common form, after the "f", as
  // quickVector reads a vector.
  bool quickFace() {
    constexpr nat kMost = 64;
    const bit8* p = in_.at;
    const bit8* end = in_.end;
    if (!isBlank(*p)) return false;
    nat vertex[kMost], normal[kMost];
    nat count = 0, normals = 0;
    for (;;) {
      while (isBlank(*p)) ++p;
      if (*p == '\n' || *p == '\r' || *p == '#') break;
      if (count == kMost) return false;
      std::int64_t index;
      const bit8* digits = p;
      p = quick::index(p, index);
      if (!p || !resolve(index, vertices_, "vertex", vertex[count])) return false;
      const std::size_t length = std::size_t(p - digits);
      if (p[0] == '/' && p[1] == '/' && index > 0 && length <= 8 && quick::sameBytes(p + 2, digits, length) &&
          !isDigit(p[2 + length])) {
        // "v//v", the common form of a corner whose normal has its vertex's index: the same
        // digits, the same index (a positive one resolves alike for vertices and normals).
        normal[normals++] = vertex[count];
        p += 2 + length;
      } else if (*p == '/') {
        ++p;
        if (*p != '/') {
          std::int64_t texture;
          p = quick::index(p, texture);
          if (!p) return false;
        }
        if (*p == '/') {
          p = quick::index(p + 1, index);
          if (!p || !resolve(index, normals_, "normal", normal[normals])) return false;
          ++normals;
        }
      }
      if (!quick::isBlankOrLineEnd(*p) && *p != '#') return false;
      ++count;
    }
    if (p >= end) return false;
    if (count < 3) return false;
    p = *p == '\n' ? p + 1 : afterLine(p);
    if (!p) return false;
    sink_.addFace(count, vertex, normals == count ? normal : nullptr);
    in_.at = p;
    return true;
  }

  bool fail(std::string reason) {
    if (failure_ && failure_->text.empty()) {
      failure_->text = std::move(reason);
      failure_->place = kavelo::Place::line(in_.line());
    }
    return false;
  }
  // Up to and including the line feed; c is the last byte read. False at the end of data.
  bool skipLine(bit8& c) {
    if constexpr (kRaw) {
      if (c == '\n') return true;
      const bit8* p = afterLine(in_.at);
      if (!p) {
        in_.at = in_.end;
        return false;
      }
      in_.at = p;
      c = '\n';
      return true;
    }
    while (c != '\n')
      if (!in_.next(c)) return false;
    return true;
  }
  bool vector(bit8& c, float& x, float& y, float& z) {
    using kavelo::import::parseFloat;
    return parseFloat(in_, c, x) && parseFloat(in_, c, y) && parseFloat(in_, c, z);
  }

  bool vertexStatement(bit8& c) {
    if (!in_.next(c)) return fail("the file ends after \"v\"");
    float x, y, z;
    if (isBlank(c)) {
      if (!vector(c, x, y, z))
        return fail("a vertex coordinate cannot be read (not a number, or beyond the float range)");
      sink_.addVertex(x, y, z);
      ++vertices_;
    } else if (c == 'n') {
      if (!in_.next(c)) return fail("the file ends after \"vn\"");
      if (c != ' ' && c != '\t') return fail("\"vn\" must be followed by a blank");
      if (!vector(c, x, y, z))
        return fail("a normal coordinate cannot be read (not a number, or beyond the float range)");
      sink_.addNormal(x, y, z);
      ++normals_;
    }
    skipLine(c);
    return true;
  }

  // Relative indexes come back negative. c is the index's first byte, which must be a digit
  // or a minus sign; on success c is the byte after its digits.
  bool faceIndex(bit8& c, std::int64_t& index) {
    const bool negative = c == '-';
    if (negative && !in_.next(c)) return false;
    std::uint64_t m;
    if (!kavelo::import::readMagnitude(in_, c, 0xFFFFFFFFu, m)) return false;
    index = negative ? -std::int64_t(m) : std::int64_t(m);
    return true;
  }
  // A relative index −k is the k-th latest of count items; positive ones stay as they are.
  bool resolve(std::int64_t index, std::uint64_t count, const char* what, nat& out) {
    if constexpr (kPiece) {
      // Kept for the caller, who knows the counts before this piece of the file. −k needs k
      // items, those of the piece so far among them.
      const std::uint64_t magnitude = index < 0 ? std::uint64_t(-index) : std::uint64_t(index);
      if (magnitude >= kPieceRelative) return fail("index beyond what a piece of the file may hold");
      if (index >= 0) {
        out = nat(index);
        return true;
      }
      std::int64_t& before = what[0] == 'v' ? piece_->verticesBefore : piece_->normalsBefore;
      before = std::max(before, -index - std::int64_t(count));
      out = kPieceRelative | (nat(std::int64_t(count) + 1 + index) & ~kPieceRelative);
      piece_->hasRelative = true;
      return true;
    }
    if (index >= 0) {
      out = nat(index);
      return true;
    }
    if (std::uint64_t(-index) > count)
      return fail("relative " + std::string(what) + " index " + std::to_string(index) + " points before the first " +
                  what + " (" + std::to_string(count) + " defined so far)");
    out = nat(count + 1 - std::uint64_t(-index));
    return true;
  }
  static bool endsFace(bit8 c) { return c == '\n' || c == '\r' || c == '#'; }
  static bool endsReference(bit8 c) { return isBlank(c) || endsFace(c); }
  static bool startsIndex(bit8 c) { return isDigit(c) || c == '-'; }

  // What was read of a reference when it stopped, kept as numbers so that the quote of a bad
  // reference is built only when one fails.
  struct Seen {
    bool minus = false;  // only a minus sign was read
    bool haveVertex = false, firstSlash = false, haveTexture = false, secondSlash = false, haveNormal = false;
    std::int64_t vertex = 0, texture = 0, normal = 0;

    std::string text() const {
      std::string t = minus ? "-" : "";
      if (haveVertex) t = std::to_string(vertex);
      if (firstSlash) t += '/';
      if (haveTexture) t += std::to_string(texture);
      if (secondSlash) t += '/';
      if (haveNormal) t += std::to_string(normal);
      return t;
    }
  };

  // A face reference that cannot be read: the message quotes it, from what was read of it up
  // to where it stopped and on to the next blank.
  bool badReference(const Seen& seen, bit8 c, const char* why) {
    std::string token = seen.text();
    if (!endsReference(c)) {
      token += char(c);
      bit8 d;
      while (token.size() < 40 && in_.next(d) && !endsReference(d)) token += char(d);
    }
    return fail("face token \"" + token + "\" " + why +
                " (a corner is written v, v/t, v/t/n or v//n, with whole numbers)");
  }

  // One reference v, v/t, v/t/n or v//n starting at c; the texture and normal fields may be
  // empty ("1/", "1//", "1/2/"). On success c is the byte after it, and atEnd tells whether the
  // data ended there instead (c is then the reference's last byte).
  bool faceReference(bit8& c, bool& atEnd) {
    Seen seen;
    seen.minus = c == '-';
    std::int64_t index;
    if (!faceIndex(c, index)) return badReference(seen, c, "is not a vertex index (or is beyond 4294967295)");
    // A number's reader stops at the byte after it, or at its own last digit when the data ends.
    atEnd = isDigit(c);
    seen.haveVertex = true;
    seen.vertex = index;
    nat v;
    if (!resolve(index, vertices_, "vertex", v)) return false;
    if (vertexIndexes_.size() == kMaxFaceVertices)
      return fail("a face has more than " + std::to_string(kMaxFaceVertices) + " vertices");
    vertexIndexes_.push_back(v);
    if (!atEnd && c == '/') {
      seen.firstSlash = true;
      atEnd = !in_.next(c);
      if (!atEnd && startsIndex(c)) {
        std::int64_t ignored;  // the texture index
        if (!faceIndex(c, ignored)) return badReference(seen, c, "has an unreadable texture index");
        atEnd = isDigit(c);
        seen.haveTexture = true;
        seen.texture = ignored;
      }
      if (!atEnd && c == '/') {
        seen.secondSlash = true;
        atEnd = !in_.next(c);
        if (!atEnd && startsIndex(c)) {
          if (!faceIndex(c, index)) return badReference(seen, c, "has an unreadable normal index");
          atEnd = isDigit(c);
          seen.haveNormal = true;
          seen.normal = index;
          nat n;
          if (!resolve(index, normals_, "normal", n)) return false;
          if (normalIndexes_.size() < kMaxFaceVertices) normalIndexes_.push_back(n);
        }
      }
    }
    if (!atEnd && !endsReference(c)) return badReference(seen, c, "has an unexpected character");
    return true;
  }

  bool faceStatement(bit8& c) {
    if (!in_.next(c)) return fail("the file ends after \"f\"");
    if (!isBlank(c)) {
      skipLine(c);
      return true;
    }
    vertexIndexes_.clear();
    normalIndexes_.clear();
    bool atEnd = false;
    for (;;) {
      while (isBlank(c))
        if (!in_.next(c)) {
          atEnd = true;
          break;
        }
      if (atEnd || endsFace(c)) break;
      if (!faceReference(c, atEnd)) return false;
      if (atEnd) break;
    }
    const nat count = nat(vertexIndexes_.size());
    if (count < 3) return fail("a face needs at least three vertices; this one has " + std::to_string(count));
    sink_.addFace(count, vertexIndexes_.data(),
                  normalIndexes_.size() == vertexIndexes_.size() ? normalIndexes_.data() : nullptr);
    if (!atEnd) skipLine(c);
    return true;
  }

  Bytes& in_;
  Sink& sink_;
  kavelo::Failure* failure_;
  ObjPiece* piece_;
  std::uint64_t vertices_ = 0, normals_ = 0;
  std::vector<nat> vertexIndexes_, normalIndexes_;
};

}  // namespace

bool readObj(IReadFile& file, IObjSink& sink, kavelo::Failure* failure, const ReadProgress* progress) {
  ByteReader in(file, progress);
  bit8 head[3];
  const std::size_t n = in.peek(head, 3);
  if (n >= 2 && ((head[0] == 0xFF && head[1] == 0xFE) || (head[0] == 0xFE && head[1] == 0xFF))) {
    if (failure) {
      failure->text =
          "the file is UTF-16 text (it begins with a byte-order mark); OBJ files are read as ASCII or UTF-8";
      failure->place = kavelo::Place::line(1);
    }
    return false;
  }
  if (n == 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF) in.skip(3);
  ObjBytes bytes(in);
  const bool read = ObjParser<ObjBytes, IObjSink, false>(bytes, sink, failure).run();
  if (bytes.nulLine()) {
    if (failure) {
      failure->text = "not a text file (a NUL byte)";
      failure->place = kavelo::Place::line(bytes.nulLine());
    }
    return false;
  }
  return read;
}

bool readObjPiece(const bit8* data, std::size_t size, bool fileStart, kavelo::import::ObjPiece& piece) {
  if (size >= (std::size_t(1) << 31)) return false;
  if (std::memchr(data, 0, size)) return false;  // not text: readObj says where
  std::size_t skip = 0;
  if (fileStart) {
    if (size >= 2 && ((data[0] == 0xFF && data[1] == 0xFE) || (data[0] == 0xFE && data[1] == 0xFF))) return false;
    if (size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) skip = 3;
  }
  PieceSink sink(piece);
  kavelo::Failure failure;
  if (!std::memchr(data, '\\', size)) {
    RawBytes bytes{data + skip, data + size};
    return ObjParser<RawBytes, PieceSink, true>(bytes, sink, &failure, &piece).run();
  }
  ByteReader in(data + skip, size - skip);
  ObjBytes bytes(in);
  return ObjParser<ObjBytes, PieceSink, true>(bytes, sink, &failure, &piece).run();
}
