// The generated instruction lengths, checked against the length table of the format, written
// out here independently of the operation table.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/operation_info.h"

using namespace kavelo;

namespace {

// One instruction length in words, the opcode included, with the opcodes that have it; both ends
// of a range belong to it.
struct LengthRow {
  nat length;
  std::vector<std::pair<nat, nat>> ranges;
};

// polygonStipple, opcode 69, shows how lengths count: 128 bytes make 32 words, and the opcode
// makes 33. The in-memory forms, such as 70 and 115, are listed too, as their lengths are fixed.
const std::vector<LengthRow> kLengths = {
    {1,
     {{1, 6},
      {8, 18},
      {20, 27},
      {29, 36},
      {46, 59},
      {94, 94},
      {97, 97},
      {99, 101},
      {105, 106},
      {118, 120},
      {173, 175},
      {183, 185},
      {199, 200}}},
    {2, {{7, 7},     {19, 19},   {70, 70},   {75, 75},   {80, 80},   {84, 85},   {90, 93},
         {95, 96},   {98, 98},   {102, 102}, {104, 104}, {108, 108}, {110, 110}, {112, 113},
         {121, 123}, {178, 178}, {180, 182}, {186, 187}, {193, 195}, {202, 204}, {206, 206}}},
    {3,
     {{28, 28},
      {37, 44},
      {67, 68},
      {81, 81},
      {88, 88},
      {116, 117},
      {125, 168},
      {179, 179},
      {196, 196},
      {198, 198},
      {205, 205}}},
    {4,
     {{45, 45},
      {82, 82},
      {86, 86},
      {89, 89},
      {109, 109},
      {111, 111},
      {115, 115},
      {124, 124},
      {169, 172},
      {176, 177},
      {191, 192}}},
    {5, {{0, 0}, {71, 74}, {76, 79}, {83, 83}, {103, 103}, {107, 107}, {201, 201}}},
    {6, {{60, 60}, {62, 62}, {64, 64}, {66, 66}}},
    {33, {{69, 69}}},
};

}  // namespace

// Works in two passes: the first checks every listed opcode and notes it in seen, the second
// demands 0 for all others below 300. An opcode given a length by mistake is therefore caught as
// surely as a wrong length.
TEST(OperationTable, FixedLengthsMatchTheFormat) {
  std::set<nat> seen;
  for (const auto& row : kLengths)
    for (auto [from, to] : row.ranges)
      for (nat op = from; op <= to; ++op) {
        EXPECT_EQ(fixedLength(op), row.length) << "opcode " << op;
        seen.insert(op);
      }
  // Everything else is variable (114, 189, 190, 197), the block jump, or unassigned.
  for (nat op = 0; op < 300; ++op) {
    if (seen.count(op)) continue;
    EXPECT_EQ(fixedLength(op), 0u) << "opcode " << op;
  }
}

// insert().second is false for a value already in the set, which is how duplicates show. Comparing
// addresses makes findOperation return the very row of the table, not just one with the same name.
TEST(OperationTable, OpcodesAndNamesAreUniqueAndUnassignedOnesAreFree) {
  std::set<nat> opcodes;
  std::set<std::string> names;
  for (const auto& op : kOperations) {
    EXPECT_TRUE(opcodes.insert(op.opcode).second) << op.name;
    EXPECT_TRUE(names.insert(op.name).second) << op.name;
    EXPECT_EQ(findOperation(op.name), &op);
  }
  // Opcodes 0 to 206 are 207 in number; without the four unassigned ones and the six listed below
  // that have no row of their own, 197 remain.
  EXPECT_EQ(opcodes.size(), 197u);
  for (nat unassigned : {61u, 63u, 65u, 87u, 207u, 0xFFFFFFFFu}) EXPECT_FALSE(isAssigned(unassigned));
  // Assigned, yet without a row: the block jump 188 and the five in-memory forms. An index of -1
  // must not be used on kOperations.
  for (nat memory : {70u, 115u, 188u, 191u, 192u, 198u}) {
    EXPECT_TRUE(isAssigned(memory));
    EXPECT_EQ(operationIndexOf(memory), -1);
  }
  EXPECT_EQ(findOperation("noSuchOperation"), nullptr);
  // Declaration order: first, the one around the middle, last.
  EXPECT_STREQ(kOperations[0].name, "clearColor");
  EXPECT_STREQ(kOperations[117].name, "buildMipmapsBtpc");
  EXPECT_STREQ(kOperations[196].name, "setTimer");
}

