#include "import/stl_reader.h"

#include <bit>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "import/byte_reader.h"
#include "import/number_parsing.h"

namespace {

using kavelo::import::ByteReader;

inline bool isBlank(bit8 c) { return c == ' ' || c == '\t'; }
// Where a blank may stand, so may a line end: editors and joined exports leave empty lines
// between facets and after "endsolid".
inline bool isBlankOrLineEnd(bit8 c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
// Keywords match in any case (some CAD tools write "SOLID", "FACET NORMAL"); word is lowercase.
inline bool sameLetter(bit8 c, char lower) { return bit8(c | 0x20) == bit8(lower); }
inline bool isLetter(bit8 c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Facets read but not yet reported, in blocks that never move, so that holding them costs no
// copying; a block's memory is released as soon as it has been reported.
class HeldFacets {
 public:
  static constexpr std::size_t kBlock = 4096;
  struct Facet {
    Vec3f v[4];  // normal, then the three vertices
  };

  std::size_t size() const { return count_; }
  void clear() {
    blocks_.clear();
    count_ = 0;
  }
  void append(const Vec3f* v) {
    if (count_ % kBlock == 0) blocks_.emplace_back(new Facet[kBlock]);
    Facet& f = blocks_.back()[count_ % kBlock];
    std::memcpy(f.v, v, sizeof f.v);
    ++count_;
  }
  void deliver(IStlSink& sink) {
    for (std::size_t k = 0; k < count_; ++k) {
      const Facet& f = blocks_[k / kBlock][k % kBlock];
      sink.addFacet(nat(k), f.v[0], f.v[1], f.v[2], f.v[3]);
      if (k % kBlock == kBlock - 1) blocks_[k / kBlock].reset();
    }
  }

 private:
  std::vector<std::unique_ptr<Facet[]>> blocks_;
  std::size_t count_ = 0;
};

// The ASCII grammar. Keywords are matched byte by byte in any case; blanks (tab, space) and
// empty lines may stand before keywords.
class AsciiStlParser {
 public:
  AsciiStlParser(ByteReader& in, kavelo::Failure* failure) : in_(in), failure_(failure) {}

  bool run(IStlSink& sink) {
    bool ok = false;
    for (;;) {
      bit8 c;
      if (!nextNonBlank(c)) return ok || failWhole(sawSolid_ ? "the file holds no facet" : "the file is empty");
      if (!sameLetter(c, 's') || !rest("olid")) return fail("expected \"solid\"");
      sawSolid_ = true;
      // The name stands on the solid's own line: only blanks are skipped before it.
      if (!in_.next(c)) return fail("the file ends after \"solid\"");
      while (isBlank(c))
        if (!in_.next(c)) return fail("the file ends after \"solid\"");
      std::int32_t nameLength = 0;
      while (c != '\n') {
        if (nameLength < 80) name_[nameLength++] = c;
        if (!in_.next(c)) return fail("the file ends in the line of \"solid\"");
      }
      // The solid's facets are kept as read until its "endsolid", so that the sink learns the
      // exact count first and hears nothing of a solid that fails.
      held_.clear();
      bit8 look;
      if (!nextNonBlank(look)) return fail("the file ends before \"endsolid\"");
      while (sameLetter(look, 'f')) {
        if (!facet(look)) return false;
        if (held_.size() == 0xFFFFFFFFu) return fail("too many facets");
        held_.append(v_);
      }
      if (!endSolidKeyword(look)) return fail("expected \"facet\" or \"endsolid\"");
      skipLine();
      const nat count = nat(held_.size());
      if (count == 0) continue;  // a solid without facets adds nothing
      sink.beginSolid(nameLength, name_, count);
      held_.deliver(sink);
      held_.clear();
      ok = true;
      sink.endSolid();
    }
  }

 private:
  bool fail(const char* reason) {
    if (failure_ && failure_->text.empty()) {
      failure_->text = reason;
      failure_->place = kavelo::Place::line(in_.line());
    }
    return false;
  }
  // A fault of the whole file, at no line in particular.
  bool failWhole(const char* reason) {
    if (failure_ && failure_->text.empty()) failure_->text = reason;
    return false;
  }
  bool nextNonBlank(bit8& c) {
    if (!in_.next(c)) return false;
    while (isBlankOrLineEnd(c))
      if (!in_.next(c)) return false;
    return true;
  }
  // The remaining bytes of a keyword whose first byte has been matched.
  bool rest(const char* word) {
    for (; *word; ++word) {
      bit8 c;
      if (!in_.next(c) || !sameLetter(c, *word)) return false;
    }
    return true;
  }
  bool keyword(const char* word) {
    bit8 c;
    return nextNonBlank(c) && sameLetter(c, word[0]) && rest(word + 1);
  }
  // Up to and including the line feed that ends this line; look is the last byte read.
  bool restOfLine(bit8 look) {
    if (look == '\n') return true;
    bit8 c;
    do {
      if (!in_.next(c)) return false;
    } while (c != '\n');
    return true;
  }
  void skipLine() {
    bit8 c;
    while (in_.next(c) && c != '\n') {
    }
  }
  bool endSolidKeyword(bit8 look) { return sameLetter(look, 'e') && rest("ndsolid"); }
  bool vector(bit8& look, Vec3f& v) {
    return kavelo::import::parseFloat(in_, look, v.x) && kavelo::import::parseFloat(in_, look, v.y) &&
           kavelo::import::parseFloat(in_, look, v.z);
  }

  // A coordinate of a facet normal. Some CAD programs write "nan" or "inf" where they have no
  // normal; such a word reads as a quiet NaN or an infinity, which the mesh builder treats as
  // no normal at all. Anything else goes to the number reader.
  bool normalComponent(bit8& look, float& value) {
    bit8 ahead[16];
    const std::size_t n = in_.peek(ahead, sizeof ahead);
    std::size_t at = 0;
    while (at < n && kavelo::import::isNumberSpace(ahead[at])) ++at;
    std::size_t word = at;
    if (word < n && (ahead[word] == '-' || ahead[word] == '+')) ++word;
    if (word >= n || !(sameLetter(ahead[word], 'n') || sameLetter(ahead[word], 'i')))
      return kavelo::import::parseFloat(in_, look, value);
    in_.skip(word);
    char text[9];
    std::size_t length = 0;
    bit8 c = 0;
    bool more = in_.next(c);
    while (more && isLetter(c)) {
      if (length < sizeof text - 1) text[length] = char(c | 0x20);
      ++length;
      more = in_.next(c);
    }
    if (length >= sizeof text) return false;
    text[length] = 0;
    look = c;
    const bool negative = word > at && ahead[at] == '-';
    if (std::strcmp(text, "nan") == 0) {
      value = std::numeric_limits<float>::quiet_NaN();
    } else if (std::strcmp(text, "inf") == 0 || std::strcmp(text, "infinity") == 0) {
      value = negative ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
    } else {
      return false;
    }
    return true;
  }

  // One facet, after its "f"; on success look is the first non-blank byte of the next line.
  bool facet(bit8& look) {
    static const char* kNumber = "a number cannot be read (not a number, or beyond the float range)";
    static const char* kEnds = "the file ends inside a facet";
    if (!rest("acet")) return fail("expected \"facet\"");
    if (!keyword("normal")) return fail("expected \"normal\" after \"facet\"");
    if (!normalComponent(look, v_[0].x) || !normalComponent(look, v_[0].y) || !normalComponent(look, v_[0].z))
      return fail(kNumber);
    if (!restOfLine(look)) return fail(kEnds);
    if (!keyword("outer") || !keyword("loop")) return fail("expected \"outer loop\"");
    if (!restOfLine(0)) return fail(kEnds);
    for (int k = 1; k <= 3; ++k) {
      if (!keyword("vertex")) return fail("expected \"vertex\"");
      if (!vector(look, v_[k])) return fail(kNumber);
      if (!restOfLine(look)) return fail(kEnds);
    }
    if (!keyword("endloop")) return fail("expected \"endloop\" (a facet has three vertices)");
    if (!restOfLine(0)) return fail(kEnds);
    if (!keyword("endfacet")) return fail("expected \"endfacet\"");
    if (!restOfLine(0)) return fail(kEnds);
    if (!nextNonBlank(look)) return fail("the file ends before \"endsolid\"");
    return true;
  }

  ByteReader& in_;
  kavelo::Failure* failure_;
  bit8 name_[80];
  Vec3f v_[4];
  HeldFacets held_;
  bool sawSolid_ = false;
};

inline float floatAt(const bit8* p) {
  nat bits;
  std::memcpy(&bits, p, 4);
  if constexpr (std::endian::native == std::endian::big) bits = __builtin_bswap32(bits);
  return std::bit_cast<float>(bits);
}

inline Vec3f vectorAt(const bit8* p) { return {floatAt(p), floatAt(p + 4), floatAt(p + 8)}; }

bool binaryFailure(kavelo::Failure* failure, std::string reason, std::int64_t facet = -1) {
  if (failure) {
    failure->text = std::move(reason);
    failure->place = facet >= 0 ? kavelo::Place::facet(std::uint64_t(facet)) : kavelo::Place{};
  }
  return false;
}

// Bytes left in the stream after its position; -1 when the stream cannot tell.
std::int64_t bytesLeft(IReadFile& file) {
  auto* seek = dynamic_cast<ISeekFile*>(&file);
  if (!seek) return -1;
  const std::int32_t at = seek->tell();
  if (at < 0 || !seek->seekEnd(0)) return -1;
  const std::int32_t end = seek->tell();
  if (!seek->seekSet(at)) return -1;
  return end >= at ? end - at : -1;
}

constexpr nat kRecord = 50;
constexpr nat kChunkRecords = 4096;

void reportRecords(const ReadProgress* progress, nat done, nat total) {
  if (!progress || !progress->report || total == 0) return;
  progress->report(progress->from + (progress->to - progress->from) * double(done) / double(total));
}

void deliver(IStlSink& sink, nat first, const bit8* records, nat n) {
  for (nat k = 0; k < n; ++k) {
    const bit8* r = records + std::size_t(k) * kRecord;
    sink.addFacet(first + k, vectorAt(r), vectorAt(r + 12), vectorAt(r + 24), vectorAt(r + 36));
  }
}

}  // namespace

bool readAsciiStl(IReadSeekFile& file, IStlSink& sink, kavelo::Failure* failure, const ReadProgress* progress) {
  ByteReader in(file, progress);
  return AsciiStlParser(in, failure).run(sink);
}

bool readBinaryStl(IReadFile& file, IStlSink& sink, kavelo::Failure* failure, const ReadProgress* progress) {
  bit8 header[80], countBytes[4];
  if (file.read(header, 80, 1) != 1 || file.read(countBytes, 4, 1) != 1)
    return binaryFailure(failure, "the file is too short for a binary STL (84 bytes of header and count)");
  const nat count = nat(countBytes[0]) | nat(countBytes[1]) << 8 | nat(countBytes[2]) << 16 | nat(countBytes[3]) << 24;

  const std::int64_t left = bytesLeft(file);
  if (left >= 0 && std::uint64_t(count) * kRecord > std::uint64_t(left))
    return binaryFailure(failure, "the header announces " + std::to_string(count) +
                                      " facets, but the file holds only " + std::to_string(left / kRecord));

  if (left < 0) {
    // A stream that cannot tell its length: read the records first, so that the count sizes
    // nothing before the data shows it is there.
    std::vector<bit8> all;
    nat have = 0;
    while (have < count) {
      const nat want = count - have < kChunkRecords ? count - have : kChunkRecords;
      all.resize(std::size_t(have + want) * kRecord);
      const nat got = file.read(all.data() + std::size_t(have) * kRecord, kRecord, want);
      if (got == 0) return binaryFailure(failure, "the file ends inside this facet", have);
      have += got;
    }
    sink.beginSolid(80, header, count);
    deliver(sink, 0, all.data(), count);
    sink.endSolid();
    return true;
  }

  sink.beginSolid(80, header, count);
  std::unique_ptr<bit8[]> chunk(new bit8[std::size_t(kChunkRecords) * kRecord]);
  for (nat done = 0; done < count;) {
    const nat want = count - done < kChunkRecords ? count - done : kChunkRecords;
    const nat got = file.read(chunk.get(), kRecord, want);
    if (got == 0) return binaryFailure(failure, "the file ends inside this facet", done);
    deliver(sink, done, chunk.get(), got);
    done += got;
    if ((done / kChunkRecords) % 16 == 0 || done == count) reportRecords(progress, done, count);
  }
  sink.endSolid();
  return true;
}
