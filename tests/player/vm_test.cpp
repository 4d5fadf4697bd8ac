// The player's virtual machine without OpenGL: register growth and its caps, arithmetic and
// conversion edge cases, tests, resume points over several passes, the clock's state table.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "core/gra_recorder.h"
#include "player/gl_player.h"
#include "core/limits.h"
#include "player/playback_clock.h"
#include "player/repaint_timer.h"

namespace {

constexpr std::int32_t kIntMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kIntMax = std::numeric_limits<std::int32_t>::max();
constexpr float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// A player with a clock whose ticks the test sets.
struct VmFixture : ::testing::Test {
  std::int64_t ticks = 0;
  // The order of these fields matters: the clock reads ticks and the player is built on the clock,
  // and members are constructed in the order they are declared.
  PlaybackClock clock{[this] { return ticks; }};
  GlPlayer player{clock};

  std::int32_t i(nat k) const { return player.intValue().read(k); }
  float fl(nat k) const { return player.floatValue().read(k); }
  // The counts show whether a write made a register file grow; the values alone would not, since
  // added registers hold 0.
  nat ints() const { return player.intValue().count(); }
  nat floats() const { return player.floatValue().count(); }
};

using RegisterGrowth = VmFixture;

TEST_F(RegisterGrowth, FilesGrowByDoublingFrom16AndKeepTheirValues) {
  // Index 20 needs 21 registers, so the size goes from 16 to 32.
  player.setInt(20, 7);
  EXPECT_EQ(ints(), 32u);
  EXPECT_EQ(i(20), 7);

  GlPlayer fresh(clock);
  // The boundary: index 15 still fits in 16 registers, index 16 needs 17 and doubles the file. The
  // value at 15 must survive the move.
  fresh.setInt(15, 1);
  EXPECT_EQ(fresh.intValue().count(), 16u);
  fresh.setInt(16, 2);
  EXPECT_EQ(fresh.intValue().count(), 32u);
  EXPECT_EQ(fresh.intValue().read(15), 1);
  EXPECT_EQ(fresh.intValue().read(16), 2);
}

TEST_F(RegisterGrowth, BlockWritesGrowToFirstPlusCount) {
  std::int32_t values[40];
  for (int k = 0; k < 40; ++k) values[k] = k * 3;
  player.loadIntArray(0, 40, values);
  EXPECT_EQ(ints(), 64u);
  EXPECT_EQ(i(39), 117);

  player.setFloat(15, 1.5f);
  ASSERT_EQ(floats(), 16u);
  player.setInt(0, 100);
  // Integer register 0 holds the target's index, 100. That needs 101 float registers, so the file
  // doubles from 16 through 32 and 64 to 128.
  player.storeFloatIndirect(0, 2.5f);
  EXPECT_EQ(floats(), 128u);
  EXPECT_EQ(fl(100), 2.5f);
  EXPECT_EQ(fl(15), 1.5f);

  // timeOfDayToInt writes three registers: index 14 needs 17.
  GlPlayer clockPlayer(clock);
  clockPlayer.setInt(0, 0);
  clockPlayer.timeOfDayToInt(14);
  EXPECT_EQ(clockPlayer.intValue().count(), 32u);
}

TEST_F(RegisterGrowth, RegistersAddedByGrowthAreZeroAndMissingOnesReadZero) {
  player.setInt(3, -1);
  player.setInt(500, 9);  // grows 16 -> 512
  ASSERT_EQ(ints(), 512u);
  for (nat k = 0; k < 512; ++k) {
    if (k != 3 && k != 500) {
      ASSERT_EQ(i(k), 0) << k;
    }
  }

  player.copyInt(1, 100000);  // a source that does not exist reads 0
  EXPECT_EQ(i(1), 0);
  // A negative source reads 0 as well, and the target is still written, which is why the float
  // file now has 16 registers.
  player.copyFloat(2, -5);
  EXPECT_EQ(fl(2), 0.0f);
  EXPECT_EQ(floats(), 16u);
}

TEST_F(RegisterGrowth, WritesPastTheCapOrAtNegativeIndexesAreIgnored) {
  player.setInt(-1, 5);
  // The cap itself is the first index refused.
  player.setInt(std::int32_t(kavelo::kMaxRegisters), 5);
  player.setFloat(kIntMin, 1.0f);
  EXPECT_EQ(ints(), 0u);
  EXPECT_EQ(floats(), 0u);

  // Sizes that wrap in 32 bits (first + count, first + 16, first + 3) are still too large.
  std::int32_t values[32] = {};
  // As unsigned 32-bit numbers -16 + 32 gives 16, which looks like a small size. The check has to
  // catch the wrap, or the block would be written from a huge index.
  player.loadIntArray(-16, 32, values);
  player.getModelviewMatrixReg(-8);  // grows nothing before any OpenGL call
  player.timeOfDayToInt(-1);
  player.genTexturesReg(32, -16);
  EXPECT_EQ(ints(), 0u);
  EXPECT_EQ(floats(), 0u);

  // The last register below the cap is allowed.
  player.setInt(std::int32_t(kavelo::kMaxRegisters - 1), 4);
  EXPECT_EQ(ints(), kavelo::kMaxRegisters);
  EXPECT_EQ(i(kavelo::kMaxRegisters - 1), 4);
}

TEST_F(RegisterGrowth, InPlaceOperationsOnMissingRegistersDoNothing) {
  // Operations that change a register in place do not grow the file, unlike setInt and copyInt. A
  // program must therefore write a register, or a higher one, before adding to it.
  player.addInt(40, 1);
  player.absFloat(40);
  player.addFloatIndirect(0, 1.0f);  // intValue[0] does not exist: index 0, which does not either
  EXPECT_EQ(ints(), 0u);
  EXPECT_EQ(floats(), 0u);
}

using IntegerArithmetic = VmFixture;

// Results wrap as in two's complement: 65536 * 65536 is 2^32, whose low 32 bits are 0. Division
// truncates toward zero and the remainder takes the sign of the left operand: -7 = 2 * -3 - 1.
// Division by zero and kIntMin by -1, both undefined in C++, must give 0 here.
TEST_F(IntegerArithmetic, EdgeCases) {
  struct Case {
    void (GlPlayer::*op)(std::int32_t, std::int32_t);
    std::int32_t left, right, expected;
  } cases[] = {
      {&GlPlayer::addInt, kIntMax, 1, kIntMin},
      {&GlPlayer::subInt, kIntMin, 1, kIntMax},
      {&GlPlayer::mulInt, 65536, 65536, 0},
      {&GlPlayer::mulInt, -3, 7, -21},
      {&GlPlayer::divInt, -7, 2, -3},
      {&GlPlayer::divInt, 7, -2, -3},
      {&GlPlayer::modInt, -7, 2, -1},
      {&GlPlayer::modInt, 7, -2, 1},
      {&GlPlayer::divInt, 5, 0, 0},
      {&GlPlayer::modInt, 5, 0, 0},
      {&GlPlayer::divInt, kIntMin, -1, 0},
      {&GlPlayer::modInt, kIntMin, -1, 0},
  };
  for (const Case& c : cases) {
    player.setInt(0, c.left);
    (player.*c.op)(0, c.right);
    EXPECT_EQ(i(0), c.expected) << c.left << " op " << c.right;
  }
}

TEST_F(IntegerArithmetic, RegisterFormsUseTheSourceRegister) {
  player.setInt(0, kIntMin);
  player.setInt(1, -1);
  player.divIntReg(0, 1);
  EXPECT_EQ(i(0), 0);
  player.setInt(0, 9);
  player.setInt(1, 0);
  player.modIntReg(0, 1);
  EXPECT_EQ(i(0), 0);
  player.setInt(0, 9);
  player.setInt(1, 4);
  player.mulIntReg(0, 1);
  player.subIntReg(0, 1);
  // Source and target are the same register, so it doubles: 9 * 4 = 36, less 4 is 32, and 32 + 32
  // = 64.
  player.addIntReg(0, 0);
  EXPECT_EQ(i(0), 64);
}

using FloatArithmetic = VmFixture;

TEST_F(FloatArithmetic, SixAddressingFormsPickTargetAndRightOperand) {
  // floatValue[1] = 10 is the direct target, floatValue[5] = 100 the indirect one (intValue[0]
  // = 5); floatValue[2] = 2 the direct source, floatValue[6] = 4 the indirect one (intValue[1]
  // = 6); the immediate is 3.
  auto reset = [this] {
    player.setFloat(1, 10);
    player.setFloat(5, 100);
    player.setFloat(2, 2);
    player.setFloat(6, 4);
    player.setInt(0, 5);
    player.setInt(1, 6);
  };
  struct Case {
    const char* form;
    void (*run)(GlPlayer&);
    // The float register that must hold the result. For subFloatIndirectReg(0, 2) the target index
    // comes from intValue[0] = 5 and the right operand is floatValue[2] = 2, so register 5 becomes
    // 100 - 2 = 98.
    nat checked;
    float expected;
  } cases[] = {
      {"subFloat", [](GlPlayer& p) { p.subFloat(1, 3.0f); }, 1, 7},
      {"subFloatReg", [](GlPlayer& p) { p.subFloatReg(1, 2); }, 1, 8},
      {"subFloatRegIndirect", [](GlPlayer& p) { p.subFloatRegIndirect(1, 1); }, 1, 6},
      {"subFloatIndirect", [](GlPlayer& p) { p.subFloatIndirect(0, 3.0f); }, 5, 97},
      {"subFloatIndirectReg", [](GlPlayer& p) { p.subFloatIndirectReg(0, 2); }, 5, 98},
      {"subFloatIndirectIndirect", [](GlPlayer& p) { p.subFloatIndirectIndirect(0, 1); }, 5, 96},
      {"addFloatReg", [](GlPlayer& p) { p.addFloatReg(1, 2); }, 1, 12},
      {"mulFloatIndirectIndirect", [](GlPlayer& p) { p.mulFloatIndirectIndirect(0, 1); }, 5, 400},
      {"divFloatRegIndirect", [](GlPlayer& p) { p.divFloatRegIndirect(1, 1); }, 1, 2.5f},
      {"divFloatIndirect", [](GlPlayer& p) { p.divFloatIndirect(0, 3.0f); }, 5, 100.0f / 3.0f},
  };
  for (const Case& c : cases) {
    // The forms overwrite their target, so the registers are set afresh before the next case.
    reset();
    c.run(player);
    EXPECT_EQ(fl(c.checked), c.expected) << c.form;
  }
}

TEST_F(FloatArithmetic, DivisionByZeroGivesIeeeResults) {
  player.setFloat(0, 1);
  player.divFloat(0, 0.0f);
  EXPECT_EQ(fl(0), kInf);
  player.setFloat(0, 0);
  player.divFloat(0, 0.0f);
  EXPECT_TRUE(std::isnan(fl(0)));
  player.setFloat(0, -2);
  // The signs of -2 and -0 cancel, so the result is positive infinity. Integer division by zero
  // gives 0 instead.
  player.divFloat(0, -0.0f);
  EXPECT_EQ(fl(0), kInf);
}

TEST_F(FloatArithmetic, ArraysAreCopiedBitForBit) {
  const float values[3] = {std::bit_cast<float>(0x7fc01234u), -0.0f, 1e-45f};
  player.loadFloatArray(2, 3, values);
  // Compared as bits, because a NaN is unequal even to itself and -0 compares equal to 0. The
  // values are a NaN with a payload, negative zero and the smallest denormal, which a copy through
  // arithmetic could change.
  EXPECT_EQ(std::bit_cast<nat>(fl(2)), 0x7fc01234u);
  EXPECT_EQ(std::bit_cast<nat>(fl(3)), 0x80000000u);
  EXPECT_EQ(fl(4), 1e-45f);
}

using Conversions = VmFixture;

// A plain C++ cast is undefined for values out of range and for NaN, so the player must clamp the
// first and turn the second into 0. 2147483520 is the largest float below 2^31 and converts
// exactly; the next float is 2^31 itself and saturates.
TEST_F(Conversions, FloatToIntTruncatesAndSaturates) {
  struct Case {
    float in;
    std::int32_t out;
  } cases[] = {
      {-2.7f, -2},
      {2.7f, 2},
      {-0.0f, 0},
      {2147483520.0f, 2147483520},
      {2147483648.0f, kIntMax},
      {3e9f, kIntMax},
      {-2147483648.0f, kIntMin},
      {-3e9f, kIntMin},
      {kInf, kIntMax},
      {-kInf, kIntMin},
      {kNaN, 0},
  };
  for (const Case& c : cases) {
    player.setFloat(0, c.in);
    player.floatToInt(3, 0);
    EXPECT_EQ(i(3), c.out) << c.in;
  }
}

TEST_F(Conversions, IntToFloatRoundsToNearest) {
  // 2^24 + 1 lies halfway between two floats, 16777216 and 16777218; the tie goes to the even one,
  // the lower.
  player.setInt(0, (1 << 24) + 1);
  player.intToFloat(2, 0);
  EXPECT_EQ(fl(2), 16777216.0f);
  player.setInt(0, kIntMin);
  player.intToFloat(2, 0);
  EXPECT_EQ(fl(2), -2147483648.0f);
}

TEST_F(Conversions, FunctionsInPlace) {
  player.setFloat(0, 1);
  player.setFloat(1, 0);
  // Register 0 is y and register 1 is x: atan2(1, 0) is half of pi, stored in register 0.
  player.atan2Float(0, 1);
  EXPECT_EQ(fl(0), 1.5707964f);
  player.setFloat(0, -4);
  player.absFloat(0);
  player.sqrtFloat(0);
  EXPECT_EQ(fl(0), 2.0f);
  player.setFloat(0, -1);
  player.sqrtFloat(0);
  EXPECT_TRUE(std::isnan(fl(0)));
  player.setFloat(0, 3.14159265f);
  player.cosFloat(0);
  EXPECT_EQ(fl(0), -1.0f);
  player.setFloat(0, 0.5f);
  player.sinFloat(0);
  // The expected value is the sine computed in double and then rounded to float, and the match
  // must be exact.
  EXPECT_EQ(fl(0), float(std::sin(0.5)));
}

using VmTests = VmFixture;

TEST_F(VmTests, ComparisonCodes) {
  player.setInt(0, -1);
  player.setInt(1, 5);
  // Indexed by comparison code, for -1 against 5. Other tests here show code 0 as equal, 1 as
  // unequal and 3 as less or equal.
  const bool lessThan5[] = {false, true, true, true, false, false};
  for (int code = 0; code < 6; ++code) {
    EXPECT_EQ(player.ifInt(0, code, 5), lessThan5[code]) << code;  // signed: -1 < 5
    EXPECT_EQ(player.ifIntReg(0, code, 1), lessThan5[code]) << code;
    EXPECT_EQ(player.whileInt(0, code, 5), lessThan5[code]) << code;
    EXPECT_EQ(player.whileIntReg(0, code, 1), lessThan5[code]) << code;
  }
  for (std::int32_t code : {6, -1, 100}) {
    EXPECT_FALSE(player.ifInt(0, code, 5));
    // The right operand equals the register this time, so an unknown code counts as false whether
    // the operands are equal or not.
    EXPECT_FALSE(player.ifInt(0, code, -1));
    EXPECT_FALSE(player.ifFloat(0, code, 0.0f));
    EXPECT_FALSE(player.whileIntReg(0, code, 0));
  }
  EXPECT_FALSE(player.elseBranch());
}

TEST_F(VmTests, NanComparesUnequalToEverything) {
  player.setFloat(0, kNaN);
  player.setFloat(1, 1.0f);
  // NaN stands on the left, on both sides and on the right in turn; the unequal test, code 1, is
  // the one that holds.
  for (int code = 0; code < 6; ++code) {
    EXPECT_EQ(player.ifFloat(0, code, 1.0f), code == 1) << code;
    EXPECT_EQ(player.ifFloatReg(0, code, 0), code == 1) << code;
    EXPECT_EQ(player.ifFloatReg(1, code, 0), code == 1) << code;
  }
  EXPECT_TRUE(player.ifFloat(1, 3, 1.0f));
}

// Programs played over several passes.
struct VmPasses : VmFixture {
  GraRecorder program;
  void passes(int n) {
    // ASSERT_TRUE leaves this helper but not the test that called it. The player keeps its
    // registers from one pass to the next.
    for (int k = 0; k < n; ++k) ASSERT_TRUE(program.playPass(player).ok());
  }
};

TEST_F(VmPasses, SetUpBeforeALabelRunsOnce) {
  program.setInt(0, 0);
  program.setInt(1, 0);
  program.addInt(1, 1);
  program.label(nullptr);
  // Pass 1 runs the whole program, passes 2 and 3 start here: register 0 counts three passes,
  // while the set-up above the label ran once.
  program.addInt(0, 1);
  passes(3);
  EXPECT_EQ(i(0), 3);
  EXPECT_EQ(i(1), 1);
}

TEST_F(VmPasses, YieldSplitsTheProgramAndResumesAfterIt) {
  // addInt does nothing on a missing register. This write to a register not used otherwise grows
  // the file to 16, which gives registers 0 and 1 their starting 0.
  program.setInt(2, 0);
  program.addInt(0, 1);
  // Unlike a label, a yield also ends the pass, so the addition below it first runs in pass 2.
  program.yieldAt(nullptr);
  program.addInt(1, 1);
  passes(1);
  EXPECT_EQ(i(0), 1);
  EXPECT_EQ(i(1), 0);
  passes(1);
  EXPECT_EQ(i(1), 1);
  passes(1);  // no later resume point: again just after the yield
  EXPECT_EQ(i(0), 1);
  EXPECT_EQ(i(1), 2);
}

TEST_F(VmPasses, ResetStartSendsTheNextPassToTheStart) {
  program.setInt(2, 0);
  program.addInt(0, 1);
  program.label(nullptr);
  program.addInt(1, 1);
  // Code 0 is equality, so this holds in pass 2 alone. Pass 3 runs through the label again, which
  // makes pass 4 resume there.
  program.ifInt(1, 0, 2);
  program.resetStart();
  program.endIf();
  passes(4);
  // Pass 1: [0]=1 [1]=1; pass 2 after the label: [1]=2, reset; pass 3 from the start: [0]=2
  // [1]=3; pass 4 after the label: [1]=4.
  EXPECT_EQ(i(0), 2);
  EXPECT_EQ(i(1), 4);
}

TEST_F(VmPasses, WhileLoopRunsUntilTheTestFails) {
  program.setInt(0, 0);
  program.setInt(1, 0);
  program.doLoop();
  program.addInt(0, 1);
  program.addInt(1, 10);
  // The test comes after the body, and code 3 is less or equal: the loop turns again at 10 and
  // stops at 11, so the body runs 11 times.
  program.whileInt(0, 3, 10);
  passes(1);
  EXPECT_EQ(i(0), 11);
  EXPECT_EQ(i(1), 110);
}

TEST_F(VmPasses, ConditionalBlocksFollowTheTests) {
  program.setFloat(0, kNaN);
  program.setInt(0, 0);
  // NaN == 0 fails, so the else block adds 10. The unequal test further down holds, so 100 is
  // added and its else block skipped: 110.
  program.ifFloat(0, 0, 0.0f);
  program.addInt(0, 1);
  program.elseBranch();
  program.addInt(0, 10);
  program.endIf();
  program.ifFloat(0, 1, 0.0f);
  program.addInt(0, 100);
  program.elseBranch();
  program.addInt(0, 1000);
  program.endIf();
  passes(1);
  EXPECT_EQ(i(0), 110);
}

TEST_F(VmPasses, EndlessLoopStopsAtTheBudget) {
  program.setInt(0, 0);
  program.doLoop();
  program.addInt(0, 1);
  program.whileInt(0, 1, -1);
  const PassOutcome outcome = program.playPass(player, 1000);
  EXPECT_EQ(outcome.stop, PassStop::Budget);
  // The bounds leave open what a turn costs: at two instructions a turn the budget of 1000 gives
  // about 500 turns, at three about 333.
  EXPECT_GT(i(0), 300);
  EXPECT_LT(i(0), 600);
}

TEST_F(VmPasses, EndlessLoopStopsAtTheDeadline) {
  program.setInt(0, 0);
  program.doLoop();
  program.addInt(0, 1);
  program.whileInt(0, 1, -1);
  const auto start = std::chrono::steady_clock::now();
  PassOutcome outcome = program.playPass(player, kDefaultInstructionBudget, start + std::chrono::milliseconds(20));
  EXPECT_EQ(outcome.stop, PassStop::TimeLimit);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
  // The budget still holds when it comes first; a deadline already past stops at the first turn.
  EXPECT_EQ(program.playPass(player, 1000, start + std::chrono::hours(1)).stop, PassStop::Budget);
  outcome = program.playPass(player, kDefaultInstructionBudget, start);
  EXPECT_EQ(outcome.stop, PassStop::TimeLimit);
  // The deadline must be looked at early, within the first 1000 instructions, and not just after a
  // long stretch of work.
  EXPECT_LT(outcome.executed, 1000u);
}

TEST_F(VmFixture, ClockToIntReadsThePlaybackClock) {
  // The reset happens at tick 0, so the clock's time equals ticks from here on.
  clock.resetTime();
  ticks = 1234;
  player.clockToInt(7);
  EXPECT_EQ(i(7), 1234);
  EXPECT_EQ(ints(), 16u);
}

TEST_F(VmFixture, TimeOfDayToIntStoresHourMinuteSecond) {
  player.setTimeOfDaySource([] { return GlPlayer::TimeOfDay{14, 5, 9}; });
  player.timeOfDayToInt(4);
  EXPECT_EQ(i(4), 14);
  EXPECT_EQ(i(5), 5);
  EXPECT_EQ(i(6), 9);

  const GlPlayer::TimeOfDay now = GlPlayer::localTimeOfDay();
  EXPECT_GE(now.hour, 0);
  EXPECT_LE(now.hour, 23);
  // 60 is allowed because a leap second can be reported that way.
  EXPECT_LE(now.second, 60);
}

TEST_F(VmFixture, SetTimerReachesTheInstalledHandler) {
  struct Record {
    int interval = -1, calls = 0;
  } record;
  void* oldContext = nullptr;
  // The handler is shared by the whole process. It is saved here and put back before record, to
  // which the context points, goes out of scope.
  kavelo::RepaintTimerHandler old = kavelo::repaintTimerHandler(&oldContext);
  kavelo::setRepaintTimerHandler(
      [](int interval, void* context) {
        auto* r = static_cast<Record*>(context);
        r->interval = interval;
        ++r->calls;
      },
      &record);
  player.setTimer(20);
  player.setTimer(35);
  kavelo::setRepaintTimerHandler(old, oldContext);
  EXPECT_EQ(record.interval, 35);
  EXPECT_EQ(record.calls, 2);
  player.setTimer(50);  // the old handler again (none in this test)
  EXPECT_EQ(record.calls, 2);
}

// The playback clock's state table, with ticks set by the test.
struct ClockStates : ::testing::Test {
  // Starting away from 0 makes sure that time is measured from the reset and not from the raw
  // ticks.
  std::int64_t ticks = 1000;
  PlaybackClock clock{[this] { return ticks; }};
};

TEST_F(ClockStates, RunsForwardFromZeroAfterReset) {
  ticks = 5000;
  clock.resetTime();
  EXPECT_EQ(clock.readTime(), 0);
  ticks += 250;
  EXPECT_EQ(clock.readTime(), 250);
  ticks += 50;
  EXPECT_EQ(clock.readTime(), 300);
  clock.runForward();  // running forward already: changes nothing
  ticks += 10;
  EXPECT_EQ(clock.readTime(), 310);
}

TEST_F(ClockStates, PauseFreezesAndResumingSkipsThePausedInterval) {
  clock.resetTime();
  ticks += 100;
  EXPECT_EQ(clock.readTime(), 100);
  ticks += 40;
  clock.pause();
  ticks += 3000;
  EXPECT_EQ(clock.readTime(), 100);  // not updated since the last read, and paused
  ticks += 3000;
  EXPECT_EQ(clock.readTime(), 100);
  // A second pause must leave the clock paused, not toggle it.
  clock.pause();
  EXPECT_TRUE(clock.paused());
  clock.runForward();
  ticks += 25;
  EXPECT_EQ(clock.readTime(), 125);  // the 40 ticks before the pause were never read
}

TEST_F(ClockStates, BackwardCountsDownAndStopsAtZero) {
  clock.resetTime();
  ticks += 500;
  EXPECT_EQ(clock.readTime(), 500);
  clock.runBackward();
  ticks += 800;
  // 500 - 800 is held at 0 and the excess is forgotten. Running forward again therefore starts
  // from 0 and reads 70.
  EXPECT_EQ(clock.readTime(), 0);
  ticks += 100;
  EXPECT_EQ(clock.readTime(), 0);
  clock.runForward();
  ticks += 70;
  EXPECT_EQ(clock.readTime(), 70);
}

TEST_F(ClockStates, DirectionAppliesToTheWholeIntervalSinceTheLastRead) {
  clock.resetTime();
  ticks += 1000;
  EXPECT_EQ(clock.readTime(), 1000);
  ticks += 300;
  clock.runBackward();  // before the read: all 300 ticks count backwards
  ticks += 100;
  // 1000 - 300 - 100 = 600. With a read before the turn, the 300 ticks would have counted forward
  // and the result would be 1200.
  EXPECT_EQ(clock.readTime(), 600);
  clock.pause();
  clock.runBackward();  // paused -> running backward, paused time skipped
  EXPECT_TRUE(clock.backward());
  EXPECT_FALSE(clock.paused());
  ticks += 5;
  EXPECT_EQ(clock.readTime(), 595);
}

TEST_F(ClockStates, PausedDirectionIsKeptAndResetKeepsFlags) {
  clock.runBackward();
  clock.pause();
  EXPECT_TRUE(clock.backward());
  // The reset sets the time to 0 but leaves the direction and the pause as they are.
  clock.resetTime();
  EXPECT_TRUE(clock.paused());
  EXPECT_TRUE(clock.backward());
  EXPECT_EQ(clock.readTime(), 0);
}

TEST_F(ClockStates, HoldsAtTheTopOfThe32BitRange) {
  clock.resetTime();
  // 2^40 does not fit in 32 bits, and its low 32 bits are 0: a plain cast would read 0 instead of
  // the top of the range.
  ticks += std::int64_t(1) << 40;
  EXPECT_EQ(clock.readTime(), kIntMax);
}

TEST(DefaultClock, CountsRealMilliseconds) {
  const std::int64_t a = PlaybackClock::monotonicMilliseconds();
  PlaybackClock clock;
  clock.resetTime();
  const std::int32_t t = clock.readTime();
  const std::int64_t b = PlaybackClock::monotonicMilliseconds();
  EXPECT_GE(t, 0);
  // The clock's whole life lies between the two outer readings, so its time cannot exceed their
  // difference.
  EXPECT_LE(t, b - a);
}

}  // namespace
