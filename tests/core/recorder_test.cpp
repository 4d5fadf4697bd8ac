#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "core/gra_file.h"
#include "core/gra_recorder.h"
#include "core/gra_writer.h"
#include "program_fixtures.h"
#include "support/test_support.h"
#include "support/saved.h"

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
  ASSERT_TRUE(saved(w.close()));
  GraFile file(dir.file("m.gra"), nullptr);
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

namespace {

// The words of every block of r up to where its instructions (and jump) end, and its link word.
std::vector<std::vector<nat>> writtenBlocks(GraRecorder& r) {
  std::vector<std::vector<nat>> out;
  for (std::size_t b = 0; b < r.blockCount(); ++b) {
    const nat* block = r.block(b);
    const bool last = b + 1 == r.blockCount();
    const nat* p = block;
    const nat* end = last ? r.programEnd() : block + GraRecorder::kInstructionWords;
    while (p < end && (last || *p != kOp_blockJump)) {
      const nat n = instructionLength(p, std::size_t(block + GraRecorder::kBlockWords - p));
      if (n == 0) break;
      p += n;
    }
    if (!last) p += 2;  // the jump
    std::vector<nat> words(block, p);
    if (!last) words.push_back(block[GraRecorder::kLinkWord]);
    out.push_back(std::move(words));
  }
  return out;
}

}  // namespace

// A reserved run, filled in pieces out of order, lays out the blocks of as many calls one after
// the other: after any number of words already in the block, for every instruction length, for
// runs that end inside their first block, exactly at a block's end, or many blocks on.
TEST(GraRecorder, ReservedRunLaysOutTheBlocksOfSingleCalls) {
  struct Shape {
    nat words;
    nat opcode;
  };
  for (const Shape shape : {Shape{1, kOp_clearColorBuffer}, Shape{2, kOp_newListCompile}, Shape{4, kOp_vertex3f},
                            Shape{6, kOp_lightAmbient}}) {
    const nat perBlock = GraRecorder::kInstructionWords / shape.words;
    for (nat before : {0u, 1u, 3u, 250u, 493u, 497u, 498u, 700u}) {
      for (std::uint64_t count : {std::uint64_t(0), std::uint64_t(1), std::uint64_t(perBlock),
                                  std::uint64_t(perBlock * 3 + 1), std::uint64_t(5000)}) {
        auto instructionWords = [&](std::uint64_t k, nat* out) {
          out[0] = shape.opcode;
          for (nat w = 1; w < shape.words; ++w) out[w] = nat(k * 7 + w);
        };
        GraRecorder one, run;
        for (nat k = 0; k < before; ++k) {
          one.clearColorBuffer();
          run.clearColorBuffer();
        }
        nat words[6];
        for (std::uint64_t k = 0; k < count; ++k) {
          instructionWords(k, words);
          // Through the encoder's own path: the words of one call.
          switch (shape.words) {
            case 1: one.clearColorBuffer(); break;
            case 2: one.newListCompile(std::int32_t(words[1])); break;
            case 4:
              one.vertex3f(std::bit_cast<float>(words[1]), std::bit_cast<float>(words[2]),
                           std::bit_cast<float>(words[3]));
              break;
            case 6:
              one.lightAmbient(std::int32_t(words[1]), std::bit_cast<float>(words[2]), std::bit_cast<float>(words[3]),
                               std::bit_cast<float>(words[4]), std::bit_cast<float>(words[5]));
              break;
          }
        }
        const GraRecorder::Run reserved = run.reserveRun(count, shape.words);
        // Pieces of 37 instructions, the last piece first.
        for (std::uint64_t piece = (count + 36) / 37; piece-- > 0;) {
          const std::uint64_t from = piece * 37, to = std::min<std::uint64_t>(count, from + 37);
          for (std::uint64_t k = from; k < to; ++k) instructionWords(k, reserved.at(k));
          reserved.writeJumps(from, to);
        }
        one.end();
        run.end();
        EXPECT_EQ(run.blockCount(), one.blockCount()) << shape.words << " words, " << before << " before, " << count;
        EXPECT_TRUE(writtenBlocks(run) == writtenBlocks(one))
            << shape.words << " words, " << before << " before, " << count;
        ScriptedTarget fromOne, fromRun;
        EXPECT_TRUE(one.play(fromOne));
        EXPECT_TRUE(run.play(fromRun));
        EXPECT_EQ(fromRun.calls, fromOne.calls);
      }
    }
  }
}

