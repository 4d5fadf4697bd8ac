#include "core/gra_recorder.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "core/operation_info.h"
#include "core/work_pool.h"

namespace {

// Flow instructions whose nesting a pass judges: all but the label, which only marks a place.
struct SteeringOpcodes {
  bool steers[kavelo::kOpcodeLimit] = {};
  constexpr SteeringOpcodes() {
    for (const kavelo::OperationInfo& op : kavelo::kOperations)
      steers[op.opcode] = op.form == kavelo::OperationForm::flow && op.opcode != kavelo::kOp_label;
  }
};
constexpr SteeringOpcodes kSteering;

// Fresh zeroed memory of `bytes`, in large pages where the system gives them (a five-hundredth
// of the page faults) unless small pages are asked for.
void* mapFresh(std::size_t bytes, bool smallPages) {
  void* memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
  if (!smallPages && bytes >= (std::size_t(2) << 20)) ::madvise(memory, bytes, MADV_HUGEPAGE);
#endif
  return memory;
}

}  // namespace

void* GraRecorder::newSlab(std::size_t bytes, bool smallPages) {
  slabs_.reserve(slabs_.size() + 1);
  void* memory = mapFresh(bytes, smallPages);
  slabs_.push_back({memory, bytes, smallPages});
  return memory;
}

nat* GraRecorder::newBlock() {
  // Blocks are cut from slabs that double in size, so that a long recording maps a few large
  // pieces of memory instead of allocating every block on its own.
  if (slabBlocksLeft_ == 0 && aheadNext_ < ahead_.size()) {
    const Ahead& a = ahead_[aheadNext_++];
    slabNext_ = a.first;
    slabBlocksLeft_ = a.blocks;
    aheadBlocks_ -= a.blocks;
  }
  if (slabBlocksLeft_ == 0) {
    slabNext_ = static_cast<nat*>(newSlab(nextSlabBlocks_ * kBlockWords * sizeof(nat)));
    slabBlocksLeft_ = nextSlabBlocks_;
    nextSlabBlocks_ = std::min<std::size_t>(nextSlabBlocks_ * 2, kMaxSlabBlocks);
  }
  nat* b = slabNext_;
  slabNext_ += kBlockWords;
  --slabBlocksLeft_;
  b[kLinkWord] = 0;  // 0 links nowhere: block 0 is never anyone's successor
  return b;
}

GraRecorder::Span GraRecorder::provision(std::uint64_t words) {
  // Every block holds 498 words of instructions; the spill of a long instruction can leave a
  // few unused, so one block more covers the run.
  const std::uint64_t blocks = words / kInstructionWords + 2;
  const std::uint64_t have = std::uint64_t(slabBlocksLeft_) + aheadBlocks_;
  if (blocks <= have) return {};
  const std::uint64_t missing = blocks - have;
  if (missing > std::uint64_t(1) << 32) throw std::bad_alloc();
  const std::size_t bytes = std::size_t(missing) * kBlockWords * sizeof(nat);
  ahead_.reserve(ahead_.size() + 1);
  void* memory = newSlab(bytes);
  ahead_.push_back({static_cast<nat*>(memory), std::size_t(missing)});
  aheadBlocks_ += std::size_t(missing);
  return {memory, bytes};
}

void GraRecorder::populate(void* memory, std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  // Fails harmlessly on systems without it: the recording thread then faults the pages itself.
  if (bytes > 0) ::madvise(memory, bytes, MADV_POPULATE_WRITE);
#else
  (void)memory;
  (void)bytes;
#endif
}

void GraRecorder::giveBack(kavelo::WorkPool& pool, const std::vector<Span>& spans) {
  constexpr std::size_t kTaskBytes = std::size_t(4) << 20;
  std::vector<Span> tasks;
  for (const Span& s : spans)
    for (std::size_t at = 0; at < s.bytes; at += kTaskBytes)
      tasks.push_back({static_cast<char*>(s.memory) + at, std::min(kTaskBytes, s.bytes - at)});
  pool.run(tasks.size(), [&](std::size_t k) { ::madvise(tasks[k].memory, tasks[k].bytes, MADV_DONTNEED); });
}

GraRecorder::GraRecorder() {
  blocks_.reserve(16);
  current_ = write_ = newBlock();
  blocks_.push_back(current_);
}

GraRecorder::~GraRecorder() {
  // A large program in small pages goes back on a few threads at once before it is unmapped.
  try {
    std::vector<Span> small;
    std::size_t bytes = 0;
    for (const Slab& s : slabs_)
      if (s.smallPages) {
        small.push_back({s.memory, s.bytes});
        bytes += s.bytes;
      }
    constexpr std::size_t kAtOnce = std::size_t(32) << 20, kPerThread = std::size_t(8) << 20;
    const unsigned threads =
        unsigned(std::min<std::size_t>({8, kavelo::WorkPool::machineThreads(), bytes / kPerThread}));
    if (bytes >= kAtOnce && threads >= 2) {
      kavelo::WorkPool pool(threads);
      giveBack(pool, small);
    }
  } catch (...) {
    // No memory or no threads for it: the unmapping gives all back.
  }
  for (const Slab& s : slabs_) ::munmap(s.memory, s.bytes);
  for (nat k = payloadCount_; k-- > 0;) std::free(payloads_[k]);
  std::free(payloads_);
}

