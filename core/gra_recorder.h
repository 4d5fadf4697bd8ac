// A program built in memory: a writing target that records every operation called on it, and a
// program that play can run.
//
// Words live in fixed blocks of 500 chained by block jumps, and payloads in copies of their own,
// so recorded words never move and every position handed out stays valid while recording goes on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/instruction_encoder.h"
#include "core/operation_info.h"

namespace kavelo {
class WorkPool;
}

class GraRecorder final : public kavelo::InstructionEncoder {
 public:
  static constexpr nat kBlockWords = 500;
  static constexpr nat kInstructionWords = 498;  // words 0 to 497 hold instructions
  static constexpr nat kLinkWord = 499;

  GraRecorder();  // throws std::bad_alloc when the first block cannot be allocated
  ~GraRecorder() override;

  Position programStart() override { return blocks_.front(); }
  Position programEnd() override { return write_; }
  // The words of its blocks (payloads, kept apart, not counted).
  std::uint64_t programBytes() override { return std::uint64_t(blocks_.size()) * kBlockWords * sizeof(nat); }

  // A run of instructions of one length, laid out as that many instruction calls lay them out,
  // for the caller to fill in any order and on any threads: at(k) is where the words of the
  // run's instruction k go, and writeJumps(first, last) writes the block jumps that follow
  // instructions first … last − 1 (every jump of the run once the calls cover the run).
  class Run {
   public:
    nat* at(std::uint64_t k) const {
      if (k < headCount_) return head_ + k * words_;
      k -= headCount_;
      return blocks_[std::size_t(k / perBlock_)] + (k % perBlock_) * words_;
    }
    void writeJumps(std::uint64_t first, std::uint64_t last) const;
    std::uint64_t count() const { return count_; }

   private:
    friend class GraRecorder;
    nat* head_ = nullptr;           // where the first instruction goes, in the block recording was in
    nat* const* blocks_ = nullptr;  // the new blocks, in chain order
    std::size_t newBlocks_ = 0;
    nat firstReference_ = 0;  // the block reference of the first new block
    std::uint64_t count_ = 0, headCount_ = 0, perBlock_ = 1;
    nat words_ = 1;
  };

  // Reserves count instructions of words words each (1 to 6) after what is recorded; recording
  // goes on after them. The blocks are new, untouched memory, so the threads that fill them
  // also take their page faults. Throws std::bad_alloc.
  Run reserveRun(std::uint64_t count, nat words);

  // Blocks for instructions whose block spills the caller laid out beforehand (as instruction
  // calls lay them out, from wordsInCurrentBlock()): words[0] more words in the block recording
  // is in, then words[1] … words[n − 1] in as many new blocks; recording goes on after the
  // last. The caller writes the words (at(k) is where block k's go) and, with writeJump(k) for
  // 0 < k < n − 1, the jump that ends block k, in any order and on any threads; the jump out of
  // the block recording was in is written here. The new blocks are cut from the pages given
  // with takePages, then from untouched memory in small pages, whose faults the threads that
  // fill them take side by side. Valid until recording goes on. Throws std::bad_alloc.
  class Chain {
   public:
    nat* at(std::size_t k) const { return k == 0 ? head_ : blocks_[k]; }
    std::size_t count() const { return count_; }
    void writeJump(std::size_t k) const {
      nat* jump = blocks_[k] + words_[k];
      const nat next = headReference_ + nat(k) + 1;
      jump[0] = kavelo::kOp_blockJump;
      jump[1] = next;
      // The words between the jump and the link word stay unused (memory given with
      // takePages holds anything).
      for (nat* unused = jump + 2; unused < blocks_[k] + kLinkWord; ++unused) *unused = 0;
      blocks_[k][kLinkWord] = next;
    }

   private:
    friend class GraRecorder;
    nat* head_ = nullptr;           // where block 0's words go, after what it held
    nat* const* blocks_ = nullptr;  // block k of the chain at blocks_[k] (k ≥ 1)
    const nat* words_ = nullptr;    // and its words at words_[k]
    std::size_t count_ = 0;
    nat headReference_ = 0;  // the reference of block 0
  };
  Chain reserveChain(const std::vector<nat>& words);

