// A program built in memory: a writing target that records every operation called on it, and a
// program that play can run.
//
// Words live in fixed blocks of 500 chained by block jumps, and payloads in copies of their own,
// so recorded words never move and every position handed out stays valid while recording goes on.
#pragma once

#include <cstddef>
#include <vector>

#include "core/instruction_encoder.h"

class GraRecorder final : public kavelo::InstructionEncoder {
 public:
  static constexpr nat kBlockWords = 500;
  static constexpr nat kInstructionWords = 498;  // words 0 to 497 hold instructions
  static constexpr nat kLinkWord = 499;

  GraRecorder();  // throws std::bad_alloc when the first block cannot be allocated
  ~GraRecorder() override;

  Position programStart() override { return blocks_.front(); }
  Position programEnd() override { return write_; }

  std::size_t blockCount() const { return blocks_.size(); }
  const nat* block(std::size_t k) const { return blocks_[k]; }
  nat payloadCount() const { return payloadCount_; }
  nat payloadCapacity() const { return payloadCapacity_; }

 protected:
  void instruction(const nat* words, nat count) override;
  void payloadInstruction(const kavelo::PayloadInstruction& payload) override;
  Position segmentLimit(Position position) override;
  bool resolveBlock(nat reference, Position& begin, Position& limit) override;
  const void* resolvePayload(nat reference) override;

 private:
  // Room for an instruction of n words; spills into a new block when it would not leave words
  // 498 and 499 free.
  nat* reserveWords(nat n);
  nat keepPayload(std::size_t size, const void* bytes);
  Position limitOf(std::size_t block) const;

  std::vector<nat*> blocks_;  // the chain in order; a block reference is an index here
  nat* current_ = nullptr;
  nat* write_ = nullptr;
  nat payloadCount_ = 0;
  nat payloadCapacity_ = 0;
  void** payloads_ = nullptr;  // a payload reference is an index here
};
