// What the operation table says about each operation, as data: names, opcodes, operand kinds,
// and the instruction lengths of every opcode.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/graphic_interface.h"

namespace kavelo {

enum class OperandKind : std::uint8_t { i, f, I, F, C, B, S, P, M, b, mask, pixels, stream, ints, floats, pos };
enum class OperationForm : std::uint8_t { plain, flow, payload };
enum class ResultKind : std::uint8_t { V, T, L };

struct OperationInfo {
  const char* name;
  nat opcode;
  OperationForm form;
  ResultKind result;
  std::uint8_t operandCount;
  OperandKind kinds[5];
  const char* operandNames[5];
};

inline constexpr int kOperationCount = 197;
inline constexpr nat kOpcodeLimit = 207;  // opcodes run from 0 to 206

// The in-memory forms, which only a recorder makes.
inline constexpr nat kOpPolygonStippleRef = 70;
inline constexpr nat kOpBuildMipmapsRef = 115;
inline constexpr nat kOpBlockJump = 188;
inline constexpr nat kOpLoadIntArrayRef = 191;
inline constexpr nat kOpLoadFloatArrayRef = 192;
inline constexpr nat kOpBuildMipmapsBtpcRef = 198;

#define KV_KIND_ENUM(kind, name) OperandKind::kind
#define KV_OPERAND_NAME(kind, name) #name
#define X(name, opcode, form, result, ...)                                                   \
  {#name, opcode, OperationForm::form, ResultKind::result, KV_NARGS(__VA_ARGS__),          \
   {KV_LIST(KV_KIND_ENUM, __VA_ARGS__)}, {KV_LIST(KV_OPERAND_NAME, __VA_ARGS__)}},
inline constexpr OperationInfo kOperations[kOperationCount] = {KAVELO_OPERATIONS(X)};
#undef X
#undef KV_KIND_ENUM
#undef KV_OPERAND_NAME

inline constexpr bool isWordKind(OperandKind k) { return k <= OperandKind::b; }

// Index into kOperations of the operation whose complete form has this opcode, or -1.
constexpr int operationIndexOf(nat opcode) {
  for (int k = 0; k < kOperationCount; ++k)
    if (kOperations[k].opcode == opcode) return k;
  return -1;
}

// The operation with this name, or null.
const OperationInfo* findOperation(std::string_view name);

// Instruction length in words (opcode included) of opcodes whose length does not depend on
// their operands; 0 for the payload forms with a variable length, the block jump and unassigned
// opcodes.
constexpr nat fixedLength(nat opcode) {
  switch (opcode) {
    case kOpPolygonStippleRef: return 2;
    case kOpBuildMipmapsRef: return 4;
    case kOpLoadIntArrayRef: return 4;
    case kOpLoadFloatArrayRef: return 4;
    case kOpBuildMipmapsBtpcRef: return 3;
    case 69: return 33;  // polygonStipple: 128 mask bytes inline
    default: break;
  }
  int k = operationIndexOf(opcode);
  if (k < 0 || kOperations[k].form == OperationForm::payload) return 0;
  nat words = 1;
  for (int j = 0; j < kOperations[k].operandCount; ++j)
    if (isWordKind(kOperations[k].kinds[j])) ++words;
  return words;
}

// True for the opcodes that have an operation or are in-memory forms.
constexpr bool isAssigned(nat opcode) {
  return opcode < kOpcodeLimit &&
         (operationIndexOf(opcode) >= 0 || opcode == kOpPolygonStippleRef ||
          opcode == kOpBuildMipmapsRef || opcode == kOpBlockJump || opcode == kOpLoadIntArrayRef ||
          opcode == kOpLoadFloatArrayRef || opcode == kOpBuildMipmapsBtpcRef);
}

// Length of the instruction at words[0..available) in words; 0 when it cannot be stepped over
// in place (unassigned, block jump, in-memory reference form of a file, negative or overflowing
// size, or running past available).
nat instructionLength(const nat* words, std::size_t available);

}  // namespace kavelo
