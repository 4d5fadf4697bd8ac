// What the operation table says about each operation, as data: names, opcodes, operand kinds,
// and the instruction lengths of every opcode.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/graphic_interface.h"
#include "core/limits.h"

namespace kavelo {

enum class OperandKind : std::uint8_t { i, f, I, F, C, B, S, P, M, b, mask, pixels, stream, ints, floats, pos };
enum class OperationForm : std::uint8_t { plain, flow, payload };
// What a flow operation does to the pass (none for the other forms).
enum class FlowKind : std::uint8_t { none, branch, otherwise, branchEnd, loop, loopTest, resume, yield };
enum class ResultKind : std::uint8_t { V, T, L };

struct OperationInfo {
  const char* name;
  nat opcode;
  OperationForm form;
  FlowKind flow;
  nat memoryOpcode;  // of a payload operation: its in-memory form; 0 for the others
  ResultKind result;
  std::uint8_t operandCount;
  OperandKind kinds[5];
  const char* operandNames[5];
};

inline constexpr int kOperationCount = 197;
inline constexpr nat kOpcodeLimit = 207;  // opcodes run from 0 to 206

#define KV_FORM_plain OperationForm::plain, FlowKind::none, 0
#define KV_FORM_flow(kind) OperationForm::flow, FlowKind::kind, 0
#define KV_FORM_payload(memory) OperationForm::payload, FlowKind::none, memory
#define KV_KIND_ENUM(kind, name) OperandKind::kind
#define KV_OPERAND_NAME(kind, name) #name
#define X(name, opcode, form, result, ...) \
  {#name,                                  \
   opcode,                                 \
   KV_FORM_##form,                         \
   ResultKind::result,                     \
   KV_NARGS(__VA_ARGS__),                  \
   {KV_LIST(KV_KIND_ENUM, __VA_ARGS__)},   \
   {KV_LIST(KV_OPERAND_NAME, __VA_ARGS__)}},
inline constexpr OperationInfo kOperations[kOperationCount] = {KAVELO_OPERATIONS(X)};
#undef X
#undef KV_KIND_ENUM
#undef KV_OPERAND_NAME
#undef KV_FORM_plain
#undef KV_FORM_flow
#undef KV_FORM_payload

// Index into kOperations of the operation whose complete form has this opcode, or -1.
constexpr int operationIndexOf(nat opcode) {
  for (int k = 0; k < kOperationCount; ++k)
    if (kOperations[k].opcode == opcode) return k;
  return -1;
}

// The opcode of every operation by name: kOp_clearColor, kOp_doLoop, ...
#define X(name, opcode, ...) inline constexpr nat kOp_##name = opcode;
KAVELO_OPERATIONS(X)
#undef X
// The in-memory forms, which only a recorder makes: the payload operations' references and the
// block jump.
inline constexpr nat kOp_polygonStippleRef = kOperations[operationIndexOf(kOp_polygonStipple)].memoryOpcode;
inline constexpr nat kOp_buildMipmapsRef = kOperations[operationIndexOf(kOp_buildMipmaps)].memoryOpcode;
inline constexpr nat kOp_buildMipmapsBtpcRef = kOperations[operationIndexOf(kOp_buildMipmapsBtpc)].memoryOpcode;
inline constexpr nat kOp_loadIntArrayRef = kOperations[operationIndexOf(kOp_loadIntArray)].memoryOpcode;
inline constexpr nat kOp_loadFloatArrayRef = kOperations[operationIndexOf(kOp_loadFloatArray)].memoryOpcode;
inline constexpr nat kOp_blockJump = KAVELO_BLOCK_JUMP_OPCODE;

inline constexpr bool isWordKind(OperandKind k) { return k <= OperandKind::b; }

// Operand words of an operation (for payload operations: the words before the payload).
constexpr nat wordOperandCount(const OperationInfo& op) {
  nat words = 0;
  for (int j = 0; j < op.operandCount; ++j)
    if (isWordKind(op.kinds[j])) ++words;
  return words;
}

// The shape of a payload operation's payload (its last operand); pos for the other forms.
constexpr OperandKind payloadShape(const OperationInfo& op) {
  return op.form == OperationForm::payload ? op.kinds[op.operandCount - 1] : OperandKind::pos;
}

// The size rule of every payload shape, from the operand words before the payload. bytes is
// the payload's size (word arrays: 4 bytes a word), also when the check fails for a texture
// above kMaxTextureBytes; it is 0 for a negative size or count.
enum class PayloadCheck : std::uint8_t { ok, negative, tooLarge };
struct PayloadSize {
  PayloadCheck check;
  std::uint64_t bytes;
};
constexpr PayloadSize payloadSize(OperandKind shape, const nat* leading) {
  switch (shape) {
    case OperandKind::mask: return {PayloadCheck::ok, 128};
    case OperandKind::pixels: {
      const std::int32_t width = std::int32_t(leading[0]), height = std::int32_t(leading[1]);
      if (width < 0 || height < 0) return {PayloadCheck::negative, 0};
      const std::uint64_t bytes = std::uint64_t(width) * std::uint64_t(height) * 3;
      return {bytes > kMaxTextureBytes ? PayloadCheck::tooLarge : PayloadCheck::ok, bytes};
    }
    case OperandKind::stream: {
      const std::int32_t size = std::int32_t(leading[0]);
      if (size < 0) return {PayloadCheck::negative, 0};
      return {PayloadCheck::ok, std::uint64_t(size)};
    }
    case OperandKind::ints:
    case OperandKind::floats: {
      const std::int32_t count = std::int32_t(leading[1]);
      if (count < 0) return {PayloadCheck::negative, 0};
      return {PayloadCheck::ok, std::uint64_t(count) * 4};
    }
    default: return {PayloadCheck::negative, 0};
  }
}
// Words a payload of this many bytes takes inline.
constexpr std::uint64_t payloadWords(std::uint64_t bytes) { return (bytes + 3) / 4; }

// What each opcode is, by table lookup: the flow kind, and for in-memory forms the index of
// their payload operation (-1 for every other opcode).
namespace operation_tables {
struct ByOpcode {
  FlowKind flow[kOpcodeLimit] = {};
  std::int16_t memoryForm[kOpcodeLimit] = {};
};
constexpr ByOpcode build() {
  ByOpcode t;
  for (auto& m : t.memoryForm) m = -1;
  for (int k = 0; k < kOperationCount; ++k) {
    t.flow[kOperations[k].opcode] = kOperations[k].flow;
    if (kOperations[k].form == OperationForm::payload) t.memoryForm[kOperations[k].memoryOpcode] = std::int16_t(k);
  }
  return t;
}
inline constexpr ByOpcode kByOpcode = build();
}  // namespace operation_tables

constexpr FlowKind flowKindOf(nat opcode) {
  return opcode < kOpcodeLimit ? operation_tables::kByOpcode.flow[opcode] : FlowKind::none;
}
// Index into kOperations of the payload operation whose in-memory form has this opcode, or -1.
constexpr int memoryFormIndexOf(nat opcode) {
  return opcode < kOpcodeLimit ? operation_tables::kByOpcode.memoryForm[opcode] : -1;
}

// The operation with this name, or null.
const OperationInfo* findOperation(std::string_view name);

// Instruction length in words (opcode included) of opcodes whose length does not depend on
// their operands; 0 for the payload forms with a variable length, the block jump and unassigned
// opcodes.
constexpr nat fixedLength(nat opcode) {
  const int memory = memoryFormIndexOf(opcode);
  if (memory >= 0) return 2 + wordOperandCount(kOperations[memory]);  // the reference in place of the payload
  const int k = operationIndexOf(opcode);
  if (k < 0) return 0;
  const OperationInfo& op = kOperations[k];
  const nat words = 1 + wordOperandCount(op);
  if (op.form != OperationForm::payload) return words;
  if (payloadShape(op) == OperandKind::mask)
    return nat(words + payloadWords(payloadSize(OperandKind::mask, nullptr).bytes));
  return 0;
}

// True for the opcodes that have an operation or are in-memory forms.
constexpr bool isAssigned(nat opcode) {
  return opcode < kOpcodeLimit &&
         (operationIndexOf(opcode) >= 0 || memoryFormIndexOf(opcode) >= 0 || opcode == kOp_blockJump);
}

// Length of the instruction at words[0..available) in words; 0 when it cannot be stepped over
// in place (unassigned, block jump, in-memory reference form of a file, negative or overflowing
// size, or running past available).
nat instructionLength(const nat* words, std::size_t available);

}  // namespace kavelo
