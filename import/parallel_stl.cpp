#include "import/parallel_stl.h"

#include <sys/mman.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <cstdint>
#include <bit>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "import/number_parsing.h"
#include "import/parallel_weld.h"

namespace kavelo::import {

namespace {

using Clock = std::chrono::steady_clock;
double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

inline bool sameLetter(bit8 c, char lower) { return bit8(c | 0x20) == bit8(lower); }

// ---- binary ----

bool readBinary(WorkPool& pool, int fd, std::uint64_t length, TriMesh& mesh, StlPhaseTimes* times) {
  auto start = Clock::now();
  bit8 head[84];
  if (length < 84 || ::pread(fd, head, 84, 0) != 84) return false;
  const nat count = nat(head[80]) | nat(head[81]) << 8 | nat(head[82]) << 16 | nat(head[83]) << 24;
  if (count == 0 || std::uint64_t(count) * 50 > length - 84) return false;
  // The records are read where the file is mapped: no copy, and no fresh memory to fault in.
  const std::size_t size = 84 + std::size_t(count) * 50;
  void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (mapped == MAP_FAILED) return false;
  struct Unmap {
    void* p;
    std::size_t n;
    ~Unmap() { ::munmap(p, n); }
  } unmap{mapped, size};
  const bit8* data = static_cast<const bit8*>(mapped) + 84;
  ::madvise(mapped, size, MADV_WILLNEED);
  if (times) times->read = since(start);
  start = Clock::now();
  std::vector<const bit8*> pages((count + FacetRecords::kPageFacets - 1) / FacetRecords::kPageFacets);
  for (std::size_t k = 0; k < pages.size(); ++k) pages[k] = data + k * FacetRecords::kPageFacets * 50;
  const FacetRecords records{pages.data(), 50, 0, 12, count};
  if (!weldInParallel(pool, records, mesh)) return false;
  if (times) times->weld = since(start);
  return true;
}

// ---- ASCII ----

// The statements of a regular ASCII file, one per line.
enum Statement : bit8 { kSolid, kFacet, kOuterLoop, kVertex, kEndLoop, kEndFacet, kEndSolid };

struct Token {
  Statement kind;
  Vec3f v;  // facet: the normal; vertex: the position
};

// Bytes of one line for the number reader; running out means the number reached past the line,
// where the sequential reader would have read on.
struct LineBytes {
  const bit8* p;
  const bit8* end;
  bool ranOut = false;
  bool next(bit8& c) {
    if (p == end) {
      ranOut = true;
      return false;
    }
    c = *p++;
    return true;
  }
};

inline bool isBlank(bit8 c) { return c == ' ' || c == '\t' || c == '\r'; }

bool word(const bit8*& p, const bit8* end, const char* w) {
  for (; *w; ++w, ++p)
    if (p == end || !sameLetter(*p, *w)) return false;
  return true;
}

bool skipBlanks(const bit8*& p, const bit8* end) {
  while (p < end && (*p == ' ' || *p == '\t')) ++p;
  return p < end;
}

// The numbers files mostly hold ("-1.29999995e+00", "0.5", "12"), read with the very steps of
// the number reader (parseFloat) straight from the line: digits below 2^24 before the point, at
// most eight after it, at most three in the exponent, nothing between its letter and its
// digits but a sign. Anything else, or anything the reader would refuse, is left to the reader
// itself (false). p: the next byte to read; it moves past the byte that ended the number, which
// the reader takes too.
inline bool commonFloat(const bit8*& p, const bit8* end, float& result) {
  const bit8* s = p;
  while (s < end && isNumberSpace(*s)) ++s;
  if (s == end) return false;
  const bool negative = *s == '-';
  if (*s == '-' || *s == '+') ++s;
  std::uint32_t whole = 0;
  const bit8* digits = s;
  while (s < end && isDigit(*s)) {
    whole = whole * 10 + std::uint32_t(*s++ - '0');
    if (whole >= (1u << 24)) return false;  // the reader rounds from here on
  }
  if (s == end) return false;
  float value = float(whole);
  if (*s == '.') {
    ++s;
    const bit8* fraction = s;
    std::uint32_t m = 0;
    if (end - s > 8) {
      // Eight digits at once.
      std::uint64_t w;
      std::memcpy(&w, s, 8);
      if (leadingDigitCount(w ^ kZeroDigits) == 8) {
        m = eightDigitsValue(w ^ kZeroDigits);
        s += 8;
      }
    }
    while (s < end && isDigit(*s)) m = m * 10 + std::uint32_t(*s++ - '0');
    const long counted = s - fraction;
    if (counted > 8) return false;
    // Up to eight digits the reader's sum rounds once, at the last, as this conversion does.
    if (counted > 0) value = value + float(m) / kFractionDivisors.value[counted];
    if (counted == 0 && s == digits + 1) return false;  // a point alone
    if (s == end) return false;
  } else if (s == digits) {
    return false;
  }
  const bit8 ended = *s++;
  if (ended == 'e' || ended == 'E') {
    if (s == end) return false;
    const bool down = *s == '-';
    if (*s == '-' || *s == '+') ++s;
    std::uint32_t exponent = 0;
    const bit8* first = s;
    while (s < end && isDigit(*s) && s - first < 3) exponent = exponent * 10 + std::uint32_t(*s++ - '0');
    if (s == first || s == end || isDigit(*s)) return false;
    ++s;  // the byte that ended the exponent
    if (!down) {
      for (std::uint32_t k = 0; k < exponent && value != 0.0f; ++k) {
        if (value > kGrowLimit) return false;
        value = value * 10.0f;
      }
    } else {
      for (std::uint32_t k = 0; k < exponent && value != 0.0f; ++k) {
        if (value < kShrinkLimit) return false;
        value = value * 0.1f;
      }
    }
  }
  result = negative ? -value : value;
  p = s;
  return true;
}

// Three numbers after a keyword, read by the sequential reader's own number reader over the
// line up to and including its line feed.
bool numbers(const bit8* p, const bit8* lineEnd, Vec3f& v, bool normal) {
  // "nan" and "inf" words in a normal's line take the sequential reader's own path.
  auto nanOrInf = [](bit8 c) { return sameLetter(c, 'n') || sameLetter(c, 'i'); };
  const bit8* at = p;
  bit8 ended[3];
  bool common = true;
  float* const into[3] = {&v.x, &v.y, &v.z};
  for (nat k = 0; k < 3 && common; ++k) {
    common = commonFloat(at, lineEnd, *into[k]);
    if (common) ended[k] = at[-1];
  }
  if (common) {
    // The numbers read hold no letter but e; the bytes that ended them and the rest may.
    if (!normal) return true;
    bool letters = nanOrInf(ended[0]) || nanOrInf(ended[1]) || nanOrInf(ended[2]);
    for (const bit8* q = at; q < lineEnd && !letters; ++q) letters = nanOrInf(*q);
    return !letters;
  }
  if (normal)
    for (const bit8* q = p; q < lineEnd; ++q)
      if (nanOrInf(*q)) return false;
  LineBytes in{p, lineEnd};
  bit8 look = 0;
  if (!parseFloat(in, look, v.x) || !parseFloat(in, look, v.y) || !parseFloat(in, look, v.z)) return false;
  return !in.ranOut;
}

struct AsciiFacet {
  Vec3f normal, v[3];
};
static_assert(sizeof(AsciiFacet) == 48);

// Follows the statements in file order: solids of facets of three vertices each. A piece of the
// file that begins with a facet starts inside a solid.
class Grammar {
 public:
  // out: room for `room` facets; a piece with more fails.
  Grammar(bool insideSolid, AsciiFacet* out, std::size_t room)
      : state_(insideSolid ? kInSolid : kBetweenSolids), out_(out), room_(room) {}

