// A writing target that turns every operation into its instruction words and hands them on.
// The file writer, the recorder and the text listing are built on it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/graphic_interface.h"

namespace kavelo {

// A payload operation: its complete-form opcode, its in-memory opcode, the leading operand
// words and the payload bytes (byte payloads and word arrays alike).
struct PayloadInstruction {
  nat opcode;
  nat memoryOpcode;
  nat leading[2];
  nat leadingCount;
  const void* bytes;
  std::size_t byteCount;
};

class InstructionEncoder : public GraphicInterface {
 public:
#define X(name, opcode, form, result, ...) KV_RESULT_##result name(KV_LIST(KV_PARAM, __VA_ARGS__)) override;
  KAVELO_OPERATIONS(X)
#undef X

 protected:
  // One instruction without payload: the opcode word and its operand words (1 to 6 words).
  virtual void instruction(const nat* words, nat count) = 0;
  virtual void payloadInstruction(const PayloadInstruction& payload) = 0;
};

// Bytes of a texture of width × height blue-green-red pixels; 0 for a negative size.
std::size_t pixelBytes(std::int32_t width, std::int32_t height);

}  // namespace kavelo
