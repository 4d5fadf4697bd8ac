// The decoder on hand-made streams: header forms, rejected streams, and the prediction and
// reconstruction rules at their thresholds.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>

#include "btpc/btpc_encoder.h"
#include "btpc/texture_decode.h"
#include "tests/btpc/stream_builder.h"
#include "tests/support/saved.h"

using kavelo::test::succeeded;

namespace kavelo::test {
namespace {

std::vector<std::uint8_t> noise(int cols, int rows, int planes, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> px(std::size_t(cols) * rows * planes);
  for (auto& v : px) v = std::uint8_t(rng());
  return px;
}

std::vector<std::uint8_t> encode(const std::vector<std::uint8_t>& px, int cols, int rows, int planes, int levels,
                                 int q = 1) {
  BtpcEncodeOptions o;
  o.levels = levels;
  o.quantizers = uniformQuantizers(levels, q);
  std::vector<std::uint8_t> stream;
  EXPECT_TRUE(succeeded(encodeBtpc(px.data(), cols, rows, planes, o, stream, nullptr)));
  return stream;
}

// The stream with its three header lines replaced by text.
std::vector<std::uint8_t> withHeader(const std::vector<std::uint8_t>& stream, const std::string& text) {
  std::size_t at = 0;
  for (int lines = 0; lines < 3; ++at)
    if (stream[at] == '\n') ++lines;
  std::vector<std::uint8_t> out(text.begin(), text.end());
  out.insert(out.end(), stream.begin() + std::ptrdiff_t(at), stream.end());
  return out;
}

TEST(BtpcHeader, DescriptorFormsAndTheirDefaults) {
  // The defaults: one plane, four levels, planes as stored, full resolution.
  auto px = noise(13, 9, 1, 1);
  auto stream = encode(px, 13, 9, 1, 4);
  for (const char* text :
       {"btpc 4.b144G0\n9 13\n255\n", "btpc 4.a144G0\n9 13\n255\n", "btpc 4.1 9 13\nx\ny\n", "btpc 4.1\n9 13\n255\n",
        "btpc 4.1\t9\v13\n\nanything 1 2 3\n", "btpc 4.c147Q0 9 13\n\n\n", "btpc 4.b144G0 +9 13\n\n\n"}) {
    SCOPED_TRACE(text);
    Decoded d = decode(withHeader(stream, text));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.nx, 13);
    EXPECT_EQ(d.ny, 9);
    EXPECT_EQ(d.bpp, 1);
    EXPECT_TRUE(d.pixels == px);
  }
  auto px3 = noise(5, 7, 3, 2);
  Decoded d = decode(withHeader(encode(px3, 5, 7, 3, 2), "btpc 4.a324G0\n7 5\n\n"));
  ASSERT_TRUE(d.ok);
  EXPECT_TRUE(d.pixels == px3);
}

TEST(BtpcHeader, RejectedStreamsLeaveTheOutputsAlone) {
  auto stream = encode(noise(13, 9, 1, 3), 13, 9, 1, 4);
  const char* magic = "btpc 4.";
  std::vector<std::vector<std::uint8_t>> bad;
  for (int i = 0; i < 7; ++i) {
    auto s = stream;
    s[std::size_t(i)] = std::uint8_t(magic[i] + 1);
    bad.push_back(s);
  }
  for (const char* text : {
           "btpc 4.b145G0\n9 13\n255\n",           // version character is not 4
           "btpc 4.b044G0\n9 13\n255\n",           // no planes
           "btpc 4.b444G0\n9 13\n255\n",           // four planes
           "btpc 4.bx44G0\n9 13\n255\n",           // plane count not a digit
           "btpc 4.b1x4G0\n9 13\n255\n",           // level count not a digit
           "btpc 4.b14\n9 13\n255\n",              // token too short to hold the version
           "btpc 4.b144Y0\n9 13\n255\n",           // luminance model with one plane
           "btpc 4.b144G0xxxxxx\n9 13\n255\n",     // token of 12 characters
           "btpc 4.b144G0\n0 13\n255\n",           // no rows
           "btpc 4.b144G0\n9 -13\n255\n",          // negative columns
           "btpc 4.b144G0\n16385 13\n255\n",       // above the size limit
           "btpc 4.b144G0\n9 99999999999999\n\n",  // far above it
           "btpc 4.b144G0\n9\n\n",                 // no column count
           "btpc 4.b144G0\nx 13\n\n",              // rows not a number
           "btpc 4.\n\n\n",                        // no token at all
       })
    bad.push_back(withHeader(stream, text));
  // Reduced chroma without the luminance model, on three planes.
  bad.push_back(withHeader(encode(noise(4, 4, 3, 4), 4, 4, 3, 2), "btpc 4.b324G1\n4 4\n\n"));
  // Cut inside the text header, inside the quantizers, and before M.
  const std::string header = "btpc 4.b144G0\n9 13\n255\n";
  bad.push_back(std::vector<std::uint8_t>(header.begin(), header.end() - 1));
  std::vector<std::uint8_t> cut(header.begin(), header.end());
  for (int i = 0; i < 5; ++i) cut.push_back(1);
  bad.push_back(cut);
  for (int i = 0; i < 3; ++i) cut.push_back(1);
  bad.push_back(cut);  // 8 quantizers, no M
  // A quantizer of 0.
  auto zeroQ = stream;
  zeroQ[header.size() + 2] = 0;
  bad.push_back(zeroQ);
  // Streams shorter than the magic.
  bad.push_back({});
  bad.push_back({'b', 't', 'p'});

  for (std::size_t i = 0; i < bad.size(); ++i) {
    SCOPED_TRACE(i);
    PseudoReadSeekFile file(CArrRef<bit8>(bad[i].data(), nat(bad[i].size())));
    int nx = -7, ny = -7, bpp = -7;
    unsigned char* data = nullptr;
    EXPECT_FALSE(dbtpc(file, nx, ny, data, bpp));
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(nx, -7);
    EXPECT_EQ(ny, -7);
    EXPECT_EQ(bpp, -7);
  }
}

// Code tables that no valid stream carries.
TEST(BtpcTables, BadTablesAreRejected) {
  const std::string text = "btpc 4.b104G0\n1 1\n255\n";
  auto rejected = [&](auto writeTable) {
    StreamBuilder b(text, {}, 255);
    writeTable(b);
    b.code(0);
    return !decode(b.bytes()).ok;
  };
  EXPECT_TRUE(rejected([](StreamBuilder& b) { b.put(13, 4); }));  // longest above 12
  EXPECT_TRUE(rejected([](StreamBuilder& b) {                     // three codes of one bit
    b.put(1, 4);
    b.put(3, 8);
    b.put(1, 8), b.put(2, 8), b.put(3, 8);
  }));
  EXPECT_TRUE(rejected([](StreamBuilder& b) {  // 257 symbols
    b.put(9, 4);
    for (int l = 1; l < 8; ++l) b.put(0, 8);
    b.put(2, 8);
    b.put(255, 8);
    for (int i = 0; i < 257; ++i) b.put(unsigned(i & 0xFF), 8);
  }));
  // An incomplete code is accepted until the data selects a missing code.
  StreamBuilder unused(text, {}, 255);
  unused.fixed({42});
  unused.code(0);
  Decoded d = decode(unused.bytes());
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.at(0, 0), 42);
  StreamBuilder used(text, {}, 255);
  used.fixed({42});
  used.code(1);
  EXPECT_FALSE(decode(used.bytes()).ok);
}