// Memory provisioned ahead, faulted in on another thread while recording goes on, changes
// nothing recorded: provisions too small, exact, and beyond what is recorded, between calls,
// before a reserved run, and after the first slab.
TEST(GraRecorder, ProvisionedMemoryRecordsTheSameBlocks) {
  for (const std::uint64_t provided :
       {std::uint64_t(0), std::uint64_t(1), std::uint64_t(3000), std::uint64_t(200000)}) {
    GraRecorder plain, ahead;
    auto record = [&](GraRecorder& r, bool provision) {
      for (int round = 0; round < 4; ++round) {
        std::thread populating;
        if (provision) {
          const GraRecorder::Span span = r.provision(provided);
          populating = std::thread([span] { GraRecorder::populate(span.memory, span.bytes); });
        }
        for (int k = 0; k < 3000; ++k) {
          r.vertex3f(float(k), float(round), 1.0f);
          if (k % 7 == 0) r.lightAmbient(1, 0.1f, 0.2f, 0.3f, float(k));
          if (k % 11 == 0) r.clearColorBuffer();
        }
        if (round == 2) {
          const GraRecorder::Run run = r.reserveRun(1000, 4);
          for (std::uint64_t k = 0; k < run.count(); ++k) {
            nat* at = run.at(k);
            at[0] = kOp_normal3f;
            at[1] = at[2] = at[3] = nat(k);
          }
          run.writeJumps(0, run.count());
        }
        if (populating.joinable()) populating.join();
      }
      r.end();
    };
    record(plain, false);
    record(ahead, true);
    EXPECT_EQ(ahead.blockCount(), plain.blockCount()) << provided;
    EXPECT_TRUE(writtenBlocks(ahead) == writtenBlocks(plain)) << provided;
    ScriptedTarget fromPlain, fromAhead;
    EXPECT_TRUE(plain.play(fromPlain));
    EXPECT_TRUE(ahead.play(fromAhead));
    EXPECT_EQ(fromAhead.calls, fromPlain.calls) << provided;
  }
}

// Chains large enough to go back to the system on several threads when their recorder goes
// leave every other recorder's words as they were: a recorder let go while another one, made
// before it and after it, still holds its chain.
TEST(GraRecorder, LargeChainsGoBackWithoutTouchingOtherRecorders) {
  constexpr std::size_t kBlocks = 20000;  // 40 MB of blocks: given back on several threads
  constexpr nat kPerBlock = 124;          // vertices of 4 words, 496 words a block
  auto word = [](nat seed, std::size_t block, nat k) { return nat(seed * 7919u + nat(block) * 131u + k); };
  auto filled = [&](nat seed) {
    auto r = std::make_unique<GraRecorder>();
    r->clearColorBuffer();
    std::vector<nat> words(kBlocks, kPerBlock * 4);
    words[0] -= 4;  // the first block holds the clear already
    const GraRecorder::Chain chain = r->reserveChain(words);
    for (std::size_t b = 0; b < kBlocks; ++b) {
      nat* at = chain.at(b);
      for (nat k = 0; k < words[b] / 4; ++k) {
        at[4 * k] = kOp_vertex3f;
        at[4 * k + 1] = at[4 * k + 2] = at[4 * k + 3] = word(seed, b, k);
      }
      if (b > 0 && b + 1 < kBlocks) chain.writeJump(b);
    }
    return r;
  };
  // Every instruction word of every block of r as filled(seed) wrote it.
  auto intact = [&](const GraRecorder& r, nat seed) {
    if (r.blockCount() != kBlocks) return false;
    for (std::size_t b = 0; b < kBlocks; ++b) {
      const nat* at = r.block(b) + (b == 0 ? 1 : 0);
      for (nat k = 0; k < r.instructionWordsIn(b) / 4; ++k)
        if (at[4 * k] != kOp_vertex3f || at[4 * k + 3] != word(seed, b, k)) return false;
    }
    return true;
  };
  auto first = filled(1);
  auto second = filled(2);
  EXPECT_TRUE(intact(*second, 2));
  second.reset();
  EXPECT_TRUE(intact(*first, 1));
  auto third = filled(3);
  first.reset();
  EXPECT_TRUE(intact(*third, 3));
}