nat* GraRecorder::reserveWords(nat n) {
  const nat used = nat(write_ - current_);
  if (used + n > kInstructionWords) {
    blockWords_.push_back(used);
    nat* next = nullptr;
    try {
      next = newBlock();  // a block left unused by a failure below goes with its slab
      blocks_.push_back(next);
    } catch (...) {
      blockWords_.pop_back();
      throw;
    }
    const nat reference = nat(blocks_.size() - 1);
    write_[0] = kavelo::kOp_blockJump;
    write_[1] = reference;  // at word 498 this is the link word itself
    current_[kLinkWord] = reference;
    current_ = write_ = next;
  }
  nat* at = write_;
  write_ += n;
  return at;
}

GraRecorder::Run GraRecorder::reserveRun(std::uint64_t count, nat words) {
  Run run;
  run.words_ = words;
  run.count_ = count;
  run.perBlock_ = kInstructionWords / words;
  const nat used = nat(write_ - current_);
  run.head_ = write_;
  run.headCount_ = std::min<std::uint64_t>(count, (kInstructionWords - used) / words);
  const std::uint64_t rest = count - run.headCount_;
  if (rest == 0) {
    write_ += count * words;
    return run;
  }
  const std::uint64_t newBlocks = (rest + run.perBlock_ - 1) / run.perBlock_;
  if (newBlocks >= 0xFFFFFFFFu - blocks_.size()) throw std::bad_alloc();
  blocks_.reserve(blocks_.size() + std::size_t(newBlocks));
  blockWords_.reserve(blockWords_.size() + std::size_t(newBlocks));
  // The threads filling the run fault its memory in (in large pages where the system gives
  // them, a five-hundredth of the faults they would otherwise queue on).
  void* memory = newSlab(std::size_t(newBlocks) * kBlockWords * sizeof(nat));
  run.firstReference_ = nat(blocks_.size());
  auto* first = static_cast<nat*>(memory);
  blockWords_.push_back(used + nat(run.headCount_) * words);
  for (std::uint64_t b = 0; b < newBlocks; ++b) {
    blocks_.push_back(first + b * kBlockWords);
    if (b + 1 < newBlocks) blockWords_.push_back(nat(run.perBlock_) * words);
  }
  run.blocks_ = blocks_.data() + run.firstReference_;
  run.newBlocks_ = std::size_t(newBlocks);
  // The jump out of the block recording was in.
  nat* jump = write_ + run.headCount_ * words;
  jump[0] = kavelo::kOp_blockJump;
  jump[1] = run.firstReference_;
  current_[kLinkWord] = run.firstReference_;
  current_ = blocks_.back();
  write_ = current_ + (rest - (newBlocks - 1) * run.perBlock_) * words;
  return run;
}

void GraRecorder::takePages(const std::vector<Span>& spans) {
  slabs_.reserve(slabs_.size() + spans.size());
  taken_.reserve(taken_.size() + spans.size());
  for (const Span& s : spans)
    if (s.bytes > 0) {
      slabs_.push_back({s.memory, s.bytes, true});
      taken_.push_back({s.memory, s.bytes, true});
    }
}

GraRecorder::Chain GraRecorder::reserveChain(const std::vector<nat>& words) {
  constexpr std::size_t kBlockBytes = kBlockWords * sizeof(nat);
  Chain chain;
  chain.count_ = words.size();
  const nat used = nat(write_ - current_);
  chain.head_ = write_;
  if (words.size() <= 1) {
    for (const Slab& t : taken_) ::madvise(t.memory, t.bytes, MADV_DONTNEED);
    taken_.clear();
    if (!words.empty()) write_ += words[0];
    return chain;
  }
  const std::size_t newBlocks = words.size() - 1;
  if (newBlocks >= 0xFFFFFFFFu - blocks_.size()) throw std::bad_alloc();
  blocks_.reserve(blocks_.size() + newBlocks);
  blockWords_.reserve(blockWords_.size() + newBlocks);
  // Blocks from the pages given first, then from a new slab: in small pages, so that the
  // threads filling the chain fault them in side by side. A large page is cleared by one thread
  // while the others wait for it, and fresh large pages often cost this machine's host a fault
  // of its own for each of their small ones as well, where small pages are often ones freed a
  // moment ago.
  std::size_t given = 0;
  for (const Slab& t : taken_) given += t.bytes / kBlockBytes;
  nat* fresh = nullptr;
  if (given < newBlocks) fresh = static_cast<nat*>(newSlab((newBlocks - given) * kBlockBytes, true));
  const std::size_t head = blocks_.size() - 1;
  blockWords_.push_back(used + words[0]);
  auto add = [&](nat* block) {
    blocks_.push_back(block);
    const std::size_t b = blocks_.size() - 1 - head;  // its place in the chain
    if (b < newBlocks) blockWords_.push_back(words[b]);
  };
  const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
  for (const Slab& t : taken_) {
    auto* at = static_cast<char*>(t.memory);
    const std::size_t n = std::min(newBlocks - (blocks_.size() - 1 - head), t.bytes / kBlockBytes);
    for (std::size_t j = 0; j < n; ++j) add(reinterpret_cast<nat*>(at + j * kBlockBytes));
    // What the blocks leave of the pages goes back.
    const std::size_t kept = (n * kBlockBytes + page - 1) / page * page;
    if (kept < t.bytes) ::madvise(at + kept, t.bytes - kept, MADV_DONTNEED);
  }
  taken_.clear();
  for (std::size_t j = 0; blocks_.size() - 1 - head < newBlocks; ++j) add(fresh + j * kBlockWords);
  chain.blocks_ = blocks_.data() + head;
  chain.words_ = blockWords_.data() + head;
  chain.headReference_ = nat(head);
  // The jump out of the block recording was in, which holds words already.
  nat* jump = write_ + words[0];
  jump[0] = kavelo::kOp_blockJump;
  jump[1] = nat(head + 1);
  current_[kLinkWord] = nat(head + 1);
  current_ = blocks_.back();
  write_ = current_ + words.back();
  // The last block links nowhere yet, and its words after those reserved are unused.
  std::fill(write_, current_ + kBlockWords, nat(0));
  return chain;
}

