// The parts of a btpc stream that the decoder and the encoder share: the padded geometry, the
// dequantisation data, the shape-aware predictors and the walk over the squares of one level.
// The encoder runs this walk; the decoder runs a restructured walk of its own (level_decoder.h)
// that must produce exactly what this one does, so what the encoder reconstructs is what the
// decoder will produce. The edge and flat rules (predictCentre, predictTop, predictLeft) are
// defined here only; the decoder's rare cases call them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace kavelo::btpc {

using Byte = std::uint8_t;

inline constexpr int kMaxLevels = 9;
inline constexpr int kMaxPlanes = 3;
inline constexpr Byte kZeroMarker = 1;

// a when c holds, else b, by masks: the compiler turns a conditional expression on data into
// a branch, which mispredicts on noisy images.
[[gnu::always_inline]] inline int select(bool c, int a, int b) { return b ^ ((a ^ b) & -int(c)); }
[[gnu::always_inline]] inline int minimum(int a, int b) { return select(a < b, a, b); }
[[gnu::always_inline]] inline int maximum(int a, int b) { return select(a < b, b, a); }

// n rounded up to a multiple of 2^k.
inline int roundUp(int n, int k) { return (((1 << k) + n - 1) >> k) << k; }
inline int paddedRows(int rows, int levels) { return roundUp(rows, levels); }
inline int paddedCols(int cols, int levels) { return roundUp(cols, levels + 1); }

// One plane: rows x cols bytes, row after row.
struct PlaneView {
  Byte* p;
  int rows, cols;
  Byte at(int r, int c) const { return p[r * cols + c]; }
  // NOLINTNEXTLINE(readability-make-member-function-const): the writing overload
  Byte& at(int r, int c) { return p[r * cols + c]; }
};

// Dequantisation data of one quantizer q (1 to 255): n reconstruction levels, deq(i) for
// -n..n and the positive limit lim(p) for every prediction p.
struct Dequantiser {
  int q = 0;
  int n = 0;
  int deq[2 * 257];  // deq(i) at deq[i + 256]
  int lim[256];
  int codeIndex[8];           // residual index of each three-bit code (-1 to max(n, 4) - 1); code 4 is the escape
  std::uint8_t reduced[256];  // an escape symbol taken modulo n

  void build(int quantizer) {
    if (quantizer == q) return;
    q = quantizer;
    n = 255 / q + 1;
    for (int i = 0; i <= 256; ++i) {
      int v = i == 0 ? 0 : i * q + (q - 1) / 2;
      deq[256 + i] = v;
      deq[256 - i] = -v;
    }
    for (int p = 0; p < 256; ++p) lim[p] = (255 - p) / q;
    // Codes 0 to 3 are the indexes 0 to 3 whatever n is: with n of 3 or less (quantizers of 86
    // and more) an index at or above n is above every lim(p) and so wraps once, to i - n.
    for (int k = 0; k < 4; ++k) codeIndex[k] = k;
    codeIndex[4] = 0;
    for (int k = 5; k < 8; ++k) codeIndex[k] = n - 8 + k;
    for (int v = 0; v < 256; ++v) reduced[v] = std::uint8_t(reduce(v));
  }
  // Escape symbols at or above n do not occur in valid streams; they are taken modulo n.
  int reduce(int index) const { return index < n ? index : index % n; }
  // The sample that index i makes of prediction p. Index 0 (most samples of smooth or lossy
  // images) keeps the prediction unclipped; the wrap test is done by masks because it follows
  // the data.
  int reconstruct(int i, int p, int clipMax) const {
    if (i == 0) return p;
    const int j = i - (n & -int(i > lim[p]));
    int v = deq[256 + j] + p;
    v = std::max(v, 0);
    return std::min(v, clipMax);
  }
};

// A prediction, or two candidates between which a tie bit decides: then value is the smaller
// candidate and value + spread the larger (spread is 0 otherwise).
struct Prediction {
  int value;
  int spread;
  bool ambiguous;
  int larger() const { return value + spread; }
  int smaller() const { return value; }
};

inline Prediction plain(int v) { return {v, 0, false}; }
inline Prediction tie(int a, int b) { return {std::min(a, b), std::abs(a - b), true}; }

// The continuation test of one edge orientation: whether its guards hold (so that its
// references lie inside the plane) and then whether its references match.
struct Continuation {
  bool guards;
  bool refs;
  int predecessor;
};

// The edge rule for an edge with values v and w on its two sides. shape gets the class of the
// orientation when the edge continues (negative: the class is left alone).
inline Prediction edgeRule(int v, int w, const Continuation& k, int classOnMatch, int& shape) {
  if (k.guards && k.refs) {
    if (classOnMatch >= 0) shape = classOnMatch;
    return plain(k.predecessor);
  }
  if (k.guards && std::abs(v - w) > 15 && (k.predecessor == v || k.predecessor == w)) return tie(v, w);
  return plain((v + w) >> 1);
}