TEST(BtpcTables, LevelZeroCodesEverySampleOnTheCoarsestLattice) {
  // 2 rows x 3 columns, padded to 4 columns; codes for 8 coarse samples.
  StreamBuilder b("btpc 4.b104G0\n2 3\n255\n", {}, 255);
  b.fixed({10, 20, 30, 40, 50, 60, 70, 80});
  for (int i = 0; i < 8; ++i) b.code(i);
  Decoded d = decode(b.bytes());
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.nx, 3);
  EXPECT_EQ(d.ny, 2);
  // Row 0 runs from the left; row 1 starts from the sample above; the fourth column is dropped.
  EXPECT_EQ(d.pixels, (std::vector<std::uint8_t>{10, 30, 60, 60, 120, 190}));
}

TEST(BtpcTables, SingleSymbolTableConsumesNoBits) {
  // Two planes: the second plane's table starts right after the first plane's tables.
  StreamBuilder b("btpc 4.b204G0\n2 3\n255\n", {}, 255);
  b.single(5);
  b.single(200);
  Decoded d = decode(b.bytes());
  ASSERT_TRUE(d.ok);
  const std::uint8_t expected0[] = {5, 10, 15, 10, 15, 20};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(d.pixels[std::size_t(2 * i)], expected0[i]);
  }
  EXPECT_EQ(d.at(0, 0, 1), 200);
  EXPECT_EQ(d.at(0, 1, 1), 144);  // (200 + 200) mod 256
}