void GraRecorder::Run::writeJumps(std::uint64_t first, std::uint64_t last) const {
  // Instruction k ends new block b when k − headCount = (b + 1) · perBlock − 1, for every new
  // block but the last (which links nowhere yet).
  if (newBlocks_ < 2 || last <= headCount_) return;
  const std::uint64_t from = first > headCount_ ? first - headCount_ : 0, to = last - headCount_;
  for (std::uint64_t b = from / perBlock_; b + 1 < newBlocks_; ++b) {
    const std::uint64_t lastOfBlock = (b + 1) * perBlock_ - 1;
    if (lastOfBlock >= to) break;
    if (lastOfBlock < from) continue;
    nat* block = blocks_[b];
    nat* jump = block + perBlock_ * words_;
    const nat reference = nat(firstReference_ + b + 1);
    jump[0] = kavelo::kOp_blockJump;
    jump[1] = reference;
    block[kLinkWord] = reference;
  }
}

void GraRecorder::instruction(const nat* words, nat count) {
  if (words[0] < kavelo::kOpcodeLimit && kSteering.steers[words[0]]) steersPass_ = true;
  nat* at = reserveWords(count);
  std::memcpy(at, words, std::size_t(count) * sizeof(nat));
}

nat GraRecorder::keepPayload(std::size_t size, const void* bytes) {
  void* copy = std::malloc(size ? size : 1);
  if (!copy) throw std::bad_alloc();
  if (size) std::memcpy(copy, bytes, size);
  if (!payloads_) {
    payloads_ = static_cast<void**>(std::calloc(16, sizeof(void*)));
    if (!payloads_) {
      std::free(copy);
      throw std::bad_alloc();
    }
    payloadCapacity_ = 16;
  }
  if (payloadCount_ == payloadCapacity_) {
    const nat capacity = payloadCapacity_ * 2;
    auto** list = static_cast<void**>(std::calloc(capacity, sizeof(void*)));
    if (!list) {
      std::free(copy);
      throw std::bad_alloc();
    }
    std::memcpy(list, payloads_, payloadCount_ * sizeof(void*));
    std::free(payloads_);
    payloads_ = list;
    payloadCapacity_ = capacity;
  }
  payloads_[payloadCount_] = copy;
  return payloadCount_++;
}

void GraRecorder::payloadInstruction(const kavelo::PayloadInstruction& payload) {
  const nat reference = keepPayload(payload.byteCount, payload.bytes);
  nat* at = reserveWords(2 + payload.leadingCount);
  at[0] = payload.memoryOpcode;
  for (nat k = 0; k < payload.leadingCount; ++k) at[1 + k] = payload.leading[k];
  at[1 + payload.leadingCount] = reference;
}

Position GraRecorder::limitOf(std::size_t block) const {
  return blocks_[block] == current_ ? write_ : blocks_[block] + kBlockWords;
}

Position GraRecorder::segmentLimit(Position position) {
  // Passes usually start in the first or the last block.
  if (position >= current_ && position <= current_ + kBlockWords) return write_;
  for (std::size_t k = 0; k < blocks_.size(); ++k)
    if (position >= blocks_[k] && position < blocks_[k] + kBlockWords) return limitOf(k);
  return position;  // not ours: nothing may be read there
}

bool GraRecorder::resolveBlock(nat reference, Position& begin, Position& limit) {
  if (reference == 0 || reference >= blocks_.size()) return false;
  begin = blocks_[reference];
  limit = limitOf(reference);
  return true;
}

const void* GraRecorder::resolvePayload(nat reference) {
  return reference < payloadCount_ ? payloads_[reference] : nullptr;
}
