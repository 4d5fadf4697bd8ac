// Encoder -> decoder round trips over image shapes, levels, quantizers, plane counts and colour
// models: the decoder must deliver exactly what the encoder reconstructed, and exactly the
// source when coding is lossless.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "btpc/btpc.h"
#include "btpc/btpc_encoder.h"
#include "streams/pseudo_read_seek_file.h"
#include "tests/btpc/stream_builder.h"
#include "tests/support/saved.h"

using kavelo::test::decode;
using kavelo::test::Decoded;
using kavelo::test::succeeded;

namespace kavelo {
namespace {

enum class Content { Smooth, Noise, Flat, Edges, Patches };

// A test image of a few kinds: smooth gradients with mild noise, pure noise, a flat colour, and
// sharp-edged blocks (which exercise the edge and flat continuations), and patches of all of
// these side by side, small enough that every position in a row meets each of them.
std::vector<unsigned char> makeImage(int cols, int rows, int planes, Content content, unsigned seed,
                                     int maxValue = 255) {
  std::mt19937 rng(seed);
  std::vector<unsigned char> px(std::size_t(cols) * rows * planes);
  for (int j = 0; j < rows; ++j)
    for (int k = 0; k < cols; ++k)
      for (int p = 0; p < planes; ++p) {
        int v = 0;
        switch (content) {
          case Content::Smooth:
            v = int(128 + 90 * std::sin(0.07 * k + 0.5 * p) * std::cos(0.05 * j) + int(rng() % 7) - 3);
            break;
          case Content::Noise: v = int(rng() % 256); break;
          case Content::Flat: v = 77 + 40 * p; break;
          case Content::Edges: v = ((j / 5 + k / 7 + p) % 3) * 100 + ((k > j) ? 20 : 0); break;
          case Content::Patches:
            switch ((j / 3 + k / 4) % 4) {
              case 0: v = 60; break;                                     // flat
              case 1: v = (k + j) % 2 ? 200 : 40; break;                 // edges wider than 15
              case 2: v = int(rng() % 256); break;                       // noise
              default: v = 100 + 9 * k - 5 * j + int(rng() % 3); break;  // ramp
            }
            break;
        }
        px[(std::size_t(j) * cols + k) * planes + p] = (unsigned char)std::clamp(v, 0, maxValue);
      }
  return px;
}

struct Case {
  int cols, rows, planes, levels, q;
  bool colourY, reducedChroma;
  Content content;
};

std::string describe(const Case& c) {
  return std::to_string(c.cols) + "x" + std::to_string(c.rows) + " planes " + std::to_string(c.planes) + " L " +
         std::to_string(c.levels) + " q " + std::to_string(c.q) + (c.colourY ? " Y" : "") +
         (c.reducedChroma ? " reduced" : "") + " content " + std::to_string(int(c.content));
}

void roundTrip(const Case& c, int maxValue = -1, std::vector<int> quantizers = {}) {
  SCOPED_TRACE(describe(c));
  const int contentMax = maxValue < 0 ? 255 : maxValue;
  auto source = makeImage(c.cols, c.rows, c.planes, c.content, unsigned(c.cols * 31 + c.rows), contentMax);
  BtpcEncodeOptions o;
  o.levels = c.levels;
  o.quantizers = quantizers.empty() ? uniformQuantizers(c.levels, c.q) : quantizers;
  o.colourY = c.colourY;
  o.reducedChroma = c.reducedChroma;
  o.maxValue = maxValue;
  std::vector<unsigned char> stream, recon;
  ASSERT_TRUE(succeeded(encodeBtpc(source.data(), c.cols, c.rows, c.planes, o, stream, &recon)));
  Decoded d = decode(stream);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.nx, c.cols);
  EXPECT_EQ(d.ny, c.rows);
  EXPECT_EQ(d.bpp, c.planes);
  ASSERT_EQ(d.pixels.size(), recon.size());
  EXPECT_TRUE(d.pixels == recon) << "decoder differs from the encoder's reconstruction";
  bool lossless = c.q == 1 && quantizers.empty() && !c.colourY;
  if (lossless) {
    EXPECT_TRUE(d.pixels == source) << "lossless coding lost data";
  }
  if (!lossless && !c.colourY && c.content == Content::Smooth) {
    // Lossy coding stays near the source: each sample within the quantizer's reach.
    int worst = 0;
    for (std::size_t i = 0; i < source.size(); ++i) worst = std::max(worst, std::abs(int(source[i]) - int(recon[i])));
    EXPECT_LE(worst, *std::max_element(o.quantizers.begin(), o.quantizers.end()));
  }
}

TEST(BtpcRoundTrip, LosslessOverSizesLevelsAndPlanes) {
  const std::pair<int, int> sizes[] = {{1, 1}, {2, 3}, {3, 2}, {13, 9}, {64, 32}, {33, 65}, {200, 3}, {301, 157}};
  for (auto [w, h] : sizes)
    for (int planes : {1, 2, 3})
      for (int levels : {0, 1, 4, 6})
        for (Content content : {Content::Smooth, Content::Noise, Content::Edges})
          roundTrip({w, h, planes, levels, 1, false, false, content});
}

TEST(BtpcRoundTrip, LossyFollowsTheEncodersReconstruction) {
  const std::pair<int, int> sizes[] = {{1, 1}, {2, 3}, {13, 9}, {64, 32}, {120, 77}};
  for (auto [w, h] : sizes)
    for (int planes : {1, 3})
      for (int levels : {1, 4, 6})
        for (int q : {2, 4, 17, 64, 86, 200, 255})
          for (Content content : {Content::Smooth, Content::Noise, Content::Edges})
            roundTrip({w, h, planes, levels, q, false, false, content});
}

// The decoder prepares each row of squares in passes over all its squares and finishes the top
// and left samples after the row; rows of every width up to several vector lengths, with edges,
// flat areas, ties and zero markers at every position, and quantizers whose indexes wrap below
// zero.
TEST(BtpcRoundTrip, RowsOfEveryWidthAroundTheRowPasses) {
  for (int w = 1; w <= 72; ++w)
    for (int h : {5, 18})
      for (int levels : {1, 2, 3})
        for (int q : {1, 3, 200}) roundTrip({w, h, 1, levels, q, false, false, Content::Patches});
}

TEST(BtpcRoundTrip, MixedQuantizersPerLevelAndBand) {
  roundTrip({64, 32, 3, 4, 0, false, false, Content::Smooth}, -1, {1, 2, 3, 5, 8, 13, 21, 34});
  roundTrip({97, 41, 1, 6, 0, false, false, Content::Noise}, -1, {255, 1, 128, 3, 1, 1, 7, 9, 30, 2, 5, 5});
  // Top and left samples with 3 and 2 levels (codes above n) and a maximum sample below 255.
  roundTrip({66, 35, 2, 3, 0, false, false, Content::Noise}, 200, {1, 255, 2, 86, 1, 128});
}

TEST(BtpcRoundTrip, LuminanceModelWithFullAndReducedChroma) {
  const std::pair<int, int> sizes[] = {{1, 1}, {2, 3}, {13, 9}, {64, 32}, {65, 33}, {150, 101}};
  for (auto [w, h] : sizes)
    for (bool reduced : {false, true})
      for (int levels : {0, 1, 2, 4, 6})
        for (int q : {1, 6})
          for (Content content : {Content::Smooth, Content::Noise, Content::Flat})
            roundTrip({w, h, 3, levels, q, true, reduced, content});
}

TEST(BtpcRoundTrip, MaximumSampleBelow255) {
  for (int m : {0, 1, 100, 254})
    for (int q : {1, 5})
      for (int planes : {1, 3}) {
        roundTrip({37, 23, planes, 4, q, false, false, Content::Smooth}, m);
        roundTrip({37, 23, planes, 4, q, false, false, Content::Noise}, m);
      }
  roundTrip({37, 23, 3, 4, 3, true, false, Content::Smooth}, 200);
}

TEST(BtpcRoundTrip, FlatImagesCostAlmostNothing) {
  auto source = makeImage(256, 256, 3, Content::Flat, 1);
  BtpcEncodeOptions o;
  o.levels = 6;
  std::vector<unsigned char> stream;
  ASSERT_TRUE(succeeded(encodeBtpc(source.data(), 256, 256, 3, o, stream, nullptr)));
  EXPECT_LT(stream.size(), 400u);  // zero markers cover whole subtrees
  EXPECT_TRUE(decode(stream).pixels == source);
}

TEST(BtpcRoundTrip, EncoderRefusesOptionsNoStreamCanCarry) {
  auto px = makeImage(4, 4, 3, Content::Flat, 1);
  std::vector<unsigned char> stream;
  auto refuses = [&](int cols, int rows, int planes, BtpcEncodeOptions o) {
    const auto failure = encodeBtpc(px.data(), cols, rows, planes, o, stream, nullptr);
    return failure && !failure->text.empty();
  };
  BtpcEncodeOptions o;
  EXPECT_TRUE(refuses(0, 4, 3, o));
  EXPECT_TRUE(refuses(4, 4, 4, o));
  o.levels = 10;
  EXPECT_TRUE(refuses(4, 4, 3, o));
  o.levels = 2;
  o.quantizers = {1, 2, 3};
  EXPECT_TRUE(refuses(4, 4, 3, o));
  o.quantizers = {1, 0, 1, 1};
  EXPECT_TRUE(refuses(4, 4, 3, o));
  o.quantizers.clear();
  o.colourY = true;
  EXPECT_TRUE(refuses(4, 4, 1, o));
  o.colourY = false;
  o.reducedChroma = true;
  EXPECT_TRUE(refuses(4, 4, 3, o));
}

}  // namespace
}  // namespace kavelo
