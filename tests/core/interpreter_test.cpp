/*
 * Plays short programs, written out as words, and checks which operations reach the target, in
 * what order and with what operands. A WordsProgram plays into a ScriptedTarget, which records the
 * calls, takes its answers to tests, else branches, loops and yields from queues that the test
 * fills, and holds the resume point from one pass to the next. The outcome tells why a pass
 * stopped and how many instructions it ran. The last test plays a GraRecorder instead, whose
 * program spans two blocks.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "core/gra_recorder.h"
#include "program_fixtures.h"
#include "support/test_support.h"

using namespace kavelo;
using namespace kavelo::test;

namespace {

// The case tables write the three clears as plain 1, 2 and 3. They take no operands, so each is a
// one-word marker of the path taken.
constexpr nat kIfInt = 169, kElse = 173, kEndIf = 174, kDo = 175, kWhileInt = 176, kLabel = 183, kYield = 184,
              kClearColorBuffer = 1, kClearDepthBuffer = 2, kClearStencil = 3;

// Checks the stop reason itself and returns the called names joined by spaces, so that a whole
// path compares as one string.
std::string run(std::vector<nat> words, ScriptedTarget& target, PassStop expected = PassStop::End) {
  WordsProgram program(std::move(words));
  PassOutcome outcome = program.playPass(target);
  EXPECT_EQ(outcome.stop, expected) << passStopText(outcome.stop);
  return target.joined();
}

}  // namespace

TEST(Interpreter, EmptyProgramAndResumeAtEndCallNothing) {
  ScriptedTarget t;
  WordsProgram empty({});
  EXPECT_TRUE(empty.play(t));
  WordsProgram one({kClearColorBuffer});
  // The end is a valid place to resume from, with nothing left to play.
  t.resume = one.programEnd();
  EXPECT_TRUE(one.play(t));
  EXPECT_TRUE(t.calls.empty());
}

TEST(Interpreter, OperandsArriveDecoded) {
  ScriptedTarget t;
  const nat nan = 0x7fc00001, inf = 0x7f800000;
  // clearColor with a NaN and an infinity, quadricTexture with flag words, stencil functions.
  run({0, nan, inf, 0x80000000, 0x3f800000, 123, 256, 123, 255, 123, 0xFFFFFFFF, 37, nat(-5), 7, 44, 1, 2}, t);
  ASSERT_EQ(t.calls.size(), 6u);
  // Compared as words, since a NaN is unequal to itself and, as floats, negative zero equals zero.
  EXPECT_EQ(t.operands[0], (std::vector<nat>{nan, inf, 0x80000000, 0x3f800000}));  // bits unchanged
  // The results fit a flag read from the low byte alone: 256 is 0x100, with a zero there, while
  // 255 is 0xFF.
  EXPECT_EQ(t.operands[1], std::vector<nat>{0});                                   // 256 is false
  EXPECT_EQ(t.operands[2], std::vector<nat>{1});                                   // 255 is true
  EXPECT_EQ(t.operands[3], std::vector<nat>{1});                                   // all bits set is true
  EXPECT_EQ(t.calls[4], "stencilFuncNever");
  EXPECT_EQ(t.operands[4], (std::vector<nat>{nat(-5), 7}));
  EXPECT_EQ(t.calls[5], "stencilFuncAlways");
}

// A false ifInt goes on after the matching else or endIf, which is not itself called; a false
// elseBranch goes on after the endIf. Turning back resumes after the doLoop, so that is called
// once however many turns follow.
TEST(Interpreter, ConditionalBlocksAndLoops) {
  struct Case {
    const char* what;
    std::vector<nat> words;
    // Answers are used in order. With its queue empty, a test or an else is answered true, so the
    // "writing" case plays both branches, as a copy of the program needs.
    std::deque<bool> tests, elses, loops;
    const char* calls;
  };
  const std::vector<Case> cases = {
      {"if true, no else", {kIfInt, 0, 0, 0, 1, kEndIf}, {true}, {}, {}, "ifInt clearColorBuffer endIf"},
      {"if false, no else", {kIfInt, 0, 0, 0, 1, kEndIf, 2}, {false}, {}, {}, "ifInt clearDepthBuffer"},
      {"if false with else", {kIfInt, 0, 0, 0, 1, kElse, 2, kEndIf}, {false}, {}, {}, "ifInt clearDepthBuffer endIf"},
      {"if true with else, executing",
       {kIfInt, 0, 0, 0, 1, kElse, 2, kEndIf, 3},
       {true},
       {false},
       {},
       "ifInt clearColorBuffer elseBranch clearStencilBuffer"},
      {"if true with else, writing",
       {kIfInt, 0, 0, 0, 1, kElse, 2, kEndIf},
       {},
       {},
       {},
       "ifInt clearColorBuffer elseBranch clearDepthBuffer endIf"},
      {"nested false skips the inner block",
       {kIfInt, 0, 0, 0, kIfInt, 0, 0, 0, 1, kElse, 2, kEndIf, kElse, 3, kEndIf},
       {false},
       {},
       {},
       "ifInt clearStencilBuffer endIf"},
      {"a label inside a skipped part is not called",
       {kIfInt, 0, 0, 0, kLabel, kDo, kEndIf, 1},
       {false},
       {},
       {},
       "ifInt clearColorBuffer"},
      {"loop true twice, then false",
       {kDo, 1, kWhileInt, 0, 2, 3, 2},
       {},
       {},
       {true, true, false},
       "doLoop clearColorBuffer whileInt clearColorBuffer whileInt clearColorBuffer whileInt clearDepthBuffer"},
      {"nested loops",
       {kDo, kDo, 1, kWhileInt, 0, 0, 0, kWhileInt, 0, 0, 0},
       {},
       {},
       {true, false, false},
       "doLoop doLoop clearColorBuffer whileInt clearColorBuffer whileInt whileInt"},
  };
  for (const auto& c : cases) {
    ScriptedTarget t;
    t.tests = c.tests;
    t.elses = c.elses;
    t.loops = c.loops;
    EXPECT_EQ(run(c.words, t), c.calls) << c.what;
  }
}

TEST(Interpreter, YieldEndsThePassAndTheNextStartsAfterIt) {
  WordsProgram program({1, kYield, 2, kLabel, 3});
  ScriptedTarget t;
  t.yields = {true};
  EXPECT_EQ(program.playPass(t).stop, PassStop::Yield);
  EXPECT_EQ(t.joined(), "clearColorBuffer yieldAt");
  // The yield is word 1, so the next pass begins with word 2. Clearing the calls below leaves this
  // resume point in place.
  EXPECT_EQ(t.resume, program.at(2));
  t.calls.clear();
  EXPECT_EQ(program.playPass(t).stop, PassStop::End);
  EXPECT_EQ(t.joined(), "clearDepthBuffer label clearStencilBuffer");
  EXPECT_EQ(t.resume, program.at(4));  // the label moved the resume point
}

TEST(Interpreter, BadProgramsStopCleanly) {
  struct Case {
    const char* what;
    std::vector<nat> words;
    PassStop stop;
    // The offending instruction is not called, so it is not counted. The exception is the while
    // without a do: whileInt must be called to learn that it wants to turn back, which makes 2.
    std::size_t callsBefore;
  };
  // Nine doLoops: eight are played and the ninth is refused.
  std::vector<nat> tenLoops(9, kDo);
  // Sizes are checked before they are used. A texture of 0x40000000 by 0x40000000 has 2^60 pixels,
  // whose low 32 bits are zero, so a 32-bit product would pass for an empty texture.
  const std::vector<Case> cases = {
      {"unassigned opcode 61", {1, 2, 61, 3}, PassStop::UnassignedOpcode, 2},
      {"opcode above 206", {1, 207}, PassStop::UnassignedOpcode, 1},
      {"operands past the end", {1, 0, 0, 0}, PassStop::Truncated, 1},
      {"stipple mask past the end", {69, 0, 0}, PassStop::Truncated, 0},
      {"texture pixels past the end", {114, 2, 2, 0, 0}, PassStop::Truncated, 0},
      {"negative texture width", {114, nat(-1), 1, 0}, PassStop::BadSize, 0},
      {"overflowing texture size", {114, 0x40000000, 0x40000000, 0}, PassStop::BadSize, 0},
      {"negative stream size", {197, nat(-8), 0, 0}, PassStop::BadSize, 0},
      {"array count past the end", {190, 0, 1000}, PassStop::Truncated, 0},
      {"negative array count", {189, 0, nat(-1)}, PassStop::BadSize, 0},
      {"block jump in a file", {1, 188, 0, 2}, PassStop::Reference, 1},
      {"stipple reference in a file", {70, 0}, PassStop::Reference, 0},
      {"texture reference in a file", {115, 1, 1, 0}, PassStop::Reference, 0},
      {"array references in a file", {191, 0, 1, 0}, PassStop::Reference, 0},
      {"btpc reference in a file", {198, 4, 0}, PassStop::Reference, 0},
      {"a ninth nested loop", tenLoops, PassStop::LoopTooDeep, 8},
      {"a while that loops back without a do", {1, kWhileInt, 0, 0, 0}, PassStop::LoopWithoutDo, 2},
      {"an unassigned opcode inside a skipped part", {kIfInt, 0, 0, 0, 61, kEndIf}, PassStop::UnassignedOpcode, 1},
  };
  for (const auto& c : cases) {
    ScriptedTarget t;
    // False sends the ifInt case into its skipped part, where opcode 61 must still be noticed;
    // true makes the lone whileInt turn back.
    t.tests = {false};
    t.loops = {true};
    WordsProgram program(c.words);
    PassOutcome outcome = program.playPass(t);
    EXPECT_EQ(outcome.stop, c.stop) << c.what;
    EXPECT_EQ(t.calls.size(), c.callsBefore) << c.what;
  }
}

TEST(Interpreter, SkipToBranchEndAlwaysEnds) {
  // An unclosed block runs to the end; a truncated instruction gives no position.
  WordsProgram open({1, kElse + 0 * 0, 2});
  EXPECT_EQ(open.skipToBranchEnd(open.at(0)), open.at(2));
  WordsProgram unclosed({kIfInt, 0, 0, 0, 1});
  EXPECT_EQ(unclosed.skipToBranchEnd(unclosed.at(0)), unclosed.programEnd());
  WordsProgram cut({1, 0, 0});
  // Word 1 is opcode 0, clearColor, which takes four operand words, and one is left.
  EXPECT_EQ(cut.skipToBranchEnd(cut.at(1)), nullptr);
}

TEST(Interpreter, AnEndlessLoopStopsAtTheBudget) {
  WordsProgram program({kDo, 1, kWhileInt, 0, 0, 0});
  ScriptedTarget t;
  // Each turn runs two instructions, so a budget of 1000 is spent after about 500 turns, well
  // before these answers run out.
  t.loops = std::deque<bool>(5000, true);
  PassOutcome outcome = program.playPass(t, 1000);
  EXPECT_EQ(outcome.stop, PassStop::Budget);
  // The stop may come a few instructions past the limit, so the count is bounded from both sides.
  EXPECT_GT(outcome.executed, 1000u);
  EXPECT_LT(outcome.executed, 1010u);
}

TEST(Interpreter, BaseOperationsSayTheyAreNotRealized) {
  RecordingMessages messages;
  ScopedMessageService scope(messages);
  GraphicInterface base;
  base.clearColorBuffer();
  EXPECT_FALSE(base.ifInt(0, 0, 0));
  EXPECT_FALSE(base.yieldAt(nullptr));
  ASSERT_EQ(messages.informed.size(), 3u);
  EXPECT_EQ(messages.informed[0], "This GraphicInterface function is not realized!");
  EXPECT_EQ(base.programStart(), nullptr);
  EXPECT_EQ(base.resumePosition(), nullptr);
}

namespace {

// One instruction of a plain operation, with operand words that come back unchanged.
std::vector<nat> plainInstruction(const OperationInfo& op, nat seed) {
  std::vector<nat> words{op.opcode};
  // A flag operand gets 1 because the target sees flags as 0 or 1; a seed such as 17 would not
  // come back unchanged.
  for (int j = 0; j < op.operandCount; ++j) words.push_back(op.kinds[j] == OperandKind::b ? 1 : seed + nat(j));
  return words;
}

}  // namespace

// Every plain operation, alone and between the vertex data that the pass reaches by direct
// branches, repeated so that its last copy ends the program at every distance from the fast
// edge: each copy is called once, in order, with its operands, and the count of executed
// instructions is exact. (The words are sized exactly, so the sanitizers see any read past them.)
TEST(Interpreter, EveryPlainOperationIsCalledOnceWhereverItStands) {
  const OperationInfo& vertex = kOperations[operationIndexOf(kOp_vertex3f)];
  const OperationInfo& normal = kOperations[operationIndexOf(kOp_normal3f)];
  const OperationInfo& texCoord = kOperations[operationIndexOf(kOp_texCoord2f)];
  const OperationInfo& color = kOperations[operationIndexOf(kOp_color3f)];
  for (const OperationInfo& op : kOperations) {
    if (op.form != OperationForm::plain) continue;
    const std::vector<std::vector<const OperationInfo*>> shapes = {
        {&op},
        {&op, &vertex},
        {&normal, &op, &texCoord, &op, &color, &op, &vertex, &op},
    };
    for (const auto& shape : shapes) {
      for (std::size_t copies = 1; copies <= 8; ++copies) {
        std::vector<nat> words;
        std::vector<std::string> names;
        std::vector<std::vector<nat>> operands;
        for (std::size_t k = 0; k < copies; ++k) {
          for (const OperationInfo* o : shape) {
            // The seed grows by 16 with each instruction, the first getting 16, 17, 18 and the
            // next starting at 32, so a repeated call or operands taken from a neighbour show up.
            const std::vector<nat> one = plainInstruction(*o, nat(16 * (names.size() + 1)));
            words.insert(words.end(), one.begin(), one.end());
            names.emplace_back(o->name);
            operands.emplace_back(one.begin() + 1, one.end());
          }
        }
        ScriptedTarget t;
        WordsProgram program(words);
        const PassOutcome outcome = program.playPass(t);
        EXPECT_EQ(outcome.stop, PassStop::End) << op.name << " x" << copies;
        EXPECT_EQ(outcome.executed, names.size()) << op.name << " x" << copies;
        EXPECT_EQ(t.calls, names) << op.name << " x" << copies;
        EXPECT_EQ(t.operands, operands) << op.name << " x" << copies;
      }
    }
  }
}

// Loops in a recorder whose blocks end at every distance from the loop's start (the start may
// even be the block's jump): turning back resumes in the block the loop began in, each time.
TEST(Interpreter, LoopsTurnBackAcrossTheBlocksOfARecorder) {
  // From the doLoop to the last clear there are 26 words, so the programs run from 511 to 526
  // words and the block's end falls at a different point of the loop each time.
  for (int before = 485; before <= 500; ++before) {
    GraRecorder r;
    for (int k = 0; k < before; ++k) r.clearColorBuffer();
    r.doLoop();
    for (int k = 0; k < 20; ++k) r.clearDepthBuffer();
    r.whileInt(0, 0, 0);
    r.clearStencilBuffer();
    // In a single block the loop would cross nothing and the case would prove nothing.
    ASSERT_EQ(r.blockCount(), 2u) << before;
    ScriptedTarget t;
    // Two turns back and then an exit make three runs of the body, the three turns built into
    // expected below.
    t.loops = {true, true, false};
    const PassOutcome outcome = r.playPass(t);
    EXPECT_EQ(outcome.stop, PassStop::End) << before;
    std::vector<std::string> expected(std::size_t(before), "clearColorBuffer");
    expected.emplace_back("doLoop");
    for (int turn = 0; turn < 3; ++turn) {
      expected.insert(expected.end(), 20, "clearDepthBuffer");
      expected.emplace_back("whileInt");
    }
    expected.emplace_back("clearStencilBuffer");
    EXPECT_EQ(t.calls, expected) << before;
    EXPECT_EQ(outcome.executed, expected.size()) << before;
  }
}
