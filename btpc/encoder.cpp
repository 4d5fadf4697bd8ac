/*
 * Encodes an image by running the decoder's prediction on the encoder's side. encodeBtpc checks
 * the options, fills padded source planes, writes the header and codes the planes into one run of
 * bits. For each plane, LevelChooser picks indices and tie decisions from coarse to fine, because
 * each level predicts from samples already reconstructed. Only when every level is chosen can
 * findZeroTrees mark empty subtrees, from fine to coarse, and logLevel then list the symbols from
 * coarse to fine. SymbolLog holds a level's symbols back because their code tables must come first
 * in the stream.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "btpc/bit_writer.h"
#include "btpc/btpc.h"
#include "btpc/btpc_encoder.h"
#include "btpc/code_builder.h"
#include "btpc/model.h"
#include "btpc/output.h"

namespace kavelo {

// A negative level count gives an empty list instead of a huge size.
std::vector<int> uniformQuantizers(int levels, int q) {
  return std::vector<int>(std::size_t(std::max(levels, 0)) * 2, q);
}

namespace btpc {
namespace {

// Tie decisions stored per sample position.
constexpr Byte kNoTie = 0, kTieSmaller = 1, kTieLarger = 2;

// One plane being coded: the source, the reconstruction that the decoder will hold, and the
// residual index and tie decision chosen for every sample.
struct PlaneCoding {
  int rows, cols;
  std::vector<Byte> source, recon, tie;
  // Index 0 means that the prediction itself is the reconstruction.
  std::vector<short> index;
  std::vector<Byte> zeroTree;  // per centre: its top, left and every finer sample below it are index 0

  PlaneCoding(int r, int c) : rows(r), cols(c) {
    const std::size_t n = std::size_t(r) * c;
    source.assign(n, 0);
    recon.assign(n, 0);
    tie.assign(n, kNoTie);
    index.assign(n, 0);
    zeroTree.assign(n, 0);
  }
  std::size_t at(int r, int c) const { return std::size_t(r) * cols + c; }
  // The view points into recon, so it is valid only while this plane's storage lives.
  PlaneView view() { return PlaneView{recon.data(), rows, cols}; }
};

// Chooses, for each sample of a level, the tie bit and residual index whose reconstruction lies
// nearest the source sample.
class LevelChooser {
 public:
  LevelChooser(PlaneCoding& plane, int level, const Dequantiser& centreBand, const Dequantiser& midpointBand,
               int clipMax)
      : pc_(plane), h_((1 << level) / 2), centreBand_(centreBand), midpointBand_(midpointBand), clipMax_(clipMax) {}

  // NOLINTNEXTLINE(readability-convert-member-functions-to-static): the walk asks every side
  bool failed() const { return false; }
  // The hooks without a sample to choose stay empty, since choosing neither reads nor writes bits.
  void rowStart() {}
  int centre(int r, int c, const Prediction& p, bool& nonzero) {
    const std::size_t at = pc_.at(r, c);
    const int v = choose(at, p, centreBand_);
    nonzero = pc_.index[at] != 0;
    return v;
  }
  void midpoint(int, int) {}
  // r and c are the centre's position. At level 2, h_ is 2, so centre (2, 2) has its top at (0, 2)
  // and its left at (2, 0).
  int top(int r, int c, const Prediction& p) { return choose(pc_.at(r - h_, c), p, midpointBand_); }
  int left(int r, int c, const Prediction& p) { return choose(pc_.at(r, c - h_), p, midpointBand_); }

 private:
  struct Choice {
    int index, value, error;
  };
  // Starts from index 0, the bare prediction, and tries the quotient and both its neighbours,
  // since the division truncates and reconstruct may clip. The comparison is strict, so on equal
  // error index 0 stays.
  Choice best(int x, int p, const Dequantiser& d) const {
    Choice result{0, p, std::abs(p - x)};
    const int k0 = (x - p) / d.q;
    for (int k : {k0 - 1, k0, k0 + 1}) {
      // Negative steps wrap to the top of the index range. With x = 90, p = 100 and q = 4, k0 is
      // -2 and the candidates become n - 3, n - 2 and n - 1, given a larger n.
      const int i = ((k % d.n) + d.n) % d.n;
      if (i == 0) continue;
      const int v = d.reconstruct(i, p, clipMax_);
      const int e = std::abs(v - x);
      if (e < result.error) result = {i, v, e};
    }
    return result;
  }
  int choose(std::size_t at, const Prediction& p, const Dequantiser& d) {
    const int x = pc_.source[at];
    Choice c;
    if (!p.ambiguous) {
      c = best(x, p.value, d);
      pc_.tie[at] = kNoTie;
    } else {
      // Both readings of an ambiguous prediction are tried, and the tie bit will tell the decoder
      // which one was used. On equal error the smaller wins, unless only the larger gives index 0,
      // the value that zero trees can leave out.
      const Choice hi = best(x, p.larger(), d), lo = best(x, p.smaller(), d);
      const bool takeHi = hi.error < lo.error || (hi.error == lo.error && hi.index == 0 && lo.index != 0);
      c = takeHi ? hi : lo;
      pc_.tie[at] = takeHi ? kTieLarger : kTieSmaller;
    }
    pc_.index[at] = short(c.index);
    return c.value;
  }

  PlaneCoding& pc_;
  const int h_;
  const Dequantiser &centreBand_, &midpointBand_;
  const int clipMax_;
};

// The symbols of one level (or of the coarsest lattice) in stream order, with the counts per
// context from which their codes are built.
class SymbolLog {
 public:
  // One past the last context, so a raw bit is told from a coded symbol and never enters the
  // frequencies.
  static constexpr Byte kTieBit = 4;
  void symbol(int context, int value) {
    events_.push_back({Byte(context), Byte(value)});
    ++frequency_[context][value];
  }
  void bit(int value) { events_.push_back({kTieBit, Byte(value)}); }
  // Writes the tables of contexts 0 .. contexts-1, then every event.
  void write(BitWriter& out, int contexts) const {
    PrefixCode codes[4];
    // A context without symbols still gets a table, because the decoder reads four for each level;
    // buildCode then returns one with longest 0.
    for (int k = 0; k < contexts; ++k) {
      codes[k] = buildCode(frequency_[k]);
      writeTable(out, codes[k]);
    }
    for (const Event& e : events_) {
      if (e.context == kTieBit) {
        out.put(e.value, 1);
      } else {
        // When a context used a single symbol its length is 0, and put writes nothing.
        const PrefixCode& code = codes[e.context];
        out.put(code.code[e.value], code.length[e.value]);
      }
    }
  }

 private:
  struct Event {
    Byte context, value;
  };
  std::vector<Event> events_;
  std::uint32_t frequency_[4][256] = {};
};

// The three-bit code of a residual index, and the escape symbol when it needs one.
int codeOf(int index, const Dequantiser& d, int& escape) {
  // Small steps in either direction get a code of their own: 0 to 3 stand for themselves, and n -
  // 3, n - 2 and n - 1 become 5, 6 and 7. Code 4 announces an escape. The low test comes first, so
  // it decides where a small n makes the two ranges overlap.
  escape = -1;
  if (index <= 3) return index;
  if (index >= d.n - 3) return 5 + index - (d.n - 3);
  escape = index;
  return 4;
}

// Marks, level by level from the finest, the centres whose whole subtree is zero.
void findZeroTrees(PlaneCoding& pc, int levels, int lowest) {
  // Finest first, because a centre's mark is built from the marks of the four centres below it. At
  // the lowest level only its top and left count.
  for (int level = lowest; level <= levels; ++level) {
    const int S = 1 << level, h = S / 2, Q = h / 2;
    for (int r = h; r < pc.rows; r += S) {
      for (int c = h; c < pc.cols; c += S) {
        // The centre's own index is not part of its mark, so users of the mark test it separately.
        bool zero = pc.index[pc.at(r - h, c)] == 0 && pc.index[pc.at(r, c - h)] == 0;
        if (zero && level > lowest) {
          for (int dr : {-Q, Q})
            for (int dc : {-Q, Q}) {
              // At level 2 the centre (2, 2) has the children (1, 1), (1, 3), (3, 1) and (3, 3).
              const std::size_t child = pc.at(r + dr, c + dc);
              zero = zero && pc.index[child] == 0 && pc.zeroTree[child];
            }
        }
        pc.zeroTree[pc.at(r, c)] = zero;
      }
    }
  }
}

// Emits the symbols of one level in the order the decoder reads them.
void logLevel(const PlaneCoding& pc, int level, int levels, int lowest, const Dequantiser& centreBand,
              const Dequantiser& midpointBand, SymbolLog& log) {
  const int S = 1 << level, h = S / 2, Q = h / 2;
  auto zero = [&](int r, int c) {
    const std::size_t at = pc.at(r, c);
    return pc.index[at] == 0 && pc.zeroTree[at];
  };
  auto tieBit = [&](std::size_t at) {
    if (pc.tie[at] != kNoTie) log.bit(pc.tie[at] == kTieLarger);
  };
  for (int r = h; r < pc.rows; r += S) {
    // Centres are coded in pairs along the row, and pending means that the second of a pair is
    // due. The code reads c + S unchecked, so the padded width must give each row an even number
    // of centres.
    bool pending = false, pendingFlag = false;
    for (int c = h; c < pc.cols; c += S) {
      bool flag;
      if (pending) {
        flag = pendingFlag;
        pending = false;
      } else {
        pending = true;
        // The pair shares one parent, so the decoder knows it is zero from the parent's own flag
        // or from its upper or lower marker. The coarsest level has no parent and logs each pair.
        if (level < levels && zero(r, c) && zero(r, c + S)) {  // the coarser level set a zero marker here
          flag = pendingFlag = true;
        } else {
          const std::size_t a = pc.at(r, c), b = pc.at(r, c + S);
          flag = pc.zeroTree[a];
          pendingFlag = pc.zeroTree[b];
          int escA, escB;
          const int codeA = codeOf(pc.index[a], centreBand, escA), codeB = codeOf(pc.index[b], centreBand, escB);
          // The first centre fills the high four bits and the second the low four, each as a flag
          // above a three-bit code. Flag 1 with code 0, then flag 0 with code 2, give 130. Escapes
          // follow in the same order.
          log.symbol(0, (flag << 7) | (codeA << 4) | (pendingFlag << 3) | codeB);
          if (escA >= 0) log.symbol(1, escA);
          if (escB >= 0) log.symbol(1, escB);
        }
      }
      // Tie bits go out even for samples in a zero tree: their index is known, but not which
      // prediction they keep.
      tieBit(pc.at(r, c));
      if (!flag) {
        const bool markers = level > lowest;
        // Each marker covers two children side by side, exactly one pair of the next finer level.
        // At the lowest level there are none to mark.
        const bool upper = markers && zero(r - Q, c - Q) && zero(r - Q, c + Q);
        const bool lower = markers && zero(r + Q, c - Q) && zero(r + Q, c + Q);
        int escT, escL;
        const int codeT = codeOf(pc.index[pc.at(r - h, c)], midpointBand, escT);
        const int codeL = codeOf(pc.index[pc.at(r, c - h)], midpointBand, escL);
        log.symbol(2, (upper << 7) | (codeT << 4) | (lower << 3) | codeL);
        if (escT >= 0) log.symbol(3, escT);
        if (escL >= 0) log.symbol(3, escL);
      }
      tieBit(pc.at(r - h, c));
      tieBit(pc.at(r, c - h));
    }
  }
}

void encodePlane(PlaneCoding& pc, int plane, const BtpcEncodeOptions& o, const std::vector<int>& q, int maxValue,
                 BitWriter& out) {
  const bool reduced = plane > 0 && o.reducedChroma;
  const int lowest = reduced ? 2 : 1;
  const int clipMax = reduced ? 255 : maxValue;
  const int L = o.levels, S = 1 << L;

  SymbolLog coarse;
  for (int r = 0; r < pc.rows; r += S) {
    for (int c = 0; c < pc.cols; c += S) {
      // The coarsest lattice is stored without loss, so prediction from recon equals prediction
      // from the source.
      const int prediction = c > 0 ? pc.recon[pc.at(r, c - S)] : (r > 0 ? pc.recon[pc.at(r - S, 0)] : 0);
      const int x = pc.source[pc.at(r, c)];
      pc.recon[pc.at(r, c)] = Byte(x);
      // The difference wraps to a byte: sample 4 after prediction 250 gives 10, and the decoder's
      // 250 + 10 wraps back to 4.
      coarse.symbol(0, (x - prediction) & 0xFF);
    }
  }
  coarse.write(out, 1);

  // Kept for all levels, because logLevel needs each level's index range again after the choosing
  // pass.
  std::vector<Dequantiser> centreBand(std::size_t(L) + 1), midpointBand(std::size_t(L) + 1);
  for (int level = L; level >= lowest; --level) {
    centreBand[level].build(q[2 * (L - level)]);
    midpointBand[level].build(q[2 * (L - level) + 1]);
    LevelChooser chooser(pc, level, centreBand[level], midpointBand[level], clipMax);
    walkLevel(pc.view(), level, 2 * centreBand[level].q + 7, 2 * midpointBand[level].q + 7, chooser);
  }
  findZeroTrees(pc, L, lowest);
  for (int level = L; level >= lowest; --level) {
    SymbolLog log;
    logLevel(pc, level, L, lowest, centreBand[level], midpointBand[level], log);
    log.write(out, 4);
  }
}

// Clamping comes before the cast, which would otherwise wrap values above 255.
Byte clampByte(double v) { return Byte(std::lround(std::clamp(v, 0.0, 255.0))); }

// Fills the source planes (with the padding copied from the last row and column).
void fillSources(std::vector<PlaneCoding>& pcs, const unsigned char* pixels, int cols, int rows, int planes,
                 const BtpcEncodeOptions& o) {
  for (int j = 0; j < rows; ++j) {
    for (int k = 0; k < cols; ++k) {
      const unsigned char* px = pixels + (std::size_t(j) * cols + k) * planes;
      if (!o.colourY) {
        for (int p = 0; p < planes; ++p) pcs[p].source[pcs[p].at(j, k)] = px[p];
      } else {
        // The inverse of the decoder's conversion: plane 1 = y + 1.40201 (u - 127.5),
        // plane 2 = y + 1.772 (v - 127.5), plane 0 the remainder.
        const double a = px[1], b = px[2], g = px[0];
        // For example, a = 255 with b = g = 0 gives y = 76.245, stored as 76, and differences
        // stored as 255 and 84.
        const double y = 0.299 * a + 0.587 * g + 0.114 * b;
        pcs[0].source[pcs[0].at(j, k)] = clampByte(y);
        pcs[1].source[pcs[1].at(j, k)] = clampByte((a - y) / 1.40201 + 127.5);
        pcs[2].source[pcs[2].at(j, k)] = clampByte((b - y) / 1.772 + 127.5);
      }
    }
  }
  if (o.colourY && o.reducedChroma) {
    // Each 2 x 2 block of a colour difference is coded by its mean at the even position.
    for (int p = 1; p < 3; ++p) {
      PlaneCoding& pc = pcs[p];
      for (int j = 0; j < rows; j += 2)
        for (int k = 0; k < cols; k += 2) {
          // Blocks cut off by an odd edge average only the samples they have. Adding n / 2 rounds
          // to nearest: a sum of 43 over 4 samples gives 11.
          int sum = 0, n = 0;
          for (int dj = 0; dj < 2 && j + dj < rows; ++dj)
            for (int dk = 0; dk < 2 && k + dk < cols; ++dk, ++n) sum += pc.source[pc.at(j + dj, k + dk)];
          const Byte mean = Byte((sum + n / 2) / n);
          for (int dj = 0; dj < 2 && j + dj < rows; ++dj)
            for (int dk = 0; dk < 2 && k + dk < cols; ++dk) pc.source[pc.at(j + dj, k + dk)] = mean;
        }
    }
  }
  // Columns are padded before rows, so the copied last row already holds its padding and fills the
  // corner too.
  for (PlaneCoding& pc : pcs) {
    for (int j = 0; j < rows; ++j)
      for (int k = cols; k < pc.cols; ++k) pc.source[pc.at(j, k)] = pc.source[pc.at(j, cols - 1)];
    for (int j = rows; j < pc.rows; ++j)
      std::memcpy(&pc.source[pc.at(j, 0)], &pc.source[pc.at(rows - 1, 0)], std::size_t(pc.cols));
  }
}

// Why the image cannot be encoded; the caller names the file.
Failure refused(const std::string& text) { return Failure{FailureKind::Malformed, text, {}, {}, {}}; }

}  // namespace
}  // namespace btpc

std::optional<Failure> encodeBtpc(const unsigned char* pixels, int cols, int rows, int planes,
                                  const BtpcEncodeOptions& o, std::vector<unsigned char>& stream,
                                  std::vector<unsigned char>* reconstruction) {
  using namespace btpc;
  if (!pixels) return refused("no pixels");
  if (cols < 1 || rows < 1 || cols > kBtpcMaxSide || rows > kBtpcMaxSide)
    return refused("image size outside 1 to " + std::to_string(kBtpcMaxSide));
  if (std::int64_t(cols) * rows > kBtpcMaxPixels)
    return refused("image has more than " + std::to_string(kBtpcMaxPixels) + " pixels");
  if (planes < 1 || planes > kMaxPlanes) return refused("plane count must be 1 to 3");
  if (o.levels < 0 || o.levels > kMaxLevels) return refused("levels must be 0 to 9");
  if (o.colourY && planes != 3) return refused("the luminance colour model needs 3 planes");
  if (o.reducedChroma && !o.colourY) return refused("reduced chroma needs the luminance colour model");
  // The default is sized from the checked level count; a list given by the caller must match it,
  // so for 0 levels it must be empty.
  std::vector<int> q = o.quantizers.empty() ? uniformQuantizers(o.levels, 1) : o.quantizers;
  if (q.size() != 2 * std::size_t(o.levels)) return refused("need 2 quantizers per level");
  for (int v : q)
    if (v < 1 || v > 255) return refused("quantizers must be 1 to 255");
  if (o.maxValue > 255) return refused("the maximum sample value must be at most 255");

  try {
    const int prows = paddedRows(rows, o.levels), pcols = paddedCols(cols, o.levels);
    std::vector<PlaneCoding> pcs;
    pcs.reserve(std::size_t(planes));
    for (int p = 0; p < planes; ++p) pcs.emplace_back(prows, pcols);
    fillSources(pcs, pixels, cols, rows, planes, o);

    int maxValue = o.maxValue;
    // Any negative value asks for the maximum to be found. Reconstructions are clipped to it, so
    // without colourY it must reach the largest sample of all planes.
    if (maxValue < 0) {
      maxValue = 0;
      if (o.colourY) {
        maxValue = 255;
      } else {
        for (const PlaneCoding& pc : pcs)
          maxValue = std::max<int>(maxValue, *std::max_element(pc.source.begin(), pc.source.end()));
      }
    }

    char text[64];
    // The header carries the unpadded size, rows first; padding follows from the size and the
    // level count. Three planes with 4 levels and no colour conversion begin with "btpc 4.b344G0".
    const int length = std::snprintf(text, sizeof text, "btpc 4.b%d%d4%c%c\n%d %d\n%d\n", planes, o.levels,
                                     o.colourY ? 'Y' : 'G', o.reducedChroma ? '1' : '0', rows, cols, maxValue);
    std::vector<unsigned char> out(text, text + length);
    for (int v : q) out.push_back((unsigned char)v);
    out.push_back((unsigned char)maxValue);

    // One writer serves all planes, so a plane may start in the middle of a byte, and only the end
    // of the last one is padded.
    BitWriter bits(out);
    for (int p = 0; p < planes; ++p) encodePlane(pcs[p], p, o, q, maxValue, bits);
    bits.finish();

    if (reconstruction) {
      PlaneView views[kMaxPlanes];
      for (int p = 0; p < planes; ++p) views[p] = pcs[p].view();
      // The same two steps in the same order as in decode, applied to the encoder's
      // reconstruction.
      if (o.colourY && o.reducedChroma) replicateChroma(views, rows, cols);
      reconstruction->assign(std::size_t(rows) * cols * planes, 0);
      interleave(views, planes, rows, cols, o.colourY, maxValue, reconstruction->data());
    }
    // The caller's stream is replaced only here, so a refusal or a failed allocation leaves it as
    // it was.
    stream = std::move(out);
    return std::nullopt;
  } catch (const std::bad_alloc&) {
    return Failure{FailureKind::NoMemory, "out of memory", {}, {}, {}};
  }
}

}  // namespace kavelo