// The generic predictor. edgeAB is the rule for a = b, c = d; edgeBC for b = c, d = a; flat
// gives the flat-rule prediction for the common value. Saddles and the median rule, the cases
// of textured areas, are computed without branches; flat areas and edges take the rules.
// Without rulesApply the prediction is simply mean (the shape class already decided it).
template <class EdgeAB, class EdgeBC, class Flat>
inline Prediction generic(int a, int b, int c, int d, int threshold, bool rulesApply, int mean, EdgeAB edgeAB,
                          EdgeBC edgeBC, Flat flat) {
  if (!rulesApply) return plain(mean);
  const bool ab = a == b, cd = c == d, bc = b == c, da = d == a;
  if ((ab & cd) | (bc & da)) {
    if (ab & cd) return a == c ? flat(a) : edgeAB();
    return edgeBC();
  }
  const int minAC = minimum(a, c), maxAC = maximum(a, c);
  const int minBD = minimum(b, d), maxBD = maximum(b, d);
  const int sum = a + b + c + d;
  const bool acHigh = minAC > maxBD;
  const bool saddle = acHigh | (minBD > maxAC);
  const int hi = select(acHigh, a + c, b + d), lo = sum - hi;
  const int median = (sum - minimum(minAC, minBD) - maximum(maxAC, maxBD)) >> 1;
  Prediction p;
  p.ambiguous = saddle & (hi - lo > threshold);
  p.value = select(p.ambiguous, lo >> 1, select(saddle, (sum + 1) >> 2, median));
  p.spread = ((hi >> 1) - (lo >> 1)) & -int(p.ambiguous);
  return p;
}

// The flat rule of a centre whose four corners all equal v: the predecessor of the first
// continuation that holds (horizontal, then vertical), else v. Without branches on the samples:
// where a guard fails, its references and predecessor are read at places inside the plane (the
// corners' own) and the test is false anyway.
[[gnu::always_inline]] inline int flatCentre(PlaneView P, int r, int c, int S, int h, int v) {
  const bool firstRow = r == h, lastRow = r + h == P.rows, firstCol = c == h, lastCol = c + h == P.cols;
  const bool hGuards = !firstCol && !lastRow, vGuards = !firstRow && !lastCol;
  const int hCol = hGuards ? c - h - S : c - h, hRow = hGuards ? r + h : r - h;
  const int vRow = vGuards ? r - S - h : r - h, vCol = vGuards ? c + h : c - h;
  const bool horizontal = int(hGuards) & int(P.at(r - h, hCol) == v) & int(P.at(hRow, hCol) == v);
  const bool vertical = int(vGuards) & int(P.at(vRow, c - h) == v) & int(P.at(vRow, vCol) == v);
  const int hPredecessor = P.at(r, hGuards ? c - S : c - h), vPredecessor = P.at(vGuards ? r - S : r - h, c);
  return select(horizontal, hPredecessor, select(vertical, vPredecessor, v));
}

// The predictions of the three samples of the square centred at (r, c) at square size S = 2h,
// with the edge and flat rules of each orientation: the one definition that the encoder's walk
// and the decoder's rare cases share. Without rulesApply the prediction is mean (the shape class
// already decided it).

// Centre, neighbours TL, TR, BR, BL.
[[gnu::always_inline]] inline Prediction predictCentre(PlaneView P, int r, int c, int S, int h, int TL, int TR, int BR,
                                                       int BL, int threshold, int& shape) {
  const bool firstRow = r == h, lastRow = r + h == P.rows, firstCol = c == h, lastCol = c + h == P.cols;
  return generic(
      TL, TR, BR, BL, threshold, true, 0,
      [&] {  // horizontal edge: TL = TR, BR = BL
        Continuation k{!firstCol && !lastRow, false, 0};
        if (k.guards) {
          k.refs = P.at(r - h, c - h - S) == TL && P.at(r + h, c - h - S) == BL;
          k.predecessor = P.at(r, c - S);
        }
        return edgeRule(TL, BL, k, 1, shape);
      },
      [&] {  // vertical edge: TR = BR, BL = TL
        Continuation k{!firstRow && !lastCol, false, 0};
        if (k.guards) {
          k.refs = P.at(r - S - h, c - h) == TL && P.at(r - S - h, c + h) == TR;
          k.predecessor = P.at(r - S, c);
        }
        return edgeRule(TL, TR, k, 2, shape);
      },
      [&](int v) { return plain(flatCentre(P, r, c, S, h, v)); });
}

