#include "btpc/level_decoder.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

namespace kavelo::btpc {

void ReconstructionTable::build(const Dequantiser& d, int clipMax) {
  q_ = d.q;
  clipMax_ = clipMax;
  // Codes 0 to 3 give their index even when n is smaller, so the rows reach max(n, 4) - 1.
  const int rows = std::max(d.n, 4);
  table_.resize(std::size_t(rows + 1) * 256);
  for (int i = -1; i < rows; ++i) {
    Byte* row = &table_[std::size_t(i + 1) * 256];
    // Index i wraps to i - n for predictions above 255 - i q (that is, where i > lim(p)).
    const int wrapAbove = 255 - i * d.q;
    const int kept = d.deq[256 + i], wrapped = i >= 1 ? d.deq[256 + i - d.n] : kept;
    for (int p = 0; p < 256; ++p) {
      int v = p + (p > wrapAbove ? wrapped : kept);
      v = v < 0 ? 0 : v;
      v = v > clipMax ? clipMax : v;
      row[p] = Byte(i == 0 ? p : v);
    }
  }
}

namespace {

// The row passes read and write distinct arrays; the compiler cannot see it through the pointers.
#if defined(__clang__)
#define KAVELO_INDEPENDENT_ITERATIONS _Pragma("clang loop vectorize(assume_safety)")
#elif defined(__GNUC__)
#define KAVELO_INDEPENDENT_ITERATIONS _Pragma("GCC ivdep")
#else
#define KAVELO_INDEPENDENT_ITERATIONS
#endif

// The row passes in a second copy for processors with AVX2, chosen when the program loads: 16
// samples a step.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define KAVELO_ROW_PASS [[gnu::target_clones("avx2", "default")]]
#else
#define KAVELO_ROW_PASS
#endif

// The walk in a second copy for processors of the x86-64-v3 level (BMI2 among others), chosen
// when the program loads: shifts by a count in any register, which leaves the count register
// to the walk's own values.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define KAVELO_WALK [[gnu::target_clones("arch=x86-64-v3", "default")]]
#else
#define KAVELO_WALK
#endif

constexpr std::uint8_t kAmbiguous = 1, kRules = 2;
constexpr int kNoRules = -1;             // no centre value makes the top sample's neighbours an edge or flat
constexpr std::int16_t kByFormula = -1;  // a top or left prediction left to the pass after the row
constexpr std::int16_t kByMean = -2;     // one left to it as the mean of its two neighbours across

// The corners of every square of the row, with the substitutions of the last row and column,
// and the up neighbour of each top sample.
template <int S>
void gatherCorners(const Byte* upRow, const Byte* downRow, const Byte* aboveRow, int h, int squares, RowScratch& s) {
  std::int16_t *tl = s.tl, *tr = s.tr, *bl = s.bl, *br = s.br, *up = s.up;
  for (int k = 0; k < squares; ++k) {
    tl[k] = upRow[k * S];
    bl[k] = downRow[k * S];
  }
  for (int k = 0; k + 1 < squares; ++k) {
    tr[k] = upRow[k * S + S];
    br[k] = downRow[k * S + S];
  }
  tr[squares - 1] = tl[squares - 1];
  br[squares - 1] = bl[squares - 1];
  if (aboveRow) {
    for (int k = 0; k < squares; ++k) up[k] = aboveRow[k * S + h];
  } else {
    for (int k = 0; k < squares; ++k) up[k] = tl[k];
  }
}

// The centre predictions of the row (the generic predictor on TL, TR, BR, BL), except where the
// corners form an edge or are flat: those are marked for the rules.
KAVELO_ROW_PASS void predictCentres(int squares, int threshold, RowScratch& s) {
  const std::int16_t* __restrict tl = s.tl, * __restrict tr = s.tr, * __restrict bl = s.bl, * __restrict br = s.br;
  std::int16_t* __restrict value = s.centreValue, * __restrict spread = s.centreSpread;
  std::int16_t* __restrict flags = s.centreFlags;
  using V = std::int16_t;  // 16-bit lanes: SSE2 has their minimum and maximum
  const V t = V(threshold);
  KAVELO_INDEPENDENT_ITERATIONS
  for (int k = 0; k < squares; ++k) {
    const V a = tl[k], b = tr[k], c = br[k], d = bl[k];
    const V minAC = a < c ? a : c, maxAC = a < c ? c : a;
    const V minBD = b < d ? b : d, maxBD = b < d ? d : b;
    const V sum = V(a + b + c + d);
    const V acSum = V(a + c), bdSum = V(b + d);
    const V hi = minAC > maxBD ? acSum : bdSum, lo = minAC > maxBD ? bdSum : acSum;
    const V saddle = V((minAC > maxBD) | (minBD > maxAC));
    const V low = minAC < minBD ? minAC : minBD, high = maxAC > maxBD ? maxAC : maxBD;
    const V median = V(V(sum - low - high) >> 1);
    const V ambiguous = V(saddle & (V(hi - lo) > t));
    const V plainValue = saddle ? V(V(sum + 1) >> 2) : median;
    value[k] = ambiguous ? V(lo >> 1) : plainValue;
    spread[k] = ambiguous ? V(V(hi >> 1) - V(lo >> 1)) : V(0);
    const V rules = V(((a == b) & (c == d)) | ((b == c) & (d == a)));
    flags[k] = V(ambiguous | (rules << 1));
  }
}

// What the top samples' predictions (the generic predictor on U, TR, centre, TL) need of the
// three neighbours known before the row: their order, the centre values that make a saddle, and
// the one centre value, if any, that makes an edge or a flat area.
KAVELO_ROW_PASS void prepareTops(int squares, int threshold, RowScratch& s) {
  const std::int16_t* __restrict tl = s.tl, * __restrict tr = s.tr, * __restrict up = s.up;
  std::int16_t* __restrict low = s.topLow, * __restrict mid = s.topMid, * __restrict high = s.topHigh;
  std::int16_t* __restrict from = s.topSaddleFrom, * __restrict span = s.topSaddleSpan;
  std::int16_t* __restrict tieFrom = s.topTieFrom, * __restrict tieSpan = s.topTieSpan;
  std::int16_t* __restrict sum = s.topSum, * __restrict rules = s.topRules;
  using V = std::int16_t;
  KAVELO_INDEPENDENT_ITERATIONS
  for (int k = 0; k < squares; ++k) {
    const V U = up[k], TR = tr[k], TL = tl[k];
    const V y1 = TR < TL ? TR : TL, y2 = TR < TL ? TL : TR;
    low[k] = U < y1 ? U : y1;
    high[k] = U > y2 ? U : y2;
    const V m = y2 < U ? y2 : U;
    mid[k] = y1 > m ? y1 : m;
    // U above both: centres above both make U, centre the greater pair; U below both: centres
    // below both make it the smaller pair; otherwise no centre makes a saddle.
    from[k] = U > y2 ? V(y2 + 1) : (U < y1 ? V(0) : V(1024));
    span[k] = U > y2 ? V(254 - y2) : (U < y1 ? V(y1 - 1) : V(0));
    sum[k] = V(U + TR + TL + 1);
    // A saddle is ambiguous when its pair sums differ by more than the threshold: again a range
    // of centres, above max(y2, t - d) or below min(y1, -t - d), with d = U - TR - TL.
    const V d = V(U - TR - TL), t = V(threshold);
    const V aboveFrom = V((y2 > V(t - d) ? y2 : V(t - d)) + 1);
    const V belowTo = V((y1 < V(-t - d) ? y1 : V(-t - d)) - 1);
    const V lower = U > y2 ? aboveFrom : V(0);
    const V upperBelow = U < y1 ? belowTo : V(-1);
    const V upper = U > y2 ? V(255) : upperBelow;
    const V width = V(upper - lower);
    tieFrom[k] = width < 0 ? V(1024) : lower;
    tieSpan[k] = width < 0 ? V(0) : width;
    rules[k] = U == TR ? TL : (U == TL ? TR : V(kNoRules));
  }
  const std::int16_t* __restrict bl = s.bl;
  std::int16_t* __restrict leftLow = s.leftLow, * __restrict leftHigh = s.leftHigh;
  std::int16_t* __restrict leftTieBelow = s.leftTieBelow, * __restrict leftTieAbove = s.leftTieAbove;
  KAVELO_INDEPENDENT_ITERATIONS
  for (int k = 0; k < squares; ++k) {
    leftLow[k] = tl[k] < bl[k] ? tl[k] : bl[k];
    leftHigh[k] = tl[k] < bl[k] ? bl[k] : tl[k];
    leftTieBelow[k] = V(tl[k] + bl[k] - threshold);
    leftTieAbove[k] = V(tl[k] + bl[k] + threshold);
  }
}

// The top predictions that the walk left to the formula (kByFormula): the generic predictor
// on U, TR, centre, TL where no saddle is ambiguous and no rule applies.
KAVELO_ROW_PASS void finishTops(int squares, RowScratch& s) {
  using V = std::int16_t;
  std::int16_t* __restrict known = s.topKnown;
  const std::int16_t* __restrict centres = s.centres, * __restrict low = s.topLow, * __restrict mid = s.topMid, * __restrict high = s.topHigh, * __restrict from = s.topSaddleFrom, * __restrict span = s.topSaddleSpan, * __restrict sum = s.topSum;
  const std::int16_t* __restrict tl = s.tl, * __restrict tr = s.tr;
  KAVELO_INDEPENDENT_ITERATIONS
  for (int k = 0; k < squares; ++k) {
    const V x = centres[k];
    const V raised = x < low[k] ? low[k] : x;
    const V clamped = raised > high[k] ? high[k] : raised;
    const V median = V(V(mid[k] + clamped) >> 1);
    const V saddleValue = V(V(sum[k] + x) >> 2);
    const V offset = V(x - from[k]);
    const bool saddle = (offset >= 0) & (offset <= span[k]);
    const V formula = saddle ? saddleValue : median;
    const V mean = V(V(tl[k] + tr[k]) >> 1);
    const V p = known[k];
    known[k] = p == kByFormula ? formula : (p == kByMean ? mean : p);
  }
}

// The same for the left predictions: the generic predictor on TL, centre, BL and L, the centre
// before (TL in the first square).
KAVELO_ROW_PASS void finishLefts(int squares, RowScratch& s) {
  using V = std::int16_t;
  std::int16_t* __restrict known = s.leftKnown;
  const std::int16_t* __restrict centres = s.centres, * __restrict m1s = s.leftLow, * __restrict m2s = s.leftHigh, * __restrict tl = s.tl, * __restrict bl = s.bl;
  auto formula = [](V x, V L, V m1, V m2, V pairs) __attribute__((always_inline)) {
    const V s0 = L < m1 ? L : m1, s2 = L > m2 ? L : m2;
    const V inner = L > m2 ? m2 : L;
    const V s1 = inner < m1 ? m1 : inner;
    const V raised = x < s0 ? s0 : x;
    const V clamped = raised > s2 ? s2 : raised;
    const V median = V(V(s1 + clamped) >> 1);
    const bool saddle = ((L < m1) & (x < m1)) | ((L > m2) & (x > m2));
    const V saddleValue = V(V(pairs + L + x + 1) >> 2);
    return saddle ? saddleValue : median;
  };
  auto finish = [&](int k, V L) __attribute__((always_inline)) {
    const V pairs = V(tl[k] + bl[k]);
    const V f = formula(centres[k], L, m1s[k], m2s[k], pairs);
    const V p = known[k];
    known[k] = p == kByFormula ? f : (p == kByMean ? V(pairs >> 1) : p);
  };
  finish(0, tl[0]);
  KAVELO_INDEPENDENT_ITERATIONS
  for (int k = 1; k < squares; ++k) finish(k, centres[k - 1]);
}

// The reconstruction of a row of samples of one band (quantizer q, n levels) from one more than
// their indexes (the field at `shift` of their symbol entries) and their predictions, which it
// replaces: what the band's ReconstructionTable holds, computed 8 or 16 samples a step. Index i
// wraps to i - n where i > lim(p), that is where i q > 255 - p; every product stays within 16
// bits (i q <= 765, n q <= 510).
KAVELO_ROW_PASS void reconstructRow(int squares, const std::uint32_t* __restrict entries, int shift,
                                    std::int16_t* __restrict values, int q, int n, int clipMax) {
  using V = std::int16_t;
  const V vq = V(q), nq = V(n * q), half = V((q - 1) / 2), top = V(clipMax);
  KAVELO_INDEPENDENT_ITERATIONS
  for (int k = 0; k < squares; ++k) {
    const V i = V(V(entries[k] >> shift & 511) - 1), p = values[k];
    const V iq = V(i * vq);
    const bool wrap = (i > 0) & (iq > V(255 - p));
    const V jq = wrap ? V(iq - nq) : iq;  // j q for the index j the residual takes
    const V d = jq > 0 ? V(jq + half) : (jq < 0 ? V(jq - half) : V(0));
    const V sum = V(p + d);
    const V low = sum < 0 ? V(0) : sum;
    const V v = low > top ? top : low;
    values[k] = i == 0 ? p : v;
  }
}

// Two samples of each square written into a row of the plane: low at column k S, high at
// k S + S / 2. At S = 2 (level 1, three quarters of the samples) each pair is one 16-bit lane,
// so that the loop vectorises.
template <int S>
KAVELO_ROW_PASS void storeSamples(Byte* __restrict row, const std::int16_t* __restrict low,
                                  const std::int16_t* __restrict high, int squares) {
  if constexpr (S == 2) {
    const int lowShift = std::endian::native == std::endian::little ? 0 : 8;
    KAVELO_INDEPENDENT_ITERATIONS
    for (int k = 0; k < squares; ++k) {
      const std::uint16_t lane = std::uint16_t((low[k] & 0xFF) << lowShift | (high[k] & 0xFF) << (8 - lowShift));
      std::memcpy(row + 2 * k, &lane, 2);
    }
  } else {
    for (int k = 0; k < squares; ++k) {
      row[k * S] = Byte(low[k]);
      row[k * S + S / 2] = Byte(high[k]);
    }
  }
}

// The edge and flat rules, out of line: the walk reaches them only for edges and flat areas.
// The shape class goes in and comes back by value, so that the walk keeps it in a register.
struct Ruled {
  Prediction p;
  int shape;
};
[[gnu::noinline]] Ruled centreByRules(PlaneView P, int r, int c, int S, int h, int TL, int TR, int BR, int BL,
                                      int threshold, int shape) {
  const Prediction p = predictCentre(P, r, c, S, h, TL, TR, BR, BL, threshold, shape);
  return {p, shape};
}
[[gnu::noinline]] Ruled topByRules(PlaneView P, int r, int c, int S, int h, int U, int TR, int centre, int TL,
                                   int threshold, int shape) {
  const Prediction p = predictTop(P, r, c, S, h, U, TR, centre, TL, threshold, true, 0, shape);
  return {p, shape};
}
// The left sample's rules leave the class alone (it is not used after them).
[[gnu::noinline]] Prediction leftByRules(PlaneView P, int r, int c, int S, int h, int TL, int centre, int BL, int L,
                                         int TR, int topValue, int threshold, int shape) {
  return predictLeft(P, r, c, S, h, TL, centre, BL, L, TR, topValue, threshold, true, 0, shape);
}

// Conditional moves. GCC turns conditional expressions on data into branches, which mispredict
// on noisy images, and the masks of select cost five operations where a conditional move is one.
#if defined(__x86_64__) && defined(__GNUC__)
// a when x equals y, else b.
[[gnu::always_inline]] inline int pickIfEqual(int x, int y, int a, int b) {
  asm("cmp %2, %1\n\tcmove %3, %0" : "+r"(b) : "r"(x), "rm"(y), "rm"(a) : "cc");
  return b;
}
[[gnu::always_inline]] inline int lesser(int a, int b) {
  asm("cmp %1, %0\n\tcmovg %1, %0" : "+r"(a) : "rm"(b) : "cc");
  return a;
}
[[gnu::always_inline]] inline int greater(int a, int b) {
  asm("cmp %1, %0\n\tcmovl %1, %0" : "+r"(a) : "rm"(b) : "cc");
  return a;
}
#else
[[gnu::always_inline]] inline int pickIfEqual(int x, int y, int a, int b) { return select(x == y, a, b); }
[[gnu::always_inline]] inline int lesser(int a, int b) { return minimum(a, b); }
[[gnu::always_inline]] inline int greater(int a, int b) { return maximum(a, b); }
#endif
[[gnu::always_inline]] inline int clamp(int x, int lo, int hi) { return lesser(greater(x, lo), hi); }

// The walk reads every code table through a copy indexed by the next 12 bits, whatever the
// table's longest code: the index is then the same shift and mask for every table, and the
// lookup gives the entry of the table's own longest-bit index (the bits after it do not matter;
// past the end of the stream they are zeros, as the table's own lookup would see them). Bits
// that select no code give an entry of length 0 with kMissing set.
//
// Both kinds of entry hold the length in bits 0-3 and nothing in bits 4 and 5, so that the
// entry itself is the shift count (shifts take their count modulo 64).
//
// Entries of the escape contexts hold, in bits 6-14, one more than the residual index the
// escape gives (its symbol taken modulo n).
//
// Entries of the symbol contexts (0 and 2) hold the symbol already taken apart for the band:
// one more than the residual index of each code in bits 6-14 and 16-24, the two flag bits (bits
// 7 and 3 of the symbol) in bits 27 and 28, so that the walk needs no per-code tests. An escape
// whose own code lies wholly within the 12 bits after the symbol's code is decoded into the
// entry as well: its index is in the code's field and its length is added to the entry's. An
// escape that does not fit (or that selects no code) is left pending: its code's field holds 0,
// bit 25 or 26 is set, and the walk reads it from the escape context. Bit 15, kMissing, is free
// in both kinds of entry; a symbol entry that has it also has both pending bits, so that the
// walk notes it on its rare path only.
constexpr int kIndexBits = CodeTable::kMaxLength;
constexpr std::uint32_t kMissing = 0x8000;
constexpr std::uint32_t kFirstFlag = 1u << 27, kSecondFlag = 1u << 28;  // bits 7 and 3 of the symbol
constexpr int kEscapeIndexShift = 6;
constexpr int kFirstIndexShift = 6, kSecondIndexShift = 16, kFirstEscapeBit = 25, kSecondEscapeBit = 26;
constexpr std::uint32_t kPendingEscapes = 3u << kFirstEscapeBit;
constexpr int kFirstFlagBit = 27, kSecondFlagBit = 28;
constexpr std::uint32_t kIndexFields = 511u << kFirstIndexShift | 511u << kSecondIndexShift;
// The entry of a square without a midpoint-band symbol (its centre's zero flag is set), and of
// a marked pair, which reads no symbol: both indexes 0, both flags set.
constexpr std::uint32_t kZeroEntry = kFirstFlag | kSecondFlag | 1u << kFirstIndexShift | 1u << kSecondIndexShift;

void buildEscapeCodes(const CodeView& t, const Dequantiser& band, std::uint16_t* out) {
  const int shift = kIndexBits - t.longest;
  for (int i = 0; i < 1 << kIndexBits; ++i) {
    const int entry = t.lookup[i >> shift], length = entry >> 8, symbol = entry & 0xFF;
    out[i] = length > t.longest ? std::uint16_t(kMissing)
                                : std::uint16_t(length | (band.reduced[symbol] + 1) << kEscapeIndexShift);
  }
}

// Fills out[i .. i + span), the entries whose first `length` bits are a symbol's code and the
// escapes decoded after it so far, result being their entry so far: escapes in the order they
// are read, while each one's code lies within the bits after the code so far (zeros past the
// known ones: a code no longer than the known bits is the same whatever follows them). After
// one that does not fit, the rest stay pending too. The entries of one escape code are one
// aligned block, filled at once.
void fillEscapes(std::uint32_t* out, int i, int span, int length, std::uint32_t result, const std::uint16_t* escapes) {
  constexpr int kAll = (1 << kIndexBits) - 1;
  if (!(result & kPendingEscapes)) {
    std::fill(out + i, out + i + span, result | std::uint32_t(length));
    return;
  }
  const int escapeBit = (result & 1u << kFirstEscapeBit) ? kFirstEscapeBit : kSecondEscapeBit;
  const int indexShift = escapeBit == kFirstEscapeBit ? kFirstIndexShift : kSecondIndexShift;
  for (int j = i; j < i + span;) {
    const std::uint16_t escape = escapes[(j << length) & kAll];
    const int escapeLength = escape & 63;
    if ((escape & kMissing) || length + escapeLength > kIndexBits) {
      out[j++] = result | std::uint32_t(length);
      continue;
    }
    const int block = 1 << (kIndexBits - length - escapeLength);
    fillEscapes(out, j, block, length + escapeLength,
                (result & ~(1u << escapeBit)) | std::uint32_t(escape >> kEscapeIndexShift & 511) << indexShift,
                escapes);
    j += block;
  }
}

// escapes: the band's escape entries, as buildEscapeCodes makes them.
void buildSymbolCodes(const CodeView& t, const Dequantiser& band, const std::uint16_t* escapes, std::uint32_t* out) {
  // Each symbol taken apart, its escapes left pending.
  std::uint32_t bySymbol[256];
  for (int v = 0; v < 256; ++v) {
    const int first = v >> 4 & 7, second = v & 7;
    bySymbol[v] = (v & 0x80 ? kFirstFlag : 0) | (v & 0x08 ? kSecondFlag : 0) |
                  std::uint32_t(first == 4 ? 0 : band.codeIndex[first] + 1) << kFirstIndexShift |
                  std::uint32_t(second == 4 ? 0 : band.codeIndex[second] + 1) << kSecondIndexShift |
                  std::uint32_t(first == 4) << kFirstEscapeBit | std::uint32_t(second == 4) << kSecondEscapeBit;
  }
  const int shift = kIndexBits - t.longest;
  for (int i = 0; i < 1 << kIndexBits;) {
    const int entry = t.lookup[i >> shift];
    const int length = entry >> 8;
    if (length > t.longest) {
      out[i++] = kMissing | kPendingEscapes;  // the walk's rare path notes it
      continue;
    }
    const int span = 1 << (kIndexBits - length);  // the entries of the code
    fillEscapes(out, i, span, length, bySymbol[entry & 0xFF], escapes);
    i += span;
  }
}

// One instance per level: the square size is a constant, and only levels above 1 set markers.
template <int kLevel>
KAVELO_WALK bool walk(PlaneView P, const LevelBands& bands, const CodeView tables[4], BitReader& in, RowScratch& s) {
  constexpr bool kMarkers = kLevel > 1;  // level 1 has no finer level to mark
  constexpr int S = 1 << kLevel, h = S / 2, Q = h / 2;
  const int H = P.rows, W = P.cols;
  const int squares = W / S;                            // even: the padded width holds an even count of squares
  if (squares > RowScratch::kMaxSquares) return false;  // not for sizes the header accepts
  const int tA = 2 * bands.centre.q + 7, tB = 2 * bands.midpoint.q + 7;
  const CodeView t0 = tables[0], t1 = tables[1], t2 = tables[2], t3 = tables[3];
  const Dequantiser &cq = bands.centre, &mq = bands.midpoint;
  // Indexes are carried as one more than the index: the tables' rows start at index -1.
  const Byte* const centreRows = bands.centreRows;
  const Byte* const midpointRows = bands.midpointRows;
  // The reading position as a window: the next `bits` bits of the stream at the top of `window`,
  // followed by stream bits or zeros.
  std::uint64_t window = in.cursor.bits ? in.cursor.acc << (64 - in.cursor.bits) : 0;
  int bits = in.cursor.bits;
  const Byte* next = in.cursor.next;
  const Byte* end = in.cursor.end;

  buildEscapeCodes(t1, cq, s.escapeCodes[0]);
  buildSymbolCodes(t0, cq, s.escapeCodes[0], s.symbolCodes[0]);
  buildEscapeCodes(t3, mq, s.escapeCodes[1]);
  buildSymbolCodes(t2, mq, s.escapeCodes[1], s.symbolCodes[1]);
  std::uint32_t missing = 0;  // kMissing once the data selected a code that its table lacks

  // At least 56 bits in the window, without a branch while 8 bytes are buffered. One refill
  // at the start of each pair is enough for the whole pair: a symbol entry takes at most 12
  // bits (its code and the escapes decoded with it), each square at most 3 tie bits, so a pair
  // takes at most 12 + 2 (3 + 12) = 42, and its last lookup's 12 bits come after at most 28. A
  // symbol with escapes left pending refills before reading them (at most 24 more bits), which
  // leaves at least 32 for the at most 30 the rest of the pair takes.
  //
  // The refill itself reads 8 bytes and moves on by at most 7. A pair refills at most four
  // times, so the bytes are topped up to BitReader::kSlack (at least 29) before each pair.
  auto refill = [&]() __attribute__((always_inline)) {
    std::uint64_t w;
    std::memcpy(&w, next, 8);
    window |= __builtin_bswap64(w) >> bits;
    next += (63 - bits) >> 3;
    bits |= 56;
  };
  auto topUp = [&]() __attribute__((always_inline)) {
    if (end - next < BitReader::kSlack) [[unlikely]] {
      const BitReader::Bytes bytes = in.topUp(next, end);
      next = bytes.next;
      end = bytes.end;
    }
  };
  auto take = [&](int n) __attribute__((always_inline)) {
    window <<= n;
    bits -= n;
  };
  // The length of an entry: its low 6 bits.
  auto takeEntry = [&](std::uint32_t entry) __attribute__((always_inline)) { take(int(entry & 63)); };
  auto readSymbol = [&](int band) __attribute__((always_inline)) {
    const std::uint32_t entry = s.symbolCodes[band][window >> (64 - kIndexBits)];
    takeEntry(entry);
    return entry;
  };
  // One more than the residual index of one code of a symbol entry with a pending escape (the
  // rare case: most escapes are decoded with their symbol). The escape entry is looked up for
  // both codes and consumed only for a pending one, without a branch.
  auto code = [&](std::uint32_t entry, int indexShift, int escapeBit, int band) __attribute__((always_inline)) {
    missing |= entry;
    const std::uint32_t isEscape = entry >> escapeBit & 1;
    const std::uint32_t escape = s.escapeCodes[band][window >> (64 - kIndexBits)] & -isEscape;
    takeEntry(escape);
    missing |= escape;
    return (entry >> indexShift & 511) + (escape >> kEscapeIndexShift & 511);
  };
  // The entry of a symbol with a pending escape (the rare case: most escapes are decoded with
  // their symbol) as if it had none: the escapes read and their indexes in the codes' fields.
  auto withEscapes = [&](std::uint32_t entry, int band) __attribute__((always_inline)) {
    refill();
    const std::uint32_t first = code(entry, kFirstIndexShift, kFirstEscapeBit, band);
    const std::uint32_t second = code(entry, kSecondIndexShift, kSecondEscapeBit, band);
    return (entry & ~(kIndexFields | kPendingEscapes)) | first << kFirstIndexShift | second << kSecondIndexShift;
  };
  auto tieBit = [&]() __attribute__((always_inline)) {
    const int bit = int(window >> 63);
    take(1);
    return bit;
  };
  auto resolve = [&](const Prediction& p) __attribute__((always_inline)) {
    return p.ambiguous ? p.value + (p.spread & -tieBit()) : p.value;
  };

  topUp();
  refill();
  for (int r = h; r < H; r += S) {
    if (missing & kMissing) break;
    const bool firstRow = r == h, lastRow = r + h == H;
    Byte* const rowUp = &P.p[(r - h) * W];
    Byte* const rowC = &P.p[r * W];
    const Byte* const rowDown = lastRow ? rowUp : &P.p[(r + h) * W];
    Byte* const markUp = kMarkers ? &P.p[(r - Q) * W] : nullptr;
    Byte* const markDown = kMarkers ? &P.p[(r + Q) * W] : nullptr;
    gatherCorners<S>(rowUp, rowDown, firstRow ? nullptr : &P.p[(r - S) * W], h, squares, s);
    predictCentres(squares, tA, s);
    prepareTops(squares, tB, s);
    // Through s, so that one base register reaches every array.
    const auto &tl = s.tl, &tr = s.tr, &bl = s.bl, &br = s.br, &up = s.up;
    const auto &cValue = s.centreValue, &cSpread = s.centreSpread, &cFlags = s.centreFlags;
    const auto &tLow = s.topLow, &tMid = s.topMid, &tHigh = s.topHigh;
    const auto &tFrom = s.topSaddleFrom, &tSpan = s.topSaddleSpan;
    const auto &tSum = s.topSum, &tRules = s.topRules, &tTieFrom = s.topTieFrom, &tTieSpan = s.topTieSpan;
    int previousCentre = tl[0];  // the left neighbour of the first left sample is TL

    // The value of a top sample whose prediction the walk left to the formula, for the rules of
    // a left sample that need it before the pass after the row.
    auto topValueAt = [&](int k) {
      int p = s.topKnown[k];
      if (p == kByFormula) {
        const int x = s.centres[k];
        const bool saddle = unsigned(x - tFrom[k]) <= unsigned(tSpan[k]);
        p = saddle ? (tSum[k] + x) >> 2 : (tMid[k] + clamp(x, tLow[k], tHigh[k])) >> 1;
      }
      if (p == kByMean) p = (tl[k] + tr[k]) >> 1;
      return int(midpointRows[int(s.midpointEntries[k] >> kFirstIndexShift & 511) * 256 + p]);
    };

    // One square: its centre index and flag come from the pair's symbol. The centre is decoded
    // here; of the top and left samples only what decides their tie bits is, unless a mean, a
    // rule or a tie settles the prediction; the rest follows in the passes after the row.
    // centreRow: the centre's row of the reconstruction table, 256 times one more than its index.
    auto square = [&](int k, int centreRow, std::uint32_t flag) __attribute__((always_inline)) {
      const int c = h + k * S;
      int shape = 3;

      // Centre.
      int pc;
      bool ambiguous;
      if (cFlags[k] & kRules) [[unlikely]] {
        if (k > 0) rowC[c - S] = Byte(s.centres[k - 1]);  // the rules read the centre before
        const Ruled x = centreByRules(P, r, c, S, h, tl[k], tr[k], br[k], bl[k], tA, shape);
        shape = x.shape;
        ambiguous = x.p.ambiguous;
        pc = resolve(x.p);
      } else {
        ambiguous = cFlags[k] & kAmbiguous;
        pc = cValue[k];
        if (ambiguous) [[unlikely]]
          pc += cSpread[k] & -tieBit();
      }
      const int centre = centreRows[centreRow + pc];
      shape = pickIfEqual(centreRow | (ambiguous ? 1 : 0), 256, shape, 0);  // index 0 and no tie keep the class
      s.centres[k] = std::int16_t(centre);

      // Midpoint-band symbol; the markers' places are still zero (only the next level writes there).
      std::uint32_t entry = kZeroEntry;
      if (!flag) {
        entry = readSymbol(1);
        if (entry & kPendingEscapes) [[unlikely]]
          entry = withEscapes(entry, 1);
      }
      if (kMarkers) {
        markUp[c - Q] = Byte(entry >> kFirstFlagBit & 1);
        markDown[c - Q] = Byte(entry >> kSecondFlagBit & 1);
      }
      s.midpointEntries[k] = entry;

      // Top sample (U, TR, centre, TL).
      const int TL = tl[k], TR = tr[k], BL = bl[k];
      int top = kByFormula;
      if (shape & 1) {
        top = kByMean;
      } else if (centre == tRules[k]) [[unlikely]] {
        const Ruled x = topByRules(P, r, c, S, h, up[k], TR, centre, TL, tB, shape);
        shape = x.shape & -int(!x.p.ambiguous);
        top = resolve(x.p);
      } else {
        if (unsigned(centre - tTieFrom[k]) <= unsigned(tTieSpan[k])) [[unlikely]] {
          const int a = up[k] + centre, b = TR + TL;
          top = tieBit() ? std::max(a, b) >> 1 : std::min(a, b) >> 1;
          shape = 0;
        }
      }
      s.topKnown[k] = std::int16_t(top);

      // Left sample (TL, centre, BL, L).
      const int L = previousCentre;
      int left = kByFormula;
      if (shape & 2) {
        left = kByMean;
      } else {
        const int rulesCentre = pickIfEqual(L, BL, TL, pickIfEqual(L, TL, BL, kNoRules));
        if (centre == rulesCentre) [[unlikely]] {
          // The rules read this square's top sample and the one before it.
          if (k > 0) rowUp[c - S] = Byte(topValueAt(k - 1));
          const int topValue = topValueAt(k);
          rowUp[c] = Byte(topValue);
          left = resolve(leftByRules(P, r, c, S, h, TL, centre, BL, L, TR, topValue, tB, shape));
        } else {
          // An ambiguous saddle: L and the centre both below min(TL, BL) with their sum more
          // than tB below TL + BL, or both above max(TL, BL) with it more than tB above.
          // Each test is the sign of a difference, and a conjunction of them the sign of their
          // bitwise and.
          const int sum = L + centre, low = s.leftLow[k], high = s.leftHigh[k];
          const int below = (L - low) & (centre - low) & (sum - s.leftTieBelow[k]);
          const int above = (high - L) & (high - centre) & (s.leftTieAbove[k] - sum);
          if ((below | above) < 0) [[unlikely]] {
            const int a = TL + BL, b = L + centre;
            left = tieBit() ? std::max(a, b) >> 1 : std::min(a, b) >> 1;
          }
        }
      }
      s.leftKnown[k] = std::int16_t(left);
      previousCentre = centre;
    };

    for (int k = 0; k < squares; k += 2) {
      std::uint32_t entry = kZeroEntry;  // a zero marker: both indexes 0, both flags set
      topUp();
      refill();
      if (rowC[h + k * S] == 0) {  // no zero marker: the pair's symbol
        entry = readSymbol(0);
        if (entry & kPendingEscapes) [[unlikely]]
          entry = withEscapes(entry, 0);
      }
      square(k, int(entry << (8 - kFirstIndexShift) & 511 << 8), entry & kFirstFlag);
      square(k + 1, int(entry >> (kSecondIndexShift - 8) & 511 << 8), entry & kSecondFlag);
    }

    finishTops(squares, s);
    reconstructRow(squares, s.midpointEntries, kFirstIndexShift, s.topKnown, mq.q, mq.n, bands.clipMax);
    storeSamples<S>(rowUp, s.tl, s.topKnown, squares);
    finishLefts(squares, s);
    reconstructRow(squares, s.midpointEntries, kSecondIndexShift, s.leftKnown, mq.q, mq.n, bands.clipMax);
    storeSamples<S>(rowC, s.leftKnown, s.centres, squares);
  }
  in.cursor = BitCursor{bits ? window >> (64 - bits) : 0, bits, next, end};
  return !(missing & kMissing);
}

}  // namespace

bool decodeLevel(PlaneView P, int level, const LevelBands& bands, const CodeView tables[4], BitReader& in,
                 RowScratch& scratch) {
  switch (level) {
    case 1: return walk<1>(P, bands, tables, in, scratch);
    case 2: return walk<2>(P, bands, tables, in, scratch);
    case 3: return walk<3>(P, bands, tables, in, scratch);
    case 4: return walk<4>(P, bands, tables, in, scratch);
    case 5: return walk<5>(P, bands, tables, in, scratch);
    case 6: return walk<6>(P, bands, tables, in, scratch);
    case 7: return walk<7>(P, bands, tables, in, scratch);
    case 8: return walk<8>(P, bands, tables, in, scratch);
    case 9: return walk<9>(P, bands, tables, in, scratch);
  }
  return false;  // levels are 1 to 9
}

}  // namespace kavelo::btpc