// L = 1, one or two planes of 4 x 4 whose coarse samples are given; level 1 uses tables that
// read no bits except where the test says.
struct SaddleCase {
  int bl;
  bool ambiguous;
};

TEST(BtpcPrediction, SaddleThresholdIsExclusive) {
  // Centre of square (1,1): TL = BR = 55, TR = 50, BL given; q = 1 so the threshold is 9.
  for (auto [bl, tieBit] : {std::pair{51, -1}, {50, 0}, {50, 1}}) {
    SCOPED_TRACE(bl);
    StreamBuilder b("btpc 4.b214G0\n4 4\n255\n", {1, 1}, 255);
    b.fixed({55, std::uint8_t(50 - 55), std::uint8_t(bl - 55), std::uint8_t(55 - bl)});
    for (int i = 0; i < 4; ++i) b.code(i);  // (0,0) 55, (0,2) 50, (2,0) bl, (2,2) 55
    for (int k = 0; k < 4; ++k) b.single(0);
    if (tieBit >= 0) b.bit(tieBit);
    b.single(9);  // second plane: coarse samples 9, 18, 18, 27 and nothing else
    for (int k = 0; k < 4; ++k) b.single(0);
    Decoded d = decode(b.bytes());
    ASSERT_TRUE(d.ok);
    const int expected = tieBit < 0 ? (55 + 55 + 50 + bl + 1) >> 2 : (tieBit ? 55 : 50);
    EXPECT_EQ(d.at(1, 1, 0), expected);
    EXPECT_EQ(d.at(0, 0, 1), 9);
    EXPECT_EQ(d.at(2, 2, 1), 27);
  }
}

// L = 1, 6 x 4: square (3,1) has a vertical edge 100 | w whose references fail while its
// predecessor, the centre (1,1), equals 100 (coded as an escape).
TEST(BtpcPrediction, EdgeTiesNeedADifferenceAbove15AndContinuationsFollowThePredecessor) {
  for (auto [w, tieBit] : {std::pair{115, -1}, {116, 0}, {116, 1}}) {
    SCOPED_TRACE(w);
    StreamBuilder b("btpc 4.b114G0\n6 4\n255\n", {1, 1}, 255);
    // Coarse lattice, rows 0, 2, 4 and columns 0, 2: 0 0 / 100 w / 100 w.
    b.fixed({0, std::uint8_t(100), std::uint8_t(w - 100), std::uint8_t(-w)});
    b.code(0), b.code(0);   // (0,0) 0, (0,2) 0
    b.code(1), b.code(2);   // (2,0) 100, (2,2) w
    b.code(0), b.code(2);   // (4,0) 100, (4,2) w
    b.fixed({0x40, 0x00});  // centre symbols: escape + 0, or 0 + 0
    b.single(50);           // escape: index 50, so the centre (1,1) is 50 + 50
    b.single(0x00);         // midpoint symbols
    b.single(0);
    b.code(0);  // row 1
    b.code(1);  // row 3
    if (tieBit >= 0) b.bit(tieBit);
    b.code(1);  // row 5
    Decoded d = decode(b.bytes());
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.at(1, 1), 100);
    const int centre = tieBit < 0 ? (100 + w) >> 1 : (tieBit ? w : 100);
    EXPECT_EQ(d.at(3, 1), centre);
    EXPECT_EQ(d.at(5, 1), centre);  // the vertical edge continues from (3,1)
  }
}

