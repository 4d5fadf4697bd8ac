// The parts of a btpc stream that the decoder and the encoder share: the padded geometry, the
// dequantisation data, the shape-aware predictors, the walk over the squares of one level, and
// the final chroma replication, colour conversion and interleaving. The encoder runs the same
// walk as the decoder, so what it reconstructs is what the decoder will produce.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace kavelo::btpc {

using Byte = std::uint8_t;

inline constexpr int kMaxLevels = 9;
inline constexpr int kMaxPlanes = 3;
inline constexpr Byte kZeroMarker = 1;

// n rounded up to a multiple of 2^k.
inline int roundUp(int n, int k) { return (((1 << k) + n - 1) >> k) << k; }
inline int paddedRows(int rows, int levels) { return roundUp(rows, levels); }
inline int paddedCols(int cols, int levels) { return roundUp(cols, levels + 1); }

// One plane: rows x cols bytes, row after row.
struct PlaneView {
  Byte* p;
  int rows, cols;
  Byte at(int r, int c) const { return p[r * cols + c]; }
  Byte& at(int r, int c) { return p[r * cols + c]; }
};

// Dequantisation data of one quantizer q (1 to 255): n reconstruction levels, deq(i) for
// -n..n and the positive limit lim(p) for every prediction p.
struct Dequantiser {
  int q = 0;
  int n = 0;
  int deq[2 * 257];  // deq(i) at deq[i + 256]
  int lim[256];
  int codeIndex[8];  // residual index of each three-bit code; code 4 is the escape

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
    for (int k = 0; k < 4; ++k) codeIndex[k] = reduce(k);
    codeIndex[4] = 0;
    for (int k = 5; k < 8; ++k) codeIndex[k] = n - 8 + k;
  }
  // Indexes at or above n do not occur in valid streams; they are taken modulo n.
  int reduce(int index) const { return index < n ? index : index % n; }
  // The sample that index i makes of prediction p.
  int reconstruct(int i, int p, int clipMax) const {
    if (i == 0) return p;
    if (i > lim[p]) i -= n;
    int v = deq[256 + i] + p;
    return v < 0 ? 0 : (v > clipMax ? clipMax : v);
  }
};

// A prediction, or two candidates between which a tie bit decides.
struct Prediction {
  int value;
  int larger, smaller;
  bool ambiguous;
};

inline Prediction plain(int v) { return {v, 0, 0, false}; }
inline Prediction tie(int a, int b) { return {0, std::max(a, b), std::min(a, b), true}; }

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

// Classification of four neighbours in cyclic order (a opposite c, b opposite d).
enum class Shape { Saddle, Flat, EdgeAB, EdgeBC, Median };

// The generic predictor. edgeAB is the rule for a = b, c = d; edgeBC for b = c, d = a; flat
// gives the flat-rule prediction for the common value.
template <class EdgeAB, class EdgeBC, class Flat>
inline Prediction generic(int a, int b, int c, int d, int threshold, EdgeAB edgeAB, EdgeBC edgeBC, Flat flat) {
  int minAC = std::min(a, c), maxAC = std::max(a, c);
  int minBD = std::min(b, d), maxBD = std::max(b, d);
  if (minAC > maxBD || minBD > maxAC) {
    int hi = minAC > maxBD ? a + c : b + d;
    int lo = a + b + c + d - hi;
    if (hi - lo > threshold) return tie(hi >> 1, lo >> 1);
    return plain((hi + lo + 1) >> 2);
  }
  if (a == b && c == d) return a == c ? flat(a) : edgeAB();
  if (b == c && d == a) return edgeBC();
  int lowest = std::min(minAC, minBD), highest = std::max(maxAC, maxBD);
  return plain((a + b + c + d - lowest - highest) >> 1);
}

// What a level walk needs from its coder (the decoder reads, the encoder chooses):
//   void rowStart();
//   int centre(int r, int c, const Prediction&, bool& nonzeroIndex);  the reconstructed centre
//   void midpoint(int r, int c);                                      the band data of the square
//   int top(int r, int c, const Prediction&);                         the reconstructed top sample
//   int left(int r, int c, const Prediction&);                        the reconstructed left sample
//   bool failed() const;                                              stop the walk early
// The tie bits and residual indexes come from the coder; the walk owns the predictors and the
// shape class.
template <class Coder>
void walkLevel(PlaneView P, int level, int tA, int tB, Coder& coder) {
  const int S = 1 << level, h = S / 2;
  const int H = P.rows, W = P.cols;
  for (int r = h; r < H; r += S) {
    if (coder.failed()) return;
    coder.rowStart();
    const bool firstRow = r == h, lastRow = r + h == H;
    const Byte* up = &P.p[(r - h) * W];                     // row of TL, TR
    const Byte* down = lastRow ? up : &P.p[(r + h) * W];    // row of BL, BR
    for (int c = h; c < W; c += S) {
      const bool firstCol = c == h, lastCol = c + h == W;
      const int TL = up[c - h], BL = down[c - h];
      const int TR = lastCol ? TL : up[c + h], BR = lastCol ? BL : down[c + h];
      int shape = 3;

      // Centre, neighbours TL, TR, BR, BL.
      Prediction pc = generic(
          TL, TR, BR, BL, tA,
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
          [&](int v) {
            if (!firstCol && !lastRow && P.at(r - h, c - h - S) == v && P.at(r + h, c - h - S) == v)
              return plain(P.at(r, c - S));
            if (!firstRow && !lastCol && P.at(r - S - h, c - h) == v && P.at(r - S - h, c + h) == v)
              return plain(P.at(r - S, c));
            return plain(v);
          });
      if (pc.ambiguous) shape = 0;
      bool nonzero = false;
      const int centre = coder.centre(r, c, pc, nonzero);
      if (nonzero) shape = 0;
      P.at(r, c) = Byte(centre);

      coder.midpoint(r, c);

      // Top sample at (r - h, c), neighbours up, right = TR, down = centre, left = TL.
      Prediction pt;
      if (shape == 1 || shape == 3) {
        pt = plain((TL + TR) >> 1);
      } else {
        const int U = firstRow ? TL : P.at(r - S, c);
        pt = generic(
            U, TR, centre, TL, tB,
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
        if (pt.ambiguous) shape = 0;
      }
      const int topValue = coder.top(r, c, pt);
      P.at(r - h, c) = Byte(topValue);

      // Left sample at (r, c - h), neighbours up = TL, right = centre, down = BL, left.
      Prediction pl;
      if (shape == 2 || shape == 3) {
        pl = plain((TL + BL) >> 1);
      } else {
        const int L = firstCol ? TL : P.at(r, c - S);
        pl = generic(
            TL, centre, BL, L, tB,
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
      P.at(r, c - h) = Byte(coder.left(r, c, pl));
    }
  }
}

}  // namespace kavelo::btpc
