// Damaged streams: every mutation of valid streams is either rejected or decoded to an image of
// the size its header states, without touching memory outside the decoder's own (run under the
// sanitizers to see the latter).
#include <gtest/gtest.h>

#include <random>

#include "btpc/btpc_encoder.h"
#include "tests/btpc/stream_builder.h"
#include "tests/support/saved.h"

using kavelo::test::succeeded;

namespace kavelo::test {
namespace {

std::vector<std::uint8_t> validStream(int cols, int rows, int planes, int levels, int q, bool colourY, bool reduced,
                                      unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> px(std::size_t(cols) * rows * planes);
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = std::uint8_t((i % 97) * 2 + rng() % 9);
  kavelo::BtpcEncodeOptions o;
  o.levels = levels;
  o.quantizers = uniformQuantizers(levels, q);
  o.colourY = colourY;
  o.reducedChroma = reduced;
  std::vector<std::uint8_t> stream;
  EXPECT_TRUE(succeeded(encodeBtpc(px.data(), cols, rows, planes, o, stream, nullptr)));
  return stream;
}

TEST(BtpcHostile, MutatedStreamsAreRejectedOrDecodedInBounds) {
  const std::vector<std::vector<std::uint8_t>> seeds = {
      validStream(13, 9, 1, 4, 1, false, false, 1), validStream(31, 17, 3, 2, 5, true, true, 2),
      validStream(40, 21, 3, 6, 1, true, false, 3), validStream(7, 5, 2, 0, 1, false, false, 4),
      validStream(64, 32, 3, 9, 30, false, false, 5)};
  std::mt19937 rng(77);
  int decoded = 0, rejected = 0;
  for (int iteration = 0; iteration < 2000; ++iteration) {
    std::vector<std::uint8_t> s = seeds[std::size_t(iteration) % seeds.size()];
    const int edits = 1 + int(rng() % 6);
    for (int e = 0; e < edits; ++e) {
      const std::size_t at = rng() % s.size();
      switch (rng() % 4) {
        case 0: s[at] = std::uint8_t(rng()); break;                            // any byte
        case 1: s[at] ^= std::uint8_t(1u << (rng() % 8)); break;               // one bit
        case 2: s.resize(std::max<std::size_t>(at, 1)); break;                 // cut short
        case 3: s[at] = std::uint8_t("0123456789 \nabYG"[rng() % 16]); break;  // header-like text
      }
    }
    Decoded d = decode(s);
    if (d.ok) {
      ++decoded;
      EXPECT_GE(d.nx, 1);
      EXPECT_GE(d.ny, 1);
      EXPECT_TRUE(d.bpp >= 1 && d.bpp <= 3);
      EXPECT_LE(d.nx, kBtpcMaxSide);
      EXPECT_LE(d.ny, kBtpcMaxSide);
    } else {
      ++rejected;
      EXPECT_FALSE(d.dataTouched);
    }
  }
  // Both outcomes occur, so the mutations reach past the header.
  EXPECT_GT(decoded, 100);
  EXPECT_GT(rejected, 100);
}

TEST(BtpcHostile, RandomDataAfterAValidHeader) {
  std::mt19937 rng(5);
  for (const char* text : {"btpc 4.b394Y1\n40 33\n255\n", "btpc 4.b194G0\n1 700\n255\n", "btpc 4.b304Y0\n9 9\n9\n"}) {
    for (int iteration = 0; iteration < 300; ++iteration) {
      StreamBuilder b(text, std::vector<int>(18, 1 + int(rng() % 255)), int(rng() % 256));
      const int n = int(rng() % 3000);
      for (int i = 0; i < n; ++i) b.put(rng() & 0xFF, 8);
      Decoded d = decode(b.bytes());
      if (d.ok) {
        EXPECT_EQ(d.pixels.size(), std::size_t(d.nx) * d.ny * d.bpp);
      }
    }
  }
}

}  // namespace
}  // namespace kavelo::test

// A few header bytes may declare any size: past the pixel cap a stream is refused before
// anything is allocated, and the encoder never writes such a stream.
TEST(BtpcHostile, SizesPastThePixelCapAreRefused) {
  const std::uint8_t pixel = 0;
  std::vector<std::uint8_t> stream;
  kavelo::BtpcEncodeOptions o;
  const int side = 4097;  // 4097 × 4097 lies just past 2^24 pixels
  static_assert(std::int64_t(side) * side > kBtpcMaxPixels && side <= kBtpcMaxSide);
  const auto failure = kavelo::encodeBtpc(&pixel, side, side, 1, o, stream, nullptr);
  ASSERT_TRUE(failure);
  EXPECT_NE(failure->text.find("pixels"), std::string::npos) << failure->text;
}