// Blocks cut from pages given to the recorder hold every word blocks cut from fresh memory
// hold, whatever those pages held: given pages fewer than, as many as and more than the chain
// takes, in spans of several sizes, and a chain of no new block at all.
TEST(GraRecorder, ChainsCutFromGivenPagesHoldTheWordsOfFreshOnes) {
  constexpr std::size_t kPage = 4096;
  for (const std::size_t blocks : {std::size_t(1), std::size_t(2), std::size_t(7), std::size_t(300)}) {
    for (const std::size_t givenPages :
         {std::size_t(0), std::size_t(1), std::size_t(3), std::size_t(40), std::size_t(400)}) {
      std::vector<nat> words(blocks, 496);  // 124 vertices a block
      words[0] = 492;                       // the first block holds a clear already
      auto chained = [&](bool give) {
        auto r = std::make_unique<GraRecorder>();
        r->clearColorBuffer();
        if (give) {
          // Spans of 1, 2, 3 … pages of words that are not zero.
          std::vector<GraRecorder::Span> spans;
          for (std::size_t left = givenPages, n = 1; left > 0; ++n) {
            const std::size_t bytes = std::min(left, n) * kPage;
            void* memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            EXPECT_NE(memory, MAP_FAILED);
            if (memory == MAP_FAILED) break;
            std::memset(memory, 0xAB, bytes);
            spans.push_back({memory, bytes});
            left -= bytes / kPage;
          }
          r->takePages(spans);
        }
        const GraRecorder::Chain chain = r->reserveChain(words);
        for (std::size_t b = 0; b < blocks; ++b) {
          nat* at = chain.at(b);
          for (nat k = 0; k < words[b] / 4; ++k) {
            at[4 * k] = kOp_vertex3f;
            at[4 * k + 1] = at[4 * k + 2] = at[4 * k + 3] = nat(b * 1000 + k);
          }
          if (b > 0 && b + 1 < blocks) chain.writeJump(b);
        }
        r->clearDepthBuffer();  // recording goes on after the chain
        return r;
      };
      const auto fresh = chained(false), given = chained(true);
      ASSERT_EQ(given->blockCount(), fresh->blockCount()) << blocks << " blocks, " << givenPages << " pages";
      for (std::size_t b = 0; b < fresh->blockCount(); ++b)
        EXPECT_TRUE(std::equal(given->block(b), given->block(b) + GraRecorder::kBlockWords, fresh->block(b)))
            << blocks << " blocks, " << givenPages << " pages: block " << b;
    }
  }
}

// Writing a recorder's words as they stand gives the file a pass of play writes, byte for byte,
// across many blocks and a reserved run; programs whose pass does more than copy words (a
// payload, a loop, a branch) are left to the pass.
TEST(GraRecorder, WordsAsStoredMakeTheFileAPassWrites) {
  TempDir dir;
  auto saved = [&](GraRecorder& r, bool asStored, const std::string& name) {
    GraWriter w(dir.file(name), "Kavelo");
    const bool copied = asStored && w.writeWordsOf(r);
    if (!copied) {
      EXPECT_TRUE(r.play(w));
    }
    EXPECT_TRUE(kavelo::test::saved(w.close()));
    return std::make_pair(copied, readBytes(dir.file(name)));
  };
  GraRecorder r;
  r.newListCompile(1);
  for (int k = 0; k < 700; ++k) {
    r.vertex3f(float(k), -0.0f, 1e30f);
    if (k % 3 == 0) r.clearColorBuffer();
    if (k % 5 == 0) r.lightAmbient(1, 0.1f, 0.2f, 0.3f, 0.4f);
  }
  r.label(nullptr);
  const GraRecorder::Run run = r.reserveRun(3000, 4);
  for (std::uint64_t k = 0; k < run.count(); ++k) {
    nat* at = run.at(k);
    at[0] = kOp_normal3f;
    at[1] = nat(k);
    at[2] = std::bit_cast<nat>(0.5f);
    at[3] = 0x7FC00001u;  // a NaN keeps its bits
  }
  run.writeJumps(0, run.count());
  r.endList();
  ASSERT_GT(r.blockCount(), 20u);
  const auto copied = saved(r, true, "copied.gra");
  EXPECT_TRUE(copied.first);
  EXPECT_EQ(copied.second, saved(r, false, "played.gra").second);

  std::vector<float> values(4, 1.0f);
  GraRecorder withPayload, withLoop, withBranch;
  withPayload.loadFloatArray(0, 4, values.data());
  withLoop.doLoop();
  withLoop.whileInt(0, 0, 1);
  withBranch.ifInt(0, 0, 1);
  withBranch.endIf();
  for (GraRecorder* other : {&withPayload, &withLoop, &withBranch}) {
    EXPECT_FALSE(other->holdsItsFileWords());
    EXPECT_FALSE(saved(*other, true, "other.gra").first);
  }
}
