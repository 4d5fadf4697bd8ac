#include "import/parallel_stl.h"

#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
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

constexpr unsigned kBinaryThreads = 4;

// ---- binary ----

bool readBinary(WorkPool& pool, int fd, std::uint64_t length, TriMesh& mesh, StlPhaseTimes* times) {
  auto start = Clock::now();
  bit8 head[84];
  if (length < 84 || ::pread(fd, head, 84, 0) != 84) return false;
  const nat count = nat(head[80]) | nat(head[81]) << 8 | nat(head[82]) << 16 | nat(head[83]) << 24;
  if (count == 0 || std::uint64_t(count) * 50 > length - 84) return false;
  const std::size_t size = std::size_t(count) * 50;
  std::unique_ptr<bit8[]> data(new bit8[size]);
  if (!readInParallel(pool, fd, 84, size, data.get())) return false;
  if (times) times->read = since(start);
  start = Clock::now();
  std::vector<const bit8*> pages((count + FacetRecords::kPageFacets - 1) / FacetRecords::kPageFacets);
  for (std::size_t k = 0; k < pages.size(); ++k) pages[k] = data.get() + k * FacetRecords::kPageFacets * 50;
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

// Three numbers after a keyword, read by the sequential reader's own number reader over the
// line up to and including its line feed.
bool numbers(const bit8* p, const bit8* lineEnd, Vec3f& v, bool normal) {
  if (normal) {
    // "nan" and "inf" words take the sequential reader's own path.
    for (const bit8* q = p; q < lineEnd; ++q)
      if (sameLetter(*q, 'n') || sameLetter(*q, 'i')) return false;
  }
  LineBytes in{p, lineEnd};
  bit8 look = 0;
  if (!parseFloat(in, look, v.x) || !parseFloat(in, look, v.y) || !parseFloat(in, look, v.z)) return false;
  return !in.ranOut;
}

// One chunk of whole lines into tokens; false at the first line that is not a plain statement.
bool tokenize(const bit8* p, const bit8* end, bool lastOfFile, std::vector<Token>& out) {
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
    out.push_back(t);
    p = lineEnd;
  }
  return true;
}

struct AsciiFacet {
  Vec3f normal, v[3];
};
static_assert(sizeof(AsciiFacet) == 48);

// Follows the statements in file order: solids of facets of three vertices each.
class Grammar {
 public:
  bool take(const std::vector<Token>& tokens) {
    for (const Token& t : tokens) {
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
          if (!store()) return false;
          state_ = kInSolid;
          break;
      }
    }
    return true;
  }
  bool complete() const { return state_ == kBetweenSolids && count_ > 0; }
  nat count() const { return count_; }
  std::vector<std::unique_ptr<AsciiFacet[]>>& pages() { return pages_; }

 private:
  enum State { kBetweenSolids, kInSolid, kAfterFacet, kVertex0, kVertex1, kVertex2, kAfterVertices, kAfterLoop };
  bool store() {
    if (count_ == 0xFFFFFFFFu) return false;
    if (count_ % FacetRecords::kPageFacets == 0) pages_.emplace_back(new AsciiFacet[FacetRecords::kPageFacets]);
    pages_.back()[count_ % FacetRecords::kPageFacets] = facet_;
    ++count_;
    return true;
  }
  State state_ = kBetweenSolids;
  AsciiFacet facet_{};
  nat count_ = 0;
  std::vector<std::unique_ptr<AsciiFacet[]>> pages_;
};

bool readAscii(WorkPool& pool, int fd, std::uint64_t length, TriMesh& mesh, StlPhaseTimes* times) {
  auto start = Clock::now();
  // Windows of whole lines; the part line at a window's end goes on with the next window.
  const std::size_t threads = pool.threads();
  constexpr std::size_t kChunk = std::size_t(1) << 20;
  const std::size_t window = kChunk * threads;
  std::unique_ptr<bit8[]> buffer(new bit8[window]);
  std::vector<std::vector<Token>> tokens(threads);
  std::vector<char> ok(tokens.size());
  Grammar grammar;
  std::uint64_t offset = 0;
  std::size_t carried = 0;
  double reading = 0;
  while (offset < length || carried > 0) {
    const auto readStart = Clock::now();
    const std::size_t want = std::size_t(std::min<std::uint64_t>(window - carried, length - offset));
    if (want > 0 && !readInParallel(pool, fd, offset, want, buffer.get() + carried)) return false;
    reading += since(readStart);
    offset += want;
    const std::size_t have = carried + want;
    const bool last = offset >= length;
    std::size_t usable = have;
    if (!last) {
      const bit8* lf = nullptr;
      for (std::size_t k = have; k-- > 0;)
        if (buffer[k] == '\n') {
          lf = buffer.get() + k;
          break;
        }
      if (!lf) return false;  // a line longer than the window
      usable = std::size_t(lf - buffer.get()) + 1;
    }
    // Chunks of whole lines.
    std::vector<std::size_t> cut{0};
    while (cut.back() < usable) {
      std::size_t at = std::min(usable, cut.back() + kChunk);
      if (at < usable) {
        const void* lf = std::memchr(buffer.get() + at, '\n', usable - at);
        at = lf ? std::size_t(static_cast<const bit8*>(lf) - buffer.get()) + 1 : usable;
      }
      cut.push_back(at);
    }
    const std::size_t chunks = cut.size() - 1;
    if (chunks > tokens.size()) {
      tokens.resize(chunks);
      ok.resize(chunks);
    }
    pool.run(chunks, [&](std::size_t k) {
      tokens[k].clear();
      ok[k] = tokenize(buffer.get() + cut[k], buffer.get() + cut[k + 1], last && k + 1 == chunks, tokens[k]) ? 1 : 0;
    });
    for (std::size_t k = 0; k < chunks; ++k)
      if (!ok[k] || !grammar.take(tokens[k])) return false;
    carried = have - usable;
    if (carried > 0) std::memmove(buffer.get(), buffer.get() + usable, carried);
    if (last && carried > 0) return false;
    if (last) break;
  }
  if (!grammar.complete()) return false;
  buffer.reset();
  tokens.clear();
  if (times) {
    times->read = reading;
    times->parse = since(start) - reading;
  }
  start = Clock::now();
  std::vector<const bit8*> pages;
  for (const auto& page : grammar.pages()) pages.push_back(reinterpret_cast<const bit8*>(page.get()));
  const FacetRecords records{pages.data(), sizeof(AsciiFacet), 0, 12, grammar.count()};
  if (!weldInParallel(pool, records, mesh)) return false;
  if (times) times->weld = since(start);
  return true;
}

}  // namespace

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
  bit8 head[512];
  const ssize_t got = ::pread(fd, head, sizeof head, 0);
  if (got <= 0) return false;
  std::size_t k = 0;
  while (k < std::size_t(got) && (head[k] == ' ' || head[k] == '\t' || head[k] == '\n' || head[k] == '\r')) ++k;
  if (k == std::size_t(got)) return false;  // blanks only (or more than the head): left to the readers
  bool solid = k + 5 <= std::size_t(got);
  for (std::size_t i = 0; solid && i < 5; ++i) solid = sameLetter(head[k + i], "solid"[i]);
  if (!solid && k + 5 > std::size_t(got)) return false;
  // A file that does not begin with "solid" is no ASCII STL: the binary reading decides. Its
  // parallel weld passes over the records several times where one thread passes once, which
  // pays only from four threads on.
  if (solid) return readAscii(pool, fd, length, mesh, times);
  return pool.threads() >= kBinaryThreads && readBinary(pool, fd, length, mesh, times);
}

}  // namespace kavelo::import