  // The words of instructions recorded in the block recording is in.
  nat wordsInCurrentBlock() const { return nat(write_ - current_); }

  // Memory mapped ahead of recording, for other threads to fault in (populate) while recording
  // goes on, so that the thread recording finds its pages in place instead of faulting them.
  struct Span {
    void* memory = nullptr;
    std::size_t bytes = 0;
  };
  // Maps what is missing for the next `words` words of recording (instructions and block jumps
  // alike) beside what is mapped already and untouched; recording takes its blocks from there.
  // Empty when nothing is missing. Throws std::bad_alloc.
  Span provision(std::uint64_t words);
  // Faults in [memory, memory + bytes) of a span without changing a word: safe on any thread
  // while recording writes there.
  static void populate(void* memory, std::size_t bytes);
  // Gives the pages of the spans back to the system on the pool's threads at once, a few
  // megabytes a task (their words are lost; the mappings stay, empty, for little unmapping):
  // small pages go back one by one, about 20 ms for 100 MB on one thread.
  static void giveBack(kavelo::WorkPool& pool, const std::vector<Span>& spans);

  // Whole pages the caller gives up, spans of its own private anonymous memory mapped for
  // reading and writing, which the next reserveChain cuts its blocks from before it maps more:
  // pages already in place, where fresh ones would have to be faulted in. The recorder owns
  // them from here on (and unmaps them); what reserveChain leaves of them goes back to the
  // system. Their words may hold anything. Throws std::bad_alloc, taking none.
  void takePages(const std::vector<Span>& spans);

  // Room for one instruction of n words (1 to 6), laid out as instruction() lays it out, for a
  // caller that writes the words itself instead of calling through the interface. Not for flow
  // instructions, whose nesting a pass judges. Throws std::bad_alloc.
  nat* instructionAt(nat n) {
    if (nat(write_ - current_) + n <= kInstructionWords) {
      nat* at = write_;
      write_ += n;
      return at;
    }
    return reserveWords(n);
  }

  std::size_t blockCount() const { return blocks_.size(); }
  // The words of block k's instructions, its block jump not counted.
  nat instructionWordsIn(std::size_t k) const {
    return k < blockWords_.size() ? blockWords_[k] : nat(write_ - current_);
  }
  const nat* block(std::size_t k) const { return blocks_[k]; }
  nat payloadCount() const { return payloadCount_; }
  // Whether a pass of play hands a writing target exactly the words the blocks hold, block
  // jumps left out: no payloads (kept apart in memory), and no branches or loops (a pass judges
  // their nesting) — a label only marks a place.
  bool holdsItsFileWords() const { return payloadCount_ == 0 && !steersPass_; }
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

  std::vector<nat*> blocks_;     // the chain in order; a block reference is an index here
  std::vector<nat> blockWords_;  // instruction words of every block before the current one
  struct Slab {
    void* memory;
    std::size_t bytes;
    bool smallPages;
  };
  static constexpr std::size_t kMaxSlabBlocks = 4096;  // 8 MB
  void* newSlab(std::size_t bytes, bool smallPages = false);
  nat* newBlock();
  std::vector<Slab> slabs_;  // the memory every block is cut from
  nat* slabNext_ = nullptr;  // the next block of the slab blocks are cut from one by one
  std::size_t slabBlocksLeft_ = 0, nextSlabBlocks_ = 16;
  struct Ahead {
    nat* first;
    std::size_t blocks;
  };
  std::vector<Ahead> ahead_;  // slabs provisioned and not yet cut from, in order
  std::vector<Slab> taken_;   // pages given with takePages, for the next reserveChain
  std::size_t aheadNext_ = 0, aheadBlocks_ = 0;
  nat* current_ = nullptr;
  nat* write_ = nullptr;
  bool steersPass_ = false;  // a branch or loop instruction was recorded
  nat payloadCount_ = 0;
  nat payloadCapacity_ = 0;
  void** payloads_ = nullptr;  // a payload reference is an index here
};
