#include <gtest/gtest.h>

#include <random>

#include "core/gra_file.h"
#include "core/gra_recorder.h"
#include "core/gra_writer.h"
#include "program_fixtures.h"
#include "support/test_support.h"

using namespace kavelo;
using namespace kavelo::test;

TEST(GraRecorder, OneWordInstructionsSpillAt498) {
  GraRecorder r;
  ScriptedTarget none;
  EXPECT_TRUE(r.play(none));
  EXPECT_TRUE(none.calls.empty());
  for (int k = 0; k < 498; ++k) r.clearColorBuffer();
  EXPECT_EQ(r.blockCount(), 1u);
  r.clearDepthBuffer();
  ASSERT_EQ(r.blockCount(), 2u);
  const nat* first = r.block(0);
  EXPECT_EQ(first[497], 1u);
  EXPECT_EQ(first[498], kOp_blockJump);
  EXPECT_EQ(first[499], 1u);  // the jump's reference is the link word
  EXPECT_EQ(r.block(1)[0], 2u);
  EXPECT_EQ(r.programEnd(), r.block(1) + 1);
}

TEST(GraRecorder, SixWordInstructionFitsAt492AndSpillsAt493) {
  for (int used : {492, 493}) {
    GraRecorder r;
    for (int k = 0; k < used; ++k) r.clearColorBuffer();
    r.lightAmbient(1, 0.1f, 0.2f, 0.3f, 0.4f);
    const nat* first = r.block(0);
    if (used == 492) {
      EXPECT_EQ(r.blockCount(), 1u);
      EXPECT_EQ(first[492], 60u);
      EXPECT_EQ(r.programEnd(), first + 498);
    } else {
      ASSERT_EQ(r.blockCount(), 2u);
      EXPECT_EQ(first[493], kOp_blockJump);
      EXPECT_EQ(first[494], 1u);
      EXPECT_EQ(first[499], 1u);
      EXPECT_EQ(r.block(1)[0], 60u);
    }
  }
}

TEST(GraRecorder, PayloadListGrowsByDoubling) {
  GraRecorder r;
  EXPECT_EQ(r.payloadCapacity(), 0u);
  const std::int32_t none[1] = {};
  r.loadIntArray(0, 0, none);  // an empty payload still gets its copy
  EXPECT_EQ(r.payloadCount(), 1u);
  EXPECT_EQ(r.payloadCapacity(), 16u);
  for (int k = 1; k < 17; ++k) r.loadIntArray(0, 0, none);
  EXPECT_EQ(r.payloadCapacity(), 32u);
  for (int k = 17; k < 33; ++k) r.loadIntArray(0, 0, none);
  EXPECT_EQ(r.payloadCapacity(), 64u);
  EXPECT_EQ(r.block(0)[0], nat(kOp_loadIntArrayRef));
}

// A random mix of instructions, payloads among them, played from a recorder spanning many
// blocks and from the saved file, gives the same calls; the file holds no in-memory form.
TEST(GraRecorder, MultiBlockProgramPlaysAndSavesLikeAContiguousOne) {
  GraRecorder r;
  std::mt19937 random(7);
  std::vector<float> values(1000);
  for (auto& v : values) v = float(random()) / 1000.0f;
  std::vector<bit8> pixels(2 * 3 * 3, 9), mask(128, 0x5A);
  for (int k = 0; k < 3000; ++k) {
    switch (random() % 6) {
      case 0: r.clearColorBuffer(); break;
      case 1: r.lightDiffuse(1, 0.5f, 0.25f, 1.0f, 0.0f); break;
      case 2: r.vertex3f(float(k), 1.0f, 2.0f); break;
      case 3: r.loadFloatArray(k, 1000, values.data()); break;
      case 4: r.buildMipmaps(2, 3, pixels.data()); break;
      case 5: r.polygonStipple(mask.data()); break;
    }
  }
  ASSERT_GT(r.blockCount(), 10u);
  ScriptedTarget fromMemory;
  EXPECT_TRUE(r.play(fromMemory));
  EXPECT_EQ(fromMemory.calls.size(), 3000u);

  TempDir dir;
  GraWriter w(dir.file("m.gra"), "Kavelo");
  EXPECT_TRUE(r.play(w));
  ASSERT_TRUE(w.close());
  GraFile file(dir.file("m.gra"));
  ScriptedTarget fromFile;
  EXPECT_TRUE(file.play(fromFile));
  EXPECT_EQ(fromFile.calls, fromMemory.calls);
  EXPECT_EQ(fromFile.operands, fromMemory.operands);
  for (const nat* p = file.programStart(); p != file.programEnd();
       p += instructionLength(p, std::size_t(file.programEnd() - p))) {
    ASSERT_NE(instructionLength(p, std::size_t(file.programEnd() - p)), 0u) << "in-memory form in the file: " << *p;
  }
}

TEST(GraRecorder, PositionsStayValidWhileRecordingGoesOn) {
  GraRecorder r;
  r.clearColorBuffer();
  r.label(nullptr);
  r.clearDepthBuffer();
  ScriptedTarget t;
  EXPECT_TRUE(r.play(t));
  ASSERT_EQ(t.labels.size(), 1u);
  Position resume = t.labels[0];
  for (int k = 0; k < 2000; ++k) r.clearStencilBuffer();
  ScriptedTarget again;
  again.resume = resume;
  EXPECT_TRUE(r.play(again));
  EXPECT_EQ(again.calls.size(), 2001u);
  EXPECT_EQ(again.calls[0], "clearDepthBuffer");
}