// L = 1, 4 x 4 with all coarse samples equal to v; the centre (1,1) predicts v (flat) and gets
// the centre code given, the second centre code 0.
Decoded flatSquare(int v, int q, int code, int maxValue) {
  StreamBuilder b("btpc 4.b114G0\n4 4\n255\n", {q, 1}, maxValue);
  b.fixed({v, 0});
  b.code(0), b.code(1), b.code(1), b.code(1);
  b.fixed({code << 4, 0x00});
  b.single(0);
  b.single(0x00);
  b.single(0);
  b.code(0);
  b.code(1);
  return decode(b.bytes());
}

TEST(BtpcReconstruction, IndexesWrapToStayInRange) {
  struct Case {
    int prediction, q, code, maxValue, expected;
  } cases[] = {
      {0, 1, 7, 255, 255},    // index 255 is not above lim(0) = 255
      {250, 4, 2, 255, 1},    // lim(250) = 1: index 2 becomes -62, deq -249
      {250, 4, 1, 255, 255},  // index 1 stays positive: 250 + 5, at the top
      {10, 4, 7, 255, 5},     // index 63 is above lim(10) = 61: -1, deq -5
      {200, 1, 0, 100, 200},  // index 0 keeps a prediction above M
      {200, 1, 1, 100, 100},  // any other index is clipped to M
      {0, 255, 1, 255, 255},  // n = 2: index 1 is deq 382, clipped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prediction * 1000 + c.q);
    Decoded d = flatSquare(c.prediction, c.q, c.code, c.maxValue);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.at(1, 1), c.expected);
  }
}

// L = 1, 4 columns x 2 rows, quantizers 128 (n = 2), both coarse samples 200: one pair of
// centres, the first coded `code`. Every other prediction is 200 and reads no bit.
Decoded coarseQuantizerSquare(int code, int maxValue) {
  StreamBuilder b("btpc 4.b114G0\n2 4\n255\n", {128, 128}, maxValue);
  b.fixed({200, 0});
  b.code(0), b.code(1);
  b.fixed({code << 4, 0x00});
  b.single(0);
  b.single(0x00);
  b.single(0);
  b.code(0);
  return decode(b.bytes());
}

