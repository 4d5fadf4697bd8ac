// Counts the instructions of a pass by opcode: a writing target, so a pass visits every
// instruction once in program order.
#pragma once

#include <cstdint>

#include "core/instruction_encoder.h"
#include "core/operation_info.h"

namespace kavelo {

class InstructionCounter final : public InstructionEncoder {
 public:
  std::uint64_t counts[kOpcodeLimit] = {};
  std::uint64_t total = 0;

  void clear() {
    for (std::uint64_t& c : counts) c = 0;
    total = 0;
  }
  void add(const InstructionCounter& other) {
    for (nat opcode = 0; opcode < kOpcodeLimit; ++opcode) counts[opcode] += other.counts[opcode];
    total += other.total;
  }

 protected:
  void instruction(const nat* words, nat) override { count(words[0]); }
  void payloadInstruction(const PayloadInstruction& payload) override { count(payload.opcode); }

 private:
  void count(nat opcode) {
    ++counts[opcode];
    ++total;
  }
};

}  // namespace kavelo