// Top sample at (r - h, c), neighbours up U, right = TR, down = centre, left = TL.
[[gnu::always_inline]] inline Prediction predictTop(PlaneView P, int r, int c, int S, int h, int U, int TR, int centre,
                                                    int TL, int threshold, bool rulesApply, int mean, int& shape) {
  const bool firstRow = r == h, firstCol = c == h, lastCol = c + h == P.cols;
  return generic(
      U, TR, centre, TL, threshold, rulesApply, mean,
      [&] {  // back diagonal: up = right, down = left
        Continuation k{!firstCol && !firstRow, false, 0};
        if (k.guards) {
          k.refs = P.at(r - S, c - S) == TL && P.at(r - S - h, c - h) == TR;
          k.predecessor = P.at(r - S, c - h);
        }
        return edgeRule(TL, U, k, 2, shape);
      },
      [&] {  // forward diagonal: right = down, left = up
        Continuation k{!lastCol && !firstRow, false, 0};
        if (k.guards) {
          k.refs = P.at(r - S - h, c + h) == TL && P.at(r - S, c + S) == centre;
          k.predecessor = P.at(r - S, c + h);
        }
        return edgeRule(TL, TR, k, 1, shape);
      },
      [&](int v) {
        if (!lastCol && !firstRow && P.at(r - S - h, c + h) == v && P.at(r - S, c + S) == v)
          return plain(P.at(r - S, c + h));
        if (!firstCol && !firstRow && P.at(r - S, c - S) == v && P.at(r - S - h, c - h) == v)
          return plain(P.at(r - S, c - h));
        return plain(v);
      });
}

// Left sample at (r, c - h), neighbours up = TL, right = centre, down = BL, left L; TR and the
// top sample just decoded take part in the forward diagonal.
[[gnu::always_inline]] inline Prediction predictLeft(PlaneView P, int r, int c, int S, int h, int TL, int centre,
                                                     int BL, int L, int TR, int topValue, int threshold,
                                                     bool rulesApply, int mean, int& shape) {
  const bool firstRow = r == h, firstCol = c == h, lastCol = c + h == P.cols;
  return generic(
      TL, centre, BL, L, threshold, rulesApply, mean,
      [&] {  // back diagonal: up = right, down = left
        Continuation k{!firstCol && !firstRow, false, 0};
        if (k.guards) {
          k.refs = P.at(r - h, c - h - S) == L && P.at(r - S, c - S) == TL;
          k.predecessor = P.at(r - h, c - S);
        }
        return edgeRule(L, TL, k, -1, shape);
      },
      [&] {  // forward diagonal: right = down, left = up
        Continuation k{!lastCol && !firstRow, false, 0};
        if (k.guards) {
          k.refs = P.at(r - S, c) == L && TR == BL;
          k.predecessor = topValue;
        }
        return edgeRule(L, centre, k, -1, shape);
      },
      [&](int v) {
        if (!lastCol && !firstRow && P.at(r - S, c) == v && TR == v) return plain(topValue);
        if (!firstCol && !firstRow && P.at(r - h, c - h - S) == v && P.at(r - S, c - S) == v)
          return plain(P.at(r - h, c - S));
        return plain(v);
      });
}

// What a level walk needs from its coder (the encoder chooses):
//   void rowStart();
//   int centre(int r, int c, const Prediction&, bool& nonzeroIndex);  the reconstructed centre
//   void midpoint(int r, int c);                                      the band data of the square
//   int top(int r, int c, const Prediction&);                         the reconstructed top sample
//   int left(int r, int c, const Prediction&);                        the reconstructed left sample
//   bool failed() const;                                              stop the walk early
// The tie bits and residual indexes come from the coder; the walk owns the predictors and the
// shape class.
template <class Coder>
[[gnu::always_inline]] inline void walkLevel(PlaneView P, int level, int tA, int tB, Coder& coder) {
  const int S = 1 << level, h = S / 2;
  const int H = P.rows, W = P.cols;
  for (int r = h; r < H; r += S) {
    if (coder.failed()) return;
    coder.rowStart();
    const bool firstRow = r == h, lastRow = r + h == H;
    const Byte* up = &P.p[(r - h) * W];                   // row of TL, TR
    const Byte* down = lastRow ? up : &P.p[(r + h) * W];  // row of BL, BR
    for (int c = h; c < W; c += S) {
      const bool firstCol = c == h, lastCol = c + h == W;
      const int TL = up[c - h], BL = down[c - h];
      const int TR = lastCol ? TL : up[c + h], BR = lastCol ? BL : down[c + h];
      int shape = 3;

      Prediction pc = predictCentre(P, r, c, S, h, TL, TR, BR, BL, tA, shape);
      bool nonzero = false;
      const int centre = coder.centre(r, c, pc, nonzero);
      shape &= -int(!(pc.ambiguous | nonzero));
      P.at(r, c) = Byte(centre);

      coder.midpoint(r, c);

      // Top sample: classes 1 and 3 take the mean of left and right.
      const int U = firstRow ? TL : P.at(r - S, c);
      Prediction pt = predictTop(P, r, c, S, h, U, TR, centre, TL, tB, !(shape & 1), (TL + TR) >> 1, shape);
      shape &= -int(!pt.ambiguous);
      const int topValue = coder.top(r, c, pt);
      P.at(r - h, c) = Byte(topValue);

      // Left sample: classes 2 and 3 take the mean of up and down.
      const int L = firstCol ? TL : P.at(r, c - S);
      Prediction pl =
          predictLeft(P, r, c, S, h, TL, centre, BL, L, TR, topValue, tB, !(shape & 2), (TL + BL) >> 1, shape);
      P.at(r, c - h) = Byte(coder.left(r, c, pl));
    }
  }
}

}  // namespace kavelo::btpc
