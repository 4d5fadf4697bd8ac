// The text listing of a program: one instruction per line, the operation's name and its operands.
// ListingWriter turns a pass into text; parseListing turns text back into operation calls.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "core/instruction_encoder.h"

namespace kavelo {

// Writes one line per instruction to out, buffering; a writing target, so a pass visits every
// instruction once in program order.
class ListingWriter final : public InstructionEncoder {
 public:
  explicit ListingWriter(std::FILE* out) : out_(out) {}
  ~ListingWriter() override { flush(); }
  void flush();
  // Everything written so far when constructed without a file.
  const std::string& text() const { return buffer_; }

 protected:
  void instruction(const nat* words, nat count) override;
  void payloadInstruction(const PayloadInstruction& payload) override;

 private:
  void endLine();
  std::FILE* out_;
  std::string buffer_;
};

// The listing form of operand values.
void appendInt(std::string& out, std::int32_t value);
void appendFloat(std::string& out, float value);

struct ListingError {
  long line = 0;  // 1-based; 0 when there is no error
  std::string message;
};

// Parses a whole listing and calls the operation of every line on target, in order. On the first
// malformed line, stops and returns false with the line number and the reason; target may then
// have received the lines before it.
bool parseListing(std::string_view text, GraphicInterface& target, ListingError& error);

}  // namespace kavelo