TEST(BtpcReconstruction, DirectCodesAreIndexesEvenAboveN) {
  // n = 2 and lim(200) = 0: index 3 wraps once to 1 (deq 191, clipped to M); index 2 wraps to 0
  // and is still clipped, as every nonzero index is.
  struct Case {
    int code, maxValue, expected;
  } cases[] = {{3, 255, 255}, {2, 100, 100}, {1, 255, 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    Decoded d = coarseQuantizerSquare(c.code, c.maxValue);
    ASSERT_TRUE(d.ok);
    ASSERT_EQ(d.nx, 4);
    ASSERT_EQ(d.ny, 2);
    const int expected[2][4] = {{200, 200, 200, 200}, {200, c.expected, 200, 200}};
    for (int row = 0; row < 2; ++row)
      for (int col = 0; col < 4; ++col) EXPECT_EQ(d.at(row, col), expected[row][col]) << row << "," << col;
  }
}

// L = 1, 4 columns x 2 rows, quantizer 1, every coarse sample 100: one pair of centres whose
// symbol (both codes escapes) has a code of symbolLength bits and whose escapes (indexes 5 and
// 250, that is +5 and -6) have codes of escapeLength bits, the last bits of the stream. The
// second escape's code is `secondCode` (1 is index 250; 2 selects no code), the symbol's
// `symbolCode` (0; 1 selects no code).
Decoded escapedPair(int symbolLength, int escapeLength, int secondCode, int symbolCode = 0) {
  StreamBuilder b("btpc 4.b114G0\n2 4\n255\n", {1, 1}, 255);
  b.fixed({100, 0});
  b.code(0), b.code(1);
  b.ofLength(symbolLength, {0x44});
  b.ofLength(escapeLength, {5, 250});
  b.single(0x00);
  b.single(0);
  b.put(unsigned(symbolCode), symbolLength);
  b.put(0, escapeLength);
  b.put(unsigned(secondCode), escapeLength);
  return decode(b.bytes());
}

TEST(BtpcTables, EscapesDecodeAlikeWhateverTheirCodesLengths) {
  // Symbol and escape codes that fit the decoder's 12-bit lookups together or not, up to the
  // longest codes; the centres are 100 + 5 and 100 - 6 (flat corners: no tie bits).
  struct Case {
    int symbolLength, escapeLength;
  } cases[] = {{1, 1}, {3, 4}, {4, 4}, {5, 4}, {4, 8}, {5, 8}, {11, 1}, {12, 1}, {1, 12}, {12, 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.symbolLength * 100 + c.escapeLength);
    const Decoded d = escapedPair(c.symbolLength, c.escapeLength, 1);
    ASSERT_TRUE(d.ok);
    const int expected[2][4] = {{100, 100, 100, 100}, {100, 105, 100, 94}};
    for (int row = 0; row < 2; ++row)
      for (int col = 0; col < 4; ++col) EXPECT_EQ(d.at(row, col), expected[row][col]) << row << "," << col;
    // An escape whose bits select no code rejects the stream, folded or not.
    if (c.escapeLength > 1) {
      EXPECT_FALSE(escapedPair(c.symbolLength, c.escapeLength, 2).ok);
    }
    // So does a symbol whose bits select no code.
    if (c.symbolLength > 1) {
      EXPECT_FALSE(escapedPair(c.symbolLength, c.escapeLength, 1, 1).ok);
    }
  }
}

// L = 2, 4 x 8, every coarse sample 100: level 2 has one pair of centres, level 1 two per row.
// With markers, the first level-2 centre's zero flag covers its four level-1 centres.
std::vector<std::uint8_t> markerStream(bool markers, int levelOneMidpoint) {
  StreamBuilder b("btpc 4.b124G0\n4 8\n255\n", {1, 1, 1, 1}, 255);
  b.fixed({100, 0});
  b.code(0), b.code(1);
  // Level 2.
  b.fixed({markers ? 0x80 : 0x00});
  b.single(0);
  b.fixed({0x00});
  b.single(0);
  b.code(0);                // centres (2,2) and (2,6)
  if (!markers) b.code(0);  // midpoint of (2,2)
  b.code(0);                // midpoint of (2,6)
  // Level 1.
  b.fixed({0x10, 0x00});
  b.single(0);
  b.fixed({levelOneMidpoint, 0x01});
  b.single(0);
  for (int row = 1; row <= 3; row += 2) {
    if (!markers) {
      b.code(1);             // centres (row,1), (row,3)
      b.code(0), b.code(0);  // their midpoints
    }
    b.code(row == 1 ? 0 : 1);  // centres (row,5), (row,7)
    b.code(1), b.code(0);      // their midpoints: left of (row,5) gets index 1
  }
  return b.bytes();
}

TEST(BtpcZeroMarkers, MarkedPairsReadNoSymbols) {
  Decoded marked = decode(markerStream(true, 0x00));
  ASSERT_TRUE(marked.ok);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(marked.at(r, c), 100) << r << "," << c;
  EXPECT_NE(marked.at(1, 5), 100);
  Decoded explicitZeros = decode(markerStream(false, 0x00));
  ASSERT_TRUE(explicitZeros.ok);
  EXPECT_EQ(marked.pixels, explicitZeros.pixels);
  // At level 1 the marker bits of a midpoint symbol have no effect.
  Decoded markerBits = decode(markerStream(false, 0x88));
  ASSERT_TRUE(markerBits.ok);
  EXPECT_EQ(markerBits.pixels, explicitZeros.pixels);
}

TEST(BtpcStream, CutShortStreamDecodesAtFullSizeAsIfFollowedByZeros) {
  auto px = noise(64, 32, 3, 9);
  auto stream = encode(px, 64, 32, 3, 4);
  for (std::size_t keep : {stream.size() - 1, stream.size() / 2, std::size_t(60)}) {
    SCOPED_TRACE(keep);
    std::vector<std::uint8_t> cut(stream.begin(), stream.begin() + std::ptrdiff_t(keep));
    Decoded d = decode(cut);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.nx, 64);
    EXPECT_EQ(d.ny, 32);
    cut.resize(stream.size() + 4096, 0);
    EXPECT_EQ(decode(cut).pixels, d.pixels);
  }
}

