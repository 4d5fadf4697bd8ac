#include <cstdlib>
#include <memory>
#include <new>

#include "btpc/bit_reader.h"
#include "btpc/btpc.h"
#include "btpc/header.h"
#include "btpc/model.h"
#include "btpc/output.h"

namespace kavelo::btpc {
namespace {

// Everything one decode owns, so decodes are re-entrant.
struct DecodeState {
  explicit DecodeState(IReadSeekFile& stream) : in(stream) {}
  BitReader in;
  CodeTable tables[4];
  Dequantiser centreBand, midpointBand;
};

// Reads the residual indexes of one level from the stream. It holds the reading position and
// the table views by value, so that they stay in registers while the walk writes the plane.
class LevelReader {
 public:
  LevelReader(DecodeState& s, PlaneView plane, int level, int clipMax)
      : source_(s.in), cursor_(s.in.cursor), centreBand_(s.centreBand), midpointBand_(s.midpointBand), P_(plane),
        level_(level), Q_((1 << level) / 4), clipMax_(clipMax) {
    for (int k = 0; k < 4; ++k) tables_[k] = s.tables[k].view();
  }
  // Gives the reading position back; false when the data selected a missing code.
  bool finish() {
    source_.cursor = cursor_;
    return !bad_;
  }

  bool failed() const { return bad_; }
  void rowStart() { pending_ = false; }

  int centre(int r, int c, const Prediction& pc, bool& nonzero) {
    int index;
    if (pending_) {
      index = pendingIndex_;
      flag_ = pendingFlag_;
      pending_ = false;
    } else if (P_.at(r, c) != 0) {  // zero marker
      index = 0;
      flag_ = true;
      pending_ = true;
      pendingIndex_ = 0;
      pendingFlag_ = true;
    } else {
      const int symbol = decodeSymbol(tables_[0], cursor_, source_, bad_);
      flag_ = (symbol & 0x80) != 0;
      index = code((symbol >> 4) & 7, centreBand_, 1);
      pendingFlag_ = (symbol & 0x08) != 0;
      pendingIndex_ = code(symbol & 7, centreBand_, 1);
      pending_ = true;
    }
    const int p = resolve(pc);
    nonzero = index != 0;
    return centreBand_.reconstruct(index, p, clipMax_);
  }

  void midpoint(int r, int c) {
    if (flag_) {
      topIndex_ = leftIndex_ = 0;
      if (level_ > 1) P_.at(r - Q_, c - Q_) = P_.at(r + Q_, c - Q_) = kZeroMarker;
      return;
    }
    const int symbol = decodeSymbol(tables_[2], cursor_, source_, bad_);
    if (level_ > 1) {
      if (symbol & 0x80) P_.at(r - Q_, c - Q_) = kZeroMarker;
      if (symbol & 0x08) P_.at(r + Q_, c - Q_) = kZeroMarker;
    }
    topIndex_ = code((symbol >> 4) & 7, midpointBand_, 3);
    leftIndex_ = code(symbol & 7, midpointBand_, 3);
  }

  int top(int, int, const Prediction& pt) { return midpointBand_.reconstruct(topIndex_, resolve(pt), clipMax_); }
  int left(int, int, const Prediction& pl) { return midpointBand_.reconstruct(leftIndex_, resolve(pl), clipMax_); }

 private:
  // The residual index of a three-bit code; code 4 takes the next symbol of the escape context.
  int code(int k, const Dequantiser& d, int escapeContext) {
    if (k != 4) return d.codeIndex[k];
    return d.reduced[decodeSymbol(tables_[escapeContext], cursor_, source_, bad_)];
  }
  int resolve(const Prediction& p) {
    return p.value + (p.spread & -int(bitIf(cursor_, p.ambiguous, source_)));
  }

  BitReader& source_;
  BitCursor cursor_;
  CodeView tables_[4];
  const Dequantiser &centreBand_, &midpointBand_;
  PlaneView P_;
  const int level_, Q_, clipMax_;
  bool bad_ = false;  // the data selected a code that its table lacks
  bool pending_ = false, pendingFlag_ = false, flag_ = false;
  int pendingIndex_ = 0, topIndex_ = 0, leftIndex_ = 0;
};

bool decodePlane(DecodeState& s, const StreamHeader& h, int plane, PlaneView P) {
  const bool reduced = plane > 0 && h.reducedChroma;
  const int lowest = reduced ? 2 : 1;
  const int clipMax = reduced ? 255 : h.maxValue;
  if (!s.tables[0].read(s.in)) return false;
  const int S = 1 << h.levels;
  {
    const CodeView coarse = s.tables[0].view();
    BitCursor cursor = s.in.cursor;
    bool bad = false;
    for (int r = 0; r < P.rows; r += S) {
      for (int c = 0; c < P.cols; c += S) {
        const int prediction = c > 0 ? P.at(r, c - S) : (r > 0 ? P.at(r - S, 0) : 0);
        P.at(r, c) = Byte(prediction + decodeSymbol(coarse, cursor, s.in, bad));
      }
    }
    s.in.cursor = cursor;
    if (bad) return false;
  }
  for (int level = h.levels; level >= lowest; --level) {
    for (CodeTable& t : s.tables)
      if (!t.read(s.in)) return false;
    const int qA = h.quantizers[2 * (h.levels - level)], qB = h.quantizers[2 * (h.levels - level) + 1];
    s.centreBand.build(qA);
    s.midpointBand.build(qB);
    LevelReader reader(s, P, level, clipMax);
    walkLevel(P, level, 2 * qA + 7, 2 * qB + 7, reader);
    if (!reader.finish()) return false;
  }
  return true;
}

struct FreeDeleter {
  void operator()(Byte* p) const { std::free(p); }
};

}  // namespace
}  // namespace kavelo::btpc

bool dbtpc(IReadSeekFile& stream, int& nx, int& ny, unsigned char*& data, int& bpp) {
  using namespace kavelo::btpc;
  StreamHeader h;
  if (!readHeader(stream, h)) return false;
  const int rows = paddedRows(h.rows, h.levels), cols = paddedCols(h.cols, h.levels);
  const std::size_t planeSize = std::size_t(rows) * std::size_t(cols);
  // calloc: the planes start zero, which the zero markers rely on.
  std::unique_ptr<Byte, FreeDeleter> storage(static_cast<Byte*>(std::calloc(planeSize * h.planes, 1)));
  if (!storage) return false;
  PlaneView planes[kMaxPlanes];
  for (int p = 0; p < h.planes; ++p) planes[p] = PlaneView{storage.get() + p * planeSize, rows, cols};

  std::unique_ptr<DecodeState> state(new (std::nothrow) DecodeState(stream));
  if (!state) return false;
  for (int p = 0; p < h.planes; ++p)
    if (!decodePlane(*state, h, p, planes[p])) return false;

  if (h.colourY && h.reducedChroma) replicateChroma(planes, h.rows, h.cols);
  unsigned char* out = new (std::nothrow) unsigned char[std::size_t(h.rows) * h.cols * h.planes];
  if (!out) return false;
  interleave(planes, h.planes, h.rows, h.cols, h.colourY, h.maxValue, out);
  nx = h.cols;
  ny = h.rows;
  bpp = h.planes;
  data = out;
  return true;
}
