// The instructions of a program in program order, indexed once so that any line of its listing
// can be formatted when it is shown, and never before: the viewer's program inspector lists
// programs of millions of instructions this way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/graphic_interface.h"

namespace kavelo {

class ProgramIndex {
 public:
  static constexpr std::size_t npos = std::size_t(-1);

  struct Texture {
    std::size_t instruction;  // the buildMipmaps or buildMipmapsBtpc instruction
    bool btpc;
    std::int32_t width, height;       // raw: as given; btpc: 0 until decoded
    std::vector<std::uint8_t> bytes;  // raw: width × height × 3 BGR pixels; btpc: the stream;
                                      // empty when too large to keep beside the program
  };

  ProgramIndex() = default;
  // One writing pass over program: every instruction once, in program order, up to where the
  // pass stops (indexingOutcome() says where a bad instruction stopped it).
  explicit ProgramIndex(GraphicInterface& program);

  std::size_t size() const { return wordsAt_.size(); }
  nat opcode(std::size_t k) const;
  // The text of instruction k in the listing (what kavelo-cli dump prints on its line); long
  // payloads end in "..." after maxLength characters.
  std::string line(std::size_t k, std::size_t maxLength = 4096) const;
  // Where instruction k starts, in words from the program's first instruction in file form.
  std::uint64_t wordOffset(std::size_t k) const { return fileOffset_[k]; }
  // The instruction that holds the word at this offset; npos past the last one.
  std::size_t instructionAtWord(std::uint64_t offset) const;
  // The instruction of program that starts at position; npos when the program does not place
  // it in one run of words from its start (a recorder's later blocks) or it lies outside.
  std::size_t instructionAt(GraphicInterface& program, Position position) const;
  // The first instruction from `from` on, wrapping round, whose line contains text (case
  // ignored); npos when none does.
  std::size_t find(std::string_view text, std::size_t from) const;

  const PassOutcome& indexingOutcome() const { return outcome_; }
  // Instructions of each opcode (kOpcodeLimit entries).
  const std::vector<std::uint64_t>& counts() const { return counts_; }
  const std::vector<Texture>& textures() const { return textures_; }

 private:
  friend class ProgramIndexer;
  static constexpr std::uint32_t kPayloadBit = 0x80000000u;
  std::vector<nat> words_;              // per instruction: opcode and operand words; a payload: opcode and line
  std::vector<std::uint32_t> wordsAt_;  // per instruction: its start in words_ (kPayloadBit: a payload)
  std::vector<std::uint64_t> fileOffset_;
  std::vector<std::string> payloadLines_;  // the listing lines of payload instructions
  std::vector<std::uint64_t> counts_;
  std::vector<Texture> textures_;
  std::uint64_t totalWords_ = 0;
  PassOutcome outcome_;
};

}  // namespace kavelo
