/*
 * Decodes a stream into interleaved pixels. decode reads the header, allocates zeroed planes at
 * padded size and fills them one after another from a single run of bits, so the reader's cursor
 * carries over from plane to plane. decodePlane first sets the coarsest lattice, then refines it
 * in place from the coarsest level to the finest. The padding is dropped only when the planes are
 * interleaved.
 */
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "btpc/bit_reader.h"
#include "btpc/btpc.h"
#include "btpc/header.h"
#include "btpc/level_decoder.h"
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
  RowScratch scratch;
  std::vector<ReconstructionTable> reconstruction;  // one per quantizer and clip maximum met

  // A table is looked up by quantizer and clip maximum, so bands, levels and planes that share the
  // pair share one table.
  const Byte* reconstructionRows(const Dequantiser& d, int clipMax) {
    for (const ReconstructionTable& t : reconstruction)
      if (t.builtFor(d.q, clipMax)) return t.rows();
    reconstruction.emplace_back().build(d, clipMax);
    return reconstruction.back().rows();
  }
};

bool decodePlane(DecodeState& s, const StreamHeader& h, int plane, PlaneView P) {
  // Reduced planes stop after level 2, which leaves the samples off the even rows and columns to
  // replicateChroma.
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
        // The cast wraps modulo 256: prediction 250 and symbol 10 give 4.
        P.at(r, c) = Byte(prediction + decodeSymbol(coarse, cursor, s.in, bad));
      }
    }
    // The level tables follow directly in the bits, so the local position must go back before the
    // next read.
    s.in.cursor = cursor;
    if (bad) return false;
  }
  for (int level = h.levels; level >= lowest; --level) {
    for (CodeTable& t : s.tables)
      if (!t.read(s.in)) return false;
    // Quantizers are stored coarsest first: with 4 levels, level 4 takes entries 0 and 1, level 1
    // entries 6 and 7.
    const int qA = h.quantizers[2 * (h.levels - level)], qB = h.quantizers[2 * (h.levels - level) + 1];
    s.centreBand.build(qA);
    s.midpointBand.build(qB);
    const LevelBands bands{s.centreBand, s.midpointBand, s.reconstructionRows(s.centreBand, clipMax),
                           s.reconstructionRows(s.midpointBand, clipMax), clipMax};
    const CodeView views[4] = {s.tables[0].view(), s.tables[1].view(), s.tables[2].view(), s.tables[3].view()};
    if (!decodeLevel(P, level, bands, views, s.in, s.scratch)) return false;
  }
  return true;
}

struct FreeDeleter {
  void operator()(Byte* p) const { std::free(p); }
};

}  // namespace
}  // namespace kavelo::btpc

namespace kavelo::btpc {

bool decode(IReadSeekFile& stream, DecodedImage& image, std::int64_t maxPixels) {
  StreamHeader h;
  if (!readHeader(stream, h, maxPixels)) return false;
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
  std::unique_ptr<unsigned char[]> out(new (std::nothrow) unsigned char[std::size_t(h.rows) * h.cols * h.planes]);
  if (!out) return false;
  interleave(planes, h.planes, h.rows, h.cols, h.colourY, h.maxValue, out.get());
  // Every rejection has returned by now, which is what keeps image untouched on failure.
  image.width = h.cols;
  image.height = h.rows;
  image.planes = h.planes;
  image.pixels = std::move(out);
  return true;
}

}  // namespace kavelo::btpc