// A stream that hands out at most `chunk` bytes for each block the bit reader asks for, as a
// pipe may; the header's short reads (magic, window) get what they ask for.
class TricklingFile final : public IReadSeekFile {
 public:
  TricklingFile(const std::vector<std::uint8_t>& bytes, nat chunk)
      : file_(CArrRef<bit8>(bytes.data(), nat(bytes.size()))), chunk_(chunk) {}
  nat read(void* destination, nat itemSize, nat itemCount) override {
    return file_.read(destination, itemSize, itemCount > 32 ? std::min(itemCount, chunk_) : itemCount);
  }
  bool getByte(bit8* out) override { return file_.getByte(out); }
  bool seekSet(std::int32_t position) override { return file_.seekSet(position); }
  bool seekEnd(std::int32_t offset) override { return file_.seekEnd(offset); }
  bool seekCur(std::int32_t offset) override { return file_.seekCur(offset); }
  void rewind() override { file_.rewind(); }
  std::int32_t tell() override { return file_.tell(); }

 private:
  PseudoReadSeekFile file_;
  nat chunk_;
};

Decoded decodeTrickling(const std::vector<std::uint8_t>& stream, nat chunk) {
  TricklingFile file(stream, chunk);
  return decodeFrom(file);
}

TEST(BtpcStream, ShortReadsDecodeAlike) {
  // Noise costs about a byte a sample: the stream spans many of the reader's blocks.
  auto px = noise(120, 40, 3, 11);
  auto stream = encode(px, 120, 40, 3, 3);
  ASSERT_GT(stream.size(), std::size_t(8 * 2048));
  const Decoded whole = decode(stream);
  ASSERT_TRUE(whole.ok);
  for (nat chunk : {1u, 2u, 7u, 8u, 9u, 31u, 32u, 33u, 2047u}) {
    SCOPED_TRACE(chunk);
    EXPECT_EQ(decodeTrickling(stream, chunk).pixels, whole.pixels);
  }
}

