// The decoder's walk over the squares of one level. It decodes exactly what walkLevel in
// model.h describes (the walk the encoder runs), restructured for speed: the parts of the
// predictions that depend only on the previous level are computed for a whole row of squares
// first, in loops the compiler vectorises; the walk decodes the centres and decides what the
// tie bits of the top and left samples need, sending the rare edge and flat cases to the rules
// of model.h; the other top and left predictions and their reconstructions follow in passes
// after the row.
#pragma once

#include <cstdint>
#include <vector>

#include "btpc/bit_reader.h"
#include "btpc/btpc.h"
#include "btpc/model.h"

namespace kavelo::btpc {

// The reconstruction of one band as a table: sample = at(index, prediction) for every index a
// code or escape can give (-1 to max(n, 4) - 1) and every prediction (0 to 255).
class ReconstructionTable {
 public:
  void build(const Dequantiser& d, int clipMax);
  bool builtFor(int q, int clipMax) const { return q == q_ && clipMax == clipMax_; }
  // Row of index -1 first.
  const Byte* rows() const { return table_.data(); }

 private:
  int q_ = 0, clipMax_ = -1;
  std::vector<Byte> table_;
};

// Per-square values of one row of squares, reused from row to row. Arrays of the largest row
// at fixed offsets, so that the walk reaches all of them from one base register.
struct RowScratch {
  static constexpr int kMaxSquares = kBtpcMaxSide / 2;  // padded width / 2 at the finest level
  // Rows a whole number of 4 KB pages long would share their cache sets; 96 more bytes each
  // spread them.
  using Row = std::int16_t[kMaxSquares + 48];
  Row tl, tr, bl, br, up;            // corners, U of the top sample
  Row centreValue, centreSpread;     // centre prediction
  Row centreFlags;                   // kAmbiguous, kRules
  Row topLow, topMid, topHigh;       // {U, TR, TL} sorted
  Row topSaddleFrom, topSaddleSpan;  // centres that make a saddle
  Row topTieFrom, topTieSpan;        // centres that make an ambiguous saddle
  Row topSum, topRules;              // U+TR+TL+1, the centre that calls the rules
  Row leftLow, leftHigh;             // min and max of TL, BL
  Row leftTieBelow, leftTieAbove;    // TL + BL - tB and TL + BL + tB
  Row centres;                       // the decoded centres
  Row topKnown, leftKnown;           // predictions the walk settled, or left to the formula or the mean
  // The midpoint-band symbol entry of each square: one more than the residual indexes of the
  // top and left samples.
  std::uint32_t midpointEntries[kMaxSquares + 48];
  // The code tables, indexed by 12 bits, per band: contexts 0 and 2, then 1 and 3.
  std::uint32_t symbolCodes[2][1 << CodeTable::kMaxLength];
  std::uint16_t escapeCodes[2][1 << CodeTable::kMaxLength];
};

struct LevelBands {
  const Dequantiser& centre;
  const Dequantiser& midpoint;
  const Byte* centreRows;  // ReconstructionTable::rows of each band
  const Byte* midpointRows;
  int clipMax;  // the plane's, as the tables were built for
};

// Decodes one level into P; false when the data selected a code that its table lacks.
bool decodeLevel(PlaneView P, int level, const LevelBands& bands, const CodeView tables[4], BitReader& in,
                 RowScratch& scratch);

}  // namespace kavelo::btpc