// The length comes from the operands and is bounded by the words available; 0 means that the
// instruction cannot be stepped over. A 2 by 1 texture has 2 * 1 * 3 = 6 bytes, rounded up to two
// words, and with opcode, width and height that makes 5.
TEST(OperationTable, VariableLengthsFollowTheirOperands) {
  struct Case {
    std::vector<nat> words;
    nat length;
  };
  const std::vector<Case> cases = {
      {{114, 1, 1, 0}, 4},        // 3 bytes: one word
      {{114, 2, 1, 0, 0}, 5},     // 6 bytes: two words
      {{114, 2, 2, 0, 0, 0}, 6},  // 12 bytes: three words
      {{197, 0}, 2},              // an empty stream
      {{197, 5, 0, 0}, 4},        // 5 bytes: two words
      {{189, 0, 0}, 3},           // count 0
      {{190, 0, 2, 0, 0}, 5},
      {{114, nat(-1), 1, 0}, 0},              // negative width
      {{197, nat(-4), 0}, 0},                 // negative size
      {{189, 0, nat(-1)}, 0},                 // negative count
      {{114, 0x7FFFFFFF, 0x7FFFFFFF, 0}, 0},  // runs past what is there
      {{70, 0}, 0},                           // a reference outside its program
      {{61}, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(instructionLength(c.words.data(), c.words.size()), c.length) << "opcode " << c.words[0];
  const nat stipple[33] = {69};
  EXPECT_EQ(instructionLength(stipple, 33), 33u);
  // One word short of the full 33, so the fixed length must not be returned either.
  EXPECT_EQ(instructionLength(stipple, 32), 0u);
}

TEST(OperationTable, FlowKindsAndInMemoryFormsMatchTheFormat) {
  struct FlowRow {
    nat opcode;
    FlowKind kind;
  } flows[] = {{169, FlowKind::branch}, {170, FlowKind::branch},    {171, FlowKind::branch},
               {172, FlowKind::branch}, {173, FlowKind::otherwise}, {174, FlowKind::branchEnd},
               {175, FlowKind::loop},   {176, FlowKind::loopTest},  {177, FlowKind::loopTest},
               {183, FlowKind::resume}, {184, FlowKind::yield}};
  // Collects the opcodes checked here, so that the loop below can tell them from the rest.
  std::set<nat> flowOpcodes;
  for (const FlowRow& row : flows) {
    EXPECT_EQ(flowKindOf(row.opcode), row.kind) << "opcode " << row.opcode;
    flowOpcodes.insert(row.opcode);
  }
  for (const auto& op : kOperations) {
    // A listed opcode is compared with its own value, having been checked above; the loop is there
    // for the others, which must have no flow kind.
    const FlowKind expected = flowOpcodes.count(op.opcode) ? op.flow : FlowKind::none;
    EXPECT_EQ(op.flow, expected) << op.name;
  }

  // Complete form, in-memory form, payload shape.
  struct PayloadRow {
    nat opcode, memory;
    OperandKind shape;
  } payloads[] = {{69, 70, OperandKind::mask},
                  {114, 115, OperandKind::pixels},
                  {197, 198, OperandKind::stream},
                  {189, 191, OperandKind::ints},
                  {190, 192, OperandKind::floats}};
  for (const PayloadRow& row : payloads) {
    // Indexing this way needs the opcode of the complete form, since an in-memory opcode gives -1.
    const OperationInfo& op = kOperations[operationIndexOf(row.opcode)];
    EXPECT_EQ(op.form, OperationForm::payload) << op.name;
    EXPECT_EQ(op.memoryOpcode, row.memory) << op.name;
    EXPECT_EQ(payloadShape(op), row.shape) << op.name;
    // Leads back from the in-memory opcode to the row of the complete form, so the two opcodes
    // must name each other.
    EXPECT_EQ(memoryFormIndexOf(row.memory), operationIndexOf(row.opcode)) << op.name;
  }
  EXPECT_EQ(kOp_blockJump, 188u);
  EXPECT_EQ(kOp_doLoop, 175u);
  EXPECT_EQ(kOp_loadFloatArrayRef, 192u);
}

// The size follows from the leading operands alone. Pixels of 5 by 3 take 5 * 3 * 3 = 45 bytes;
// for arrays only the second operand counts, so {0, 3} gives 3 * 4 = 12. A negative size reports 0
// bytes, while one that is too large still reports its full size.
TEST(OperationTable, OneSizeRuleForEveryPayload) {
  struct Case {
    OperandKind shape;
    // The operands ahead of the payload, without the opcode; empty for a mask, whose size is
    // fixed.
    std::vector<nat> leading;
    PayloadCheck check;
    std::uint64_t bytes;
  } cases[] = {
      {OperandKind::mask, {}, PayloadCheck::ok, 128},
      {OperandKind::pixels, {5, 3}, PayloadCheck::ok, 45},
      {OperandKind::pixels, {nat(-1), 3}, PayloadCheck::negative, 0},
      {OperandKind::pixels, {0x8000, 0x8000}, PayloadCheck::tooLarge, 0xC0000000ull},
      {OperandKind::stream, {7}, PayloadCheck::ok, 7},
      {OperandKind::stream, {nat(-7)}, PayloadCheck::negative, 0},
      {OperandKind::ints, {0, 3}, PayloadCheck::ok, 12},
      {OperandKind::floats, {0, nat(-3)}, PayloadCheck::negative, 0},
  };
  for (const Case& c : cases) {
    const PayloadSize size = payloadSize(c.shape, c.leading.data());
    EXPECT_EQ(size.check, c.check) << int(c.shape);
    EXPECT_EQ(size.bytes, c.bytes) << int(c.shape);
  }
  // A texture above the cap cannot be stepped over, however many words follow it.
  const nat huge[] = {114, 0x8000, 0x8000};
  // The call claims 2^40 words where the array has three, so the answer has to come from the
  // opcode, width and height before any further word is read.
  EXPECT_EQ(instructionLength(huge, std::size_t(1) << 40), 0u);
}