TEST(BtpcStream, CutsNearTheEndDecodeAsIfFollowedByZeros) {
  // The reader tops up its bytes ahead of the bits it takes: a cut anywhere in the last bytes,
  // with blocks whole or trickled, reads as zeros from the cut on.
  for (int levels : {1, 3}) {
    auto px = noise(24, 10, 1, unsigned(30 + levels));
    auto stream = encode(px, 24, 10, 1, levels);
    for (std::size_t cut = 1; cut <= 40 && cut < stream.size() - 20; ++cut) {
      SCOPED_TRACE(levels * 1000 + int(cut));
      std::vector<std::uint8_t> shorter(stream.begin(), stream.end() - std::ptrdiff_t(cut));
      std::vector<std::uint8_t> padded = shorter;
      padded.resize(shorter.size() + 100, 0);
      const Decoded expected = decode(padded);
      ASSERT_TRUE(expected.ok);
      EXPECT_EQ(decode(shorter).pixels, expected.pixels);
      EXPECT_EQ(decodeTrickling(shorter, 5).pixels, expected.pixels);
    }
  }
}

TEST(BtpcColour, ReducedChromaAtLevelZeroWithOddHeight) {
  // L = 0, 3 rows (padded height 3): the 2 x 2 copies below the last row fall outside the plane.
  StreamBuilder b("btpc 4.b304Y1\n3 2\n255\n", {}, 255);
  b.single(0);  // luminance: coarse samples 0, 0, 0, ...
  b.fixed({100, 10, 0});
  for (int i : {0, 2, 1, 2, 1, 2}) b.code(i);  // u: rows 100, 110, 120
  b.fixed({90, 0});
  for (int i = 0; i < 6; ++i) b.code(i == 0 ? 0 : 1);  // v: 90 everywhere
  Decoded d = decode(b.bytes());
  ASSERT_TRUE(d.ok);
  ASSERT_EQ(d.bpp, 3);
  auto A = [](int v) { return (91882 * v - 11682187) >> 16; };
  auto B = [](int v) { return (116130 * v - 14773807) >> 16; };
  auto C = [](int v) { return 5967255 - 46802 * v; };
  auto D = [](int v) { return 2908403 - 22554 * v; };
  auto clip = [](int x) { return std::clamp(x, 0, 255); };
  // Replication copies (0,0) over rows 0 and 1, and (2,0) over row 2.
  const int u[3] = {100, 100, 120}, v = 90, y = 0;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 2; ++c) {
      SCOPED_TRACE(r * 10 + c);
      EXPECT_EQ(d.at(r, c, 1), clip(y + A(u[r])));
      EXPECT_EQ(d.at(r, c, 0), clip(y + ((C(u[r]) + D(v)) >> 16)));
      EXPECT_EQ(d.at(r, c, 2), clip(y + B(v)));
    }
}

TEST(BtpcColour, ConversionClipsToTheMaximumSample) {
  StreamBuilder b("btpc 4.b304Y0\n1 2\n255\n", {}, 120);
  b.single(200);  // y 200, 144
  b.single(128);  // u 128, 0
  b.single(128);  // v 128, 0
  Decoded d = decode(b.bytes());
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.at(0, 0, 0), 120);
  EXPECT_EQ(d.at(0, 0, 1), 120);
  EXPECT_EQ(d.at(0, 0, 2), 120);
}

