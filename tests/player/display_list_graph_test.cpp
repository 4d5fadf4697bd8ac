// The facts the player keeps about its display lists, without OpenGL: which calls may be
// compiled (no cycles, no call that would make some list run too many lists) and how much the
// lists hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>

#include "core/limits.h"
#include "player/display_list_graph.h"

namespace {

// Compiles list with the given calls; true when every call was admitted.
bool compile(DisplayListGraph& g, unsigned int list, std::initializer_list<unsigned int> calls) {
  g.beginCompile(list);
  bool all = true;
  for (unsigned int c : calls) all = g.admitCall(c) && all;
  g.endCompile(true);
  return all;
}

// Whether a recompile of list may call called; the compile makes no list, so nothing changes.
bool admits(DisplayListGraph& g, unsigned int list, unsigned int called) {
  g.beginCompile(list);
  const bool admitted = g.admitCall(called);
  g.endCompile(false);
  return admitted;
}

TEST(DisplayListGraph, ALongChainIsAdmitted) {
  // Each list calls the one before; list 1 is called by the whole chain. (Searching the chain for
  // each call made this quadratic: see bench/player_lists_bench.cpp for the time.)
  constexpr unsigned int kLists = 100000, kCap = unsigned(kavelo::kMaxListExpansion);
  DisplayListGraph g;
  compile(g, 1, {});
  for (unsigned int k = 2; k <= kLists; ++k) ASSERT_EQ(compile(g, k, {k - 1}), k != kCap + 1) << k;
  EXPECT_EQ(g.executions(1000), 1000u);
  EXPECT_EQ(g.executions(kCap), kavelo::kMaxListExpansion);
  // The call that would take a list past the expansion cap is left out; the chain starts again.
  EXPECT_EQ(g.executions(kLists), kLists - kCap);
  // A recompiled list 1 may call no list of the chain: those before the gap lead back to it, and
  // it may not grow either, as list kCap, which runs it, is at the cap already.
  for (unsigned int k : {2u, 500u, kCap, kLists}) EXPECT_FALSE(admits(g, 1, k)) << k;
  EXPECT_TRUE(admits(g, kLists + 1, kCap - 1));  // a new list: 65536 executions
}

TEST(DisplayListGraph, CyclesAreRefusedWhateverTheOrderOfDefinition) {
  DisplayListGraph g;
  compile(g, 1, {});
  compile(g, 2, {1});
  compile(g, 3, {2});
  EXPECT_FALSE(admits(g, 1, 3));  // 3 -> 2 -> 1
  EXPECT_FALSE(admits(g, 3, 3));  // itself
  EXPECT_FALSE(admits(g, 4, 9));  // a list that does not exist
  compile(g, 5, {});
  EXPECT_TRUE(compile(g, 1, {5}));  // a list defined later, which reaches nothing of 1's
  // 5 recompiled may not call 3 or 2 now (3 -> 2 -> 1 -> 5); a new list may.
  EXPECT_FALSE(admits(g, 5, 3));
  EXPECT_FALSE(admits(g, 5, 2));
  EXPECT_TRUE(compile(g, 6, {3}));
  // Once 1 is recompiled without its call, 5 may call the chain, and then the chain not 5.
  compile(g, 1, {});
  EXPECT_TRUE(compile(g, 5, {3}));
  EXPECT_FALSE(admits(g, 1, 6));  // 6 -> 3 -> 2 -> 1
  EXPECT_FALSE(admits(g, 2, 5));  // 5 -> 3 -> 2
  EXPECT_FALSE(admits(g, 1, 4));  // never made: the refused compiles above left no list
}

TEST(DisplayListGraph, ARecompiledListCannotMakeItsCallersRunTooMuch) {
  // List 2 calls list 1 many times; 1 is then recompiled to call a list that runs 1000 lists.
  DisplayListGraph g;
  compile(g, 1, {});
  g.beginCompile(2);
  for (int k = 0; k < 1000; ++k) ASSERT_TRUE(g.admitCall(1));
  g.endCompile(true);
  EXPECT_EQ(g.executions(2), 1001u);
  compile(g, 3, {});
  g.beginCompile(4);
  for (int k = 0; k < 999; ++k) ASSERT_TRUE(g.admitCall(3));
  g.endCompile(true);
  ASSERT_EQ(g.executions(4), 1000u);
  // 1 + 1000 * (1 + 1000) would pass the cap of 65536 for list 2.
  EXPECT_FALSE(compile(g, 1, {4}));
  EXPECT_EQ(g.executions(2), 1001u);
  // A growth that fits moves the caller's count with it: 1 + 1000 * (1 + 1 + 63) = 65001.
  g.beginCompile(1);
  for (int k = 0; k < 64; ++k) ASSERT_TRUE(g.admitCall(3));
  EXPECT_FALSE(g.admitCall(3));
  g.endCompile(true);
  EXPECT_EQ(g.executions(2), 1u + 1000u * 65u);
  // and shrinks with it.
  compile(g, 1, {});
  EXPECT_EQ(g.executions(2), 1001u);
}

TEST(DisplayListGraph, ListMemoryIsCappedOverAllLists) {
  DisplayListGraph g;
  g.beginCompile(1);
  EXPECT_TRUE(g.admitBytes(kavelo::kMaxListBytes / 2));
  g.endCompile(true);
  g.beginCompile(2);
  EXPECT_TRUE(g.admitBytes(kavelo::kMaxListBytes / 4));
  EXPECT_FALSE(g.admitBytes(kavelo::kMaxListBytes / 2));
  EXPECT_FALSE(g.admitBytes(~std::uint64_t(0)));
  g.endCompile(false);  // OpenGL made no list: nothing stays counted
  EXPECT_EQ(g.bytes(), kavelo::kMaxListBytes / 2);
  // A recompiled list gives back what it held before.
  g.beginCompile(1);
  EXPECT_TRUE(g.admitBytes(16));
  g.endCompile(true);
  EXPECT_EQ(g.bytes(), 16u);
}

TEST(DisplayListGraph, TheWorkOfOneCallIsCappedAndItsRefusalTold) {
  constexpr std::uint64_t kMB = std::uint64_t(1) << 20, kCapMB = kavelo::kMaxListCallBytes / kMB;
  DisplayListGraph g;
  g.beginCompile(1);
  ASSERT_TRUE(g.admitBytes(kMB));
  g.endCompile(true);
  EXPECT_EQ(g.work(1), kMB);
  // List 2 may call it up to the cap, counted with what it holds itself.
  g.beginCompile(2);
  ASSERT_TRUE(g.admitBytes(kMB));
  for (std::uint64_t k = 1; k < kCapMB; ++k) ASSERT_TRUE(g.admitCall(1)) << k;
  EXPECT_FALSE(g.takeWorkRefusal());
  EXPECT_FALSE(g.admitCall(1));
  EXPECT_FALSE(g.admitBytes(1));
  EXPECT_TRUE(g.takeWorkRefusal());
  EXPECT_FALSE(g.takeWorkRefusal());  // told once
  g.endCompile(true);
  EXPECT_EQ(g.work(2), kavelo::kMaxListCallBytes);
  // List 2 is at the cap: list 1 may not grow, and a list calling 2 may hold nothing more.
  g.beginCompile(1);
  EXPECT_TRUE(g.admitBytes(kMB));
  EXPECT_FALSE(g.admitBytes(1));
  EXPECT_TRUE(g.takeWorkRefusal());
  g.endCompile(true);
  EXPECT_EQ(g.work(2), kavelo::kMaxListCallBytes);
  // Shrinking list 1 to a quarter moves list 2 by each of its 255 calls.
  g.beginCompile(1);
  ASSERT_TRUE(g.admitBytes(kMB / 4));
  g.endCompile(true);
  EXPECT_EQ(g.work(2), kMB + (kCapMB - 1) * kMB / 4);
  EXPECT_TRUE(compile(g, 3, {2, 2, 2}));
  EXPECT_EQ(g.work(3), 3 * g.work(2));
  // A refusal for the expansion cap is not one for the work.
  compile(g, 4, {});
  g.beginCompile(5);
  for (std::uint64_t k = 1; k < kavelo::kMaxListExpansion; ++k) ASSERT_TRUE(g.admitCall(4));
  EXPECT_FALSE(g.admitCall(4));
  EXPECT_FALSE(g.takeWorkRefusal());
  g.endCompile(true);
}

// What the lists may hold and one call may run grows with the program played: a mesh whose list
// counts more than the fixed caps is compiled whole when the player knows how large its program is,
// and cut without; a tiny program with a list called thousands of times keeps the fixed caps.
TEST(DisplayListGraph, TheCapsGrowWithTheProgram) {
  constexpr std::uint64_t kMB = std::uint64_t(1) << 20;
  // A piece as the batching player draws it: 49,152 vertices of 32 bytes.
  constexpr std::uint64_t kPiece = 49152 * 32;
  struct Case {
    const char* name;
    std::uint64_t programBytes, listBytes;  // of the program, and counted in list 1
    bool whole;                             // list 1 holds all of listBytes
    std::uint32_t calls, callsAdmitted;     // of list 1, compiled into list 2
  };
  const Case cases[] = {
      // 4 M flat facets: 16 words a facet in the program, 4 calls of 32 bytes in the list
      {"4 M flat facets", 256 * kMB, 512 * kMB, true, 1, 1},
      {"4 M flat facets, program size unknown", 0, 512 * kMB, false, 1, 1},
      // 2 M smooth facets: 6 corners of normal and vertex, 16 bytes each, 32 counted each
      {"2 M smooth facets", 2'000'000 * 6 * 32, 2'000'000 * 6 * 64, true, 1, 1},
      // each byte of the program may count 8 bytes in lists, beside the fixed 256 MB
      {"the largest list of a 32 MB program", 32 * kMB, 512 * kMB, true, 1, 1},
      {"a piece more than that", 32 * kMB, 512 * kMB + kPiece, false, 1, 1},
      // the mesh's list called 8 times would run 4 GB: the work stays within 256 MB + 8 x 256 MB
      {"4 M flat facets called 8 times", 256 * kMB, 512 * kMB, true, 8, 4},
      // 170 bytes calling a list of 100,000 points 65,000 times: hours inside one call
      {"a tiny program calling a list for hours", 170, 100'000 * 32, true, 65'000, 83},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DisplayListGraph g;
    g.setProgramBytes(c.programBytes);
    g.beginCompile(1);
    std::uint64_t held = 0;
    for (std::uint64_t left = c.listBytes; left > 0;) {
      const std::uint64_t piece = std::min(left, kPiece);
      if (g.admitBytes(piece)) held += piece;
      left -= piece;
    }
    g.endCompile(true);
    EXPECT_EQ(held == c.listBytes, c.whole) << held;
    // A list cut short is told, so that its pass is not reported whole.
    EXPECT_EQ(g.takeWorkRefusal(), !c.whole);
    g.beginCompile(2);
    std::uint32_t admitted = 0;
    for (std::uint32_t k = 0; k < c.calls; ++k) admitted += g.admitCall(1) ? 1 : 0;
    g.endCompile(true);
    EXPECT_EQ(admitted, c.callsAdmitted);
    EXPECT_EQ(g.takeWorkRefusal(), admitted < c.calls);
  }
}

}  // namespace