  bool take(const Token& t) {
    switch (state_) {
      case kBetweenSolids:
        if (t.kind != kSolid) return false;
        state_ = kInSolid;
        break;
      case kInSolid:
        if (t.kind == kEndSolid) {
          state_ = kBetweenSolids;
        } else if (t.kind == kFacet) {
          facet_.normal = t.v;
          state_ = kAfterFacet;
        } else {
          return false;
        }
        break;
      case kAfterFacet:
        if (t.kind != kOuterLoop) return false;
        state_ = kVertex0;
        break;
      case kVertex0:
      case kVertex1:
      case kVertex2:
        if (t.kind != kVertex) return false;
        facet_.v[state_ - kVertex0] = t.v;
        state_ = State(state_ + 1);
        break;
      case kAfterVertices:
        if (t.kind != kEndLoop) return false;
        state_ = kAfterLoop;
        break;
      case kAfterLoop:
        if (t.kind != kEndFacet) return false;
        if (count_ == room_) return false;
        out_[count_++] = facet_;
        state_ = kInSolid;
        break;
    }
    return true;
  }
  bool betweenSolids() const { return state_ == kBetweenSolids; }
  bool insideSolid() const { return state_ == kInSolid; }
  std::size_t count() const { return count_; }

 private:
  enum State { kBetweenSolids, kInSolid, kAfterFacet, kVertex0, kVertex1, kVertex2, kAfterVertices, kAfterLoop };
  State state_;
  AsciiFacet facet_{};
  AsciiFacet* out_;
  std::size_t room_, count_ = 0;
};

// One chunk of whole lines through the grammar, one statement after the other; false at the
// first line that is not a plain statement or that the grammar does not take.
bool readStatements(const bit8* p, const bit8* end, bool lastOfFile, Grammar& grammar) {
  while (p < end) {
    const bit8* lf = static_cast<const bit8*>(std::memchr(p, '\n', std::size_t(end - p)));
    const bool hasLf = lf != nullptr;
    const bit8* lineEnd = hasLf ? lf + 1 : end;  // the numbers may take the line feed
    const bit8* q = p;
    while (q < lineEnd && (isBlank(*q) || *q == '\n')) ++q;
    if (q == lineEnd) {  // an empty line
      p = lineEnd;
      continue;
    }
    // Every statement but "endsolid" needs its line feed (the sequential reader reads on to it).
    if (!hasLf && !(lastOfFile && sameLetter(*q, 'e'))) return false;
    Token t{kSolid, {0, 0, 0}};
    switch (*q | 0x20) {
      case 's':
        if (!word(q, lineEnd, "solid")) return false;
        t.kind = kSolid;
        break;
      case 'f':
        if (!word(q, lineEnd, "facet") || !skipBlanks(q, lineEnd) || !word(q, lineEnd, "normal")) return false;
        if (!numbers(q, lineEnd, t.v, true)) return false;
        t.kind = kFacet;
        break;
      case 'o':
        if (!word(q, lineEnd, "outer") || !skipBlanks(q, lineEnd) || !word(q, lineEnd, "loop")) return false;
        t.kind = kOuterLoop;
        break;
      case 'v':
        if (!word(q, lineEnd, "vertex") || !numbers(q, lineEnd, t.v, false)) return false;
        t.kind = kVertex;
        break;
      case 'e':
        if (!word(q, lineEnd, "end")) return false;
        if (q < lineEnd && sameLetter(*q, 'l') && word(q, lineEnd, "loop"))
          t.kind = kEndLoop;
        else if (q < lineEnd && sameLetter(*q, 'f') && word(q, lineEnd, "facet"))
          t.kind = kEndFacet;
        else if (q < lineEnd && sameLetter(*q, 's') && word(q, lineEnd, "solid"))
          t.kind = kEndSolid;
        else
          return false;
        if (!hasLf && t.kind != kEndSolid) return false;
        break;
      default: return false;
    }
    if (!grammar.take(t)) return false;
    p = lineEnd;
  }
  return true;
}

// The fewest bytes a facet takes in the text: its seven statements, each on a line of its own,
// with the fewest blanks the statements allow.
constexpr std::size_t kFewestFacetBytes =
    sizeof("facetnormal0 0 0\nouterloop\n") - 1 + 3 * (sizeof("vertex0 0 0\n") - 1) + sizeof("endloop\nendfacet\n") - 1;

// Room for the facets of one piece: mapped memory of which only what is written becomes
// resident, and which goes back to the system the moment it is freed.
class FacetRoom {
 public:
  FacetRoom() = default;
  FacetRoom(const FacetRoom&) = delete;
  FacetRoom& operator=(const FacetRoom&) = delete;
  ~FacetRoom() { release(); }
  void reserve(std::size_t facets) {
    release();
    bytes_ = facets * sizeof(AsciiFacet);
    void* p = ::mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    data_ = static_cast<AsciiFacet*>(p);
  }
  void release() {
    if (data_) ::munmap(data_, bytes_);
    data_ = nullptr;
  }
  AsciiFacet* data() const { return data_; }