TEST(BtpcStream, DecodesRunConcurrently) {
  std::vector<std::vector<std::uint8_t>> sources, streams, expected;
  for (int i = 0; i < 4; ++i) {
    sources.push_back(noise(96, 64, 3, unsigned(20 + i)));
    BtpcEncodeOptions o;
    o.levels = 4;
    o.quantizers = uniformQuantizers(4, 1 + 7 * i);
    std::vector<std::uint8_t> s, r;
    ASSERT_TRUE(succeeded(encodeBtpc(sources.back().data(), 96, 64, 3, o, s, &r)));
    streams.push_back(s);
    expected.push_back(r);
  }
  std::vector<int> failures(4, 0);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&, i] {
      for (int k = 0; k < 20; ++k)
        if (decode(streams[std::size_t(i)]).pixels != expected[std::size_t(i)]) ++failures[std::size_t(i)];
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace kavelo::test

namespace kavelo::test {
namespace {

std::vector<unsigned char> encodedRamp(int cols, int rows, int planes) {
  std::vector<unsigned char> pixels(std::size_t(cols) * rows * planes), stream;
  for (std::size_t k = 0; k < pixels.size(); ++k) pixels[k] = static_cast<unsigned char>(k * 13);
  EXPECT_TRUE(succeeded(encodeBtpc(pixels.data(), cols, rows, planes, {}, stream, nullptr)));
  return stream;
}

TEST(BtpcEntry, PixelLimitOfTheCallerRejectsLargerStreams) {
  const std::vector<unsigned char> stream = encodedRamp(16, 8, 3);
  for (std::int64_t limit : {std::int64_t(127), std::int64_t(128)}) {
    PseudoReadSeekFile file(CArrRef<bit8>(stream.data(), nat(stream.size())));
    btpc::DecodedImage image;
    const bool ok = btpc::decode(file, image, limit);
    EXPECT_EQ(ok, limit == 128) << limit;
    EXPECT_EQ(image.pixels != nullptr, ok) << limit;  // a rejection leaves the image alone
  }
}

TEST(BtpcEntry, ThreeBytesPerPixelWidensGreyAndRefusesTwoPlanes) {
  for (int planes : {1, 2, 3}) {
    const std::vector<unsigned char> stream = encodedRamp(3, 2, planes);
    PseudoReadSeekFile file(CArrRef<bit8>(stream.data(), nat(stream.size())));
    btpc::DecodedImage image;
    ASSERT_TRUE(btpc::decode(file, image)) << planes;
    const std::vector<unsigned char> decoded(image.pixels.get(), image.pixels.get() + 6 * planes);
    const bool ok = btpc::toThreeBytesPerPixel(image);
    EXPECT_EQ(ok, planes != 2) << planes;
    EXPECT_EQ(image.planes, planes == 2 ? 2 : 3) << planes;
    const std::vector<unsigned char> after(image.pixels.get(), image.pixels.get() + 6 * image.planes);
    if (planes == 1) {
      for (int k = 0; k < 6; ++k)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(after[std::size_t(3 * k + c)], decoded[std::size_t(k)]);
    } else {
      EXPECT_EQ(after, decoded) << planes;  // kept as decoded (two planes: untouched)
    }
  }
}

TEST(BtpcEntry, TexturesDecodeToWhatTheUploadReads) {
  // Every reader of textures (player, inspector, command line) goes through decodeTexture: it
  // hands 3 bytes per pixel, tells the stream's own plane count, and says why it refuses.
  for (int planes : {1, 2, 3}) {
    const std::vector<unsigned char> stream = encodedRamp(3, 2, planes);
    btpc::DecodedImage image;
    int streamPlanes = 0;
    const auto failure = btpc::decodeTexture(stream.data(), stream.size(), image, kBtpcMaxPixels, &streamPlanes);
    if (planes == 2) {
      ASSERT_TRUE(failure);
      EXPECT_EQ(failure->text, "a btpc stream of two planes, which no texture upload reads");
      EXPECT_EQ(image.pixels, nullptr);
      continue;
    }
    ASSERT_FALSE(failure) << planes << ": " << failure->text;
    EXPECT_EQ(streamPlanes, planes);
    EXPECT_EQ(image.planes, 3);
    EXPECT_EQ(image.width, 3);
    EXPECT_EQ(image.height, 2);
  }
  const std::vector<unsigned char> stream = encodedRamp(16, 8, 3);
  btpc::DecodedImage image;
  const auto tooLarge = btpc::decodeTexture(stream.data(), stream.size(), image, 127);
  ASSERT_TRUE(tooLarge);
  EXPECT_EQ(tooLarge->text, "not a btpc stream that can be decoded");
  const unsigned char junk[] = {'b', 't', 'p', 'c', ' ', '5'};
  EXPECT_TRUE(btpc::decodeTexture(junk, sizeof junk, image));
  EXPECT_EQ(image.pixels, nullptr);
}

}  // namespace
}  // namespace kavelo::test
