/*
 * Turns decoded planes into interleaved pixels. Subsampled chroma has to pass through
 * replicateChroma first, because interleave reads one sample per pixel from each plane. Without
 * colour conversion the bytes are copied unchanged, three planes through a loop of their own; with
 * it, tables built on each call supply the chroma terms, and the sums are clipped.
 */
#include "btpc/output.h"

namespace kavelo::btpc {

void replicateChroma(PlaneView planes[], int rows, int cols) {
  for (int p = 1; p < 3; ++p) {
    PlaneView& P = planes[p];
    // Samples are read at even rows and columns only and no write lands there, so filling in place
    // never destroys a sample still to be read.
    for (int i = 0; i < rows; i += 2) {
      Byte* row = &P.p[i * P.cols];
      // In a plane of 5 rows, i = 4 has no row below (4 + 1 < 5 is false), so only the copy to the
      // right is made.
      Byte* below = i + 1 < P.rows ? row + P.cols : nullptr;
      for (int j = 0; j < cols; j += 2) {
        const Byte v = row[j];
        row[j + 1] = v;  // cols are padded to an even count
        if (below) below[j] = below[j + 1] = v;
      }
    }
  }
}

namespace {

// Three planes as they are, the usual case, in a loop the compiler vectorises; with a second copy
// for processors with AVX2 (chosen when the program loads), whose byte shuffles interleave 32
// pixels a step.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
[[gnu::target_clones("avx2", "default")]]
#endif
void interleaveThree(const PlaneView planes[], int rows, int cols, Byte* out) {
  for (int j = 0; j < rows; ++j) {
    // Each plane is stepped by its own cols, so padding beyond the output width is skipped.
    const Byte* __restrict a = &planes[0].p[j * planes[0].cols];
    const Byte* __restrict b = &planes[1].p[j * planes[1].cols];
    const Byte* __restrict c = &planes[2].p[j * planes[2].cols];
    Byte* __restrict dst = out + std::size_t(j) * cols * 3;
    for (int k = 0; k < cols; ++k) {
      dst[3 * k] = a[k];
      dst[3 * k + 1] = b[k];
      dst[3 * k + 2] = c[k];
    }
  }
}

}  // namespace

void interleave(const PlaneView planes[], int count, int rows, int cols, bool colourY, int clipMax, Byte* out) {
  if (!colourY && count == 3) {
    interleaveThree(planes, rows, cols, out);
    return;
  }
  if (!colourY) {
    for (int j = 0; j < rows; ++j) {
      for (int p = 0; p < count; ++p) {
        const Byte* src = &planes[p].p[j * planes[p].cols];
        Byte* dst = out + std::size_t(j) * cols * count + p;
        for (int k = 0; k < cols; ++k) dst[k * count] = src[k];
      }
    }
    return;
  }
  int A[256], B[256], C[256], D[256];
  for (int v = 0; v < 256; ++v) {
    // 16-bit fixed point centred on 127.5, with a half added so that the shift rounds to nearest:
    // 128 gives 78709 >> 16 = 1, and 127 gives -13173 >> 16 = -1.
    A[v] = (91882 * v - 11682187) >> 16;
    B[v] = (116130 * v - 14773807) >> 16;
    C[v] = 5967255 - 46802 * v;
    D[v] = 2908403 - 22554 * v;
  }
  // The clamp comes before the narrowing to Byte, so clipMax must itself fit a byte.
  auto clip = [clipMax](int x) { return Byte(x < 0 ? 0 : (x > clipMax ? clipMax : x)); };
  for (int j = 0; j < rows; ++j) {
    const Byte* ys = &planes[0].p[j * planes[0].cols];
    const Byte* us = &planes[1].p[j * planes[1].cols];
    const Byte* vs = &planes[2].p[j * planes[2].cols];
    Byte* dst = out + std::size_t(j) * cols * 3;
    for (int k = 0; k < cols; ++k) {
      const int y = ys[k], u = us[k], v = vs[k];
      dst[3 * k + 1] = clip(y + A[u]);
      // C and D are added unshifted, and only D carries the rounding half, so the sum is rounded
      // once.
      dst[3 * k + 0] = clip(y + ((C[u] + D[v]) >> 16));
      dst[3 * k + 2] = clip(y + B[v]);
    }
  }
}

}  // namespace kavelo::btpc