 private:
  AsciiFacet* data_ = nullptr;
  std::size_t bytes_ = 0;
};

// The first line at or after offset `from` of data[0, size) whose statement is a facet (blanks
// before it allowed), among the lines that begin before `limit`; size when there is none.
std::size_t facetLineAtOrAfter(const bit8* data, std::size_t size, std::size_t from, std::size_t limit) {
  limit = std::min(limit, size);
  // The start of the line after the one holding byte p − 1, when it begins before the limit.
  auto nextLine = [&](std::size_t& p) {
    if (p >= limit) return false;
    const void* lf = std::memchr(data + p, '\n', limit - p);
    if (!lf) return false;
    p = std::size_t(static_cast<const bit8*>(lf) - data) + 1;
    return true;
  };
  std::size_t p = from;
  if (p > 0 && data[p - 1] != '\n' && !nextLine(p)) return size;
  while (p < limit) {
    std::size_t q = p;
    while (q < size && (data[q] == ' ' || data[q] == '\t')) ++q;
    const bit8* at = data + q;
    if (q < size && word(at, data + size, "facet")) return p;
    if (!nextLine(p)) return size;
  }
  return size;
}

// One piece of the file: its facets and what the grammar says of its ends.
struct AsciiPiece {
  FacetRoom facets;
  std::size_t count = 0;
  bool ok = false;
  bool empty = true;  // no line of its own: its text belongs to the piece before
  bool endsInside = false, endsBetween = false;
};

bool readAscii(WorkPool& pool, int fd, std::uint64_t length, TriMesh& mesh, StlPhaseTimes* times) {
  auto start = Clock::now();
  // The file is mapped whole and read in pieces that begin at a facet line, each on its own
  // through the grammar; the pieces join when each one ends inside a solid where the next one
  // begins with a facet. Pages are given back as each piece is done, so only the pieces at work
  // stay resident.
  if (length > std::uint64_t(SIZE_MAX) / 2) return false;
  const std::size_t size = std::size_t(length);
  void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (mapped == MAP_FAILED) return false;
  struct Unmap {
    void* p;
    std::size_t n;
    void now() {
      if (p) ::munmap(p, n);
      p = nullptr;
    }
    ~Unmap() { now(); }
  } unmap{mapped, size};
  const auto* data = static_cast<const bit8*>(mapped);
  // A few pieces per thread, so that uneven ones even out; at most 2 MB each, so that the text
  // and the facets of the pieces at work stay small.
  const std::size_t kPiece =
      std::clamp(size / (std::size_t(pool.threads()) * 4), std::size_t(64) << 10, std::size_t(2) << 20);
  const std::size_t pieces = (size + kPiece - 1) / kPiece;
  std::vector<AsciiPiece> parts(pieces);
  const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
  pool.run(pieces, [&](std::size_t k) {
    AsciiPiece& piece = parts[k];
    // A piece whose own bytes begin no facet line is empty (its start would be its end): it
    // looks no further, or every empty piece of a long stretch without facets (a binary file
    // under a "solid" header) would search the rest of the file.
    const std::size_t from = k == 0 ? 0 : facetLineAtOrAfter(data, size, k * kPiece, (k + 1) * kPiece);
    const bool last = k + 1 == pieces;
    const std::size_t to = last                       ? size
                           : from >= (k + 1) * kPiece ? from
                                                      : facetLineAtOrAfter(data, size, (k + 1) * kPiece, size);
    piece.ok = true;
    if (from < to) {
      const std::size_t room = (to - from) / kFewestFacetBytes + 1;
      piece.facets.reserve(room);
      Grammar grammar(k > 0, piece.facets.data(), room);
      piece.empty = false;
      piece.ok = readStatements(data + from, data + to, to == size, grammar);
      piece.endsInside = grammar.insideSolid();
      piece.endsBetween = grammar.betweenSolids();
      piece.count = grammar.count();
    }
    // The text of this piece is no longer needed (its neighbours read their own ends again).
    const std::size_t lo = (k * kPiece + page - 1) / page * page, hi = std::min(size, (k + 1) * kPiece) / page * page;
    if (hi > lo) ::madvise(const_cast<bit8*>(data) + lo, hi - lo, MADV_DONTNEED);
  });
  unmap.now();
  // Every piece but the first begins with a facet: the one before must end inside a solid.
  std::uint64_t count = 0;
  bool between = true, inside = false;
  for (std::size_t k = 0; k < pieces; ++k) {
    const AsciiPiece& piece = parts[k];
    if (!piece.ok) return false;
    if (piece.empty) continue;
    if (k > 0 && !inside) return false;
    between = piece.endsBetween;
    inside = piece.endsInside;
    count += piece.count;
  }
  if (!between || count == 0 || count >= 0xFFFFFFFFu) return false;
  if (times) {
    times->read = 0;  // the mapping is read as it is parsed
    times->parse = since(start);
  }
  start = Clock::now();
  // The pieces' facets serve as the weld's pages where they are; a page across the join of two
  // pieces (or more) is copied together.
  constexpr nat kPage = FacetRecords::kPageFacets;
  const std::size_t pageCount = std::size_t((count + kPage - 1) / kPage);
  std::vector<std::uint64_t> firstOf(pieces + 1, 0);
  for (std::size_t k = 0; k < pieces; ++k) firstOf[k + 1] = firstOf[k] + parts[k].count;
  std::vector<const bit8*> pages(pageCount);
  std::vector<std::size_t> joined;  // pages that are copied
  for (std::size_t p = 0, k = 0; p < pageCount; ++p) {
    const std::uint64_t first = std::uint64_t(p) * kPage, end = std::min<std::uint64_t>(first + kPage, count);
    while (firstOf[k + 1] <= first) ++k;  // the piece that holds the page's first facet
    if (end <= firstOf[k + 1])
      pages[p] = reinterpret_cast<const bit8*>(parts[k].facets.data() + (first - firstOf[k]));
    else
      joined.push_back(p);
  }
  std::unique_ptr<AsciiFacet[]> copies = std::make_unique_for_overwrite<AsciiFacet[]>(joined.size() * kPage + 1);
  for (std::size_t j = 0, k = 0; j < joined.size(); ++j) {
    const std::uint64_t first = std::uint64_t(joined[j]) * kPage, end = std::min<std::uint64_t>(first + kPage, count);
    AsciiFacet* to = copies.get() + j * kPage;
    pages[joined[j]] = reinterpret_cast<const bit8*>(to);
    for (std::uint64_t at = first; at < end; ++at) {
      while (firstOf[k + 1] <= at) ++k;
      *to++ = parts[k].facets.data()[at - firstOf[k]];
    }
  }
  const FacetRecords records{pages.data(), sizeof(AsciiFacet), 0, 12, nat(count)};
  if (!weldInParallel(pool, records, mesh)) return false;
  parts.clear();
  if (times) times->weld = since(start);
  return true;
}

}  // namespace

namespace {

// What the file's first bytes say: "solid" after blanks (the ASCII reading is tried), something
// else (the binary reading decides), or nothing to go by (unreadable, blanks only, too short).
enum class Head { Solid, Other, Unknown };
Head headOf(int fd) {
  bit8 head[512];
  const ssize_t got = ::pread(fd, head, sizeof head, 0);
  if (got <= 0) return Head::Unknown;
  std::size_t k = 0;
  while (k < std::size_t(got) && (head[k] == ' ' || head[k] == '\t' || head[k] == '\n' || head[k] == '\r')) ++k;
  if (k == std::size_t(got)) return Head::Unknown;  // blanks only (or more than the head)
  if (k + 5 > std::size_t(got)) return Head::Unknown;
  for (std::size_t i = 0; i < 5; ++i)
    if (!sameLetter(head[k + i], "solid"[i])) return Head::Other;
  return Head::Solid;
}

}  // namespace

unsigned stlThreadsFor(StdioFile& file, std::uint64_t length, unsigned cores, StlUse use) {
  constexpr std::uint64_t kTextBytesPerThread = std::uint64_t(16) << 20;
  const std::uint64_t facetsPerThread = use == StlUse::Convert ? 500000 : 125000;
  const std::uint64_t mostBinaryThreads = use == StlUse::Convert ? 4 : ~std::uint64_t(0);
  std::uint64_t wanted = 1;
  if (headOf(::fileno(file.handle())) == Head::Solid) {
    wanted = (length + kTextBytesPerThread - 1) / kTextBytesPerThread;
  } else {
    const std::uint64_t facets = length > 84 ? (length - 84) / 50 : 0;
    wanted = std::min<std::uint64_t>((facets + facetsPerThread - 1) / facetsPerThread, mostBinaryThreads);
  }
  return unsigned(std::clamp<std::uint64_t>(wanted, 1, std::max(cores, 1u)));
}

bool readStlInParallel(WorkPool& pool, StdioFile& file, std::uint64_t length, TriMesh& mesh, StlPhaseTimes* times) {
  if constexpr (std::endian::native != std::endian::little) return false;
  // What the workers freed goes back to the system before the program is recorded.
  struct Trim {
    ~Trim() {
#if defined(__GLIBC__)
      malloc_trim(0);
#endif
    }
  } trim;
  const int fd = ::fileno(file.handle());
  switch (headOf(fd)) {
    case Head::Unknown: return false;  // left to the readers
    case Head::Solid: return readAscii(pool, fd, length, mesh, times);
    // A file that does not begin with "solid" is no ASCII STL: the binary reading decides.
    case Head::Other: return readBinary(pool, fd, length, mesh, times);
  }
  return false;
}

}  // namespace kavelo::import
