#include "core/gra_recorder.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "core/operation_info.h"

namespace {

nat* newBlock() {
  auto* b = static_cast<nat*>(std::malloc(GraRecorder::kBlockWords * sizeof(nat)));
  if (!b) throw std::bad_alloc();
  b[GraRecorder::kLinkWord] = 0;  // 0 links nowhere: block 0 is never anyone's successor
  return b;
}

}  // namespace

GraRecorder::GraRecorder() {
  blocks_.reserve(16);
  current_ = write_ = newBlock();
  blocks_.push_back(current_);
}

GraRecorder::~GraRecorder() {
  for (nat* b : blocks_) std::free(b);
  for (nat k = payloadCount_; k-- > 0;) std::free(payloads_[k]);
  std::free(payloads_);
}

nat* GraRecorder::reserveWords(nat n) {
  const nat used = nat(write_ - current_);
  if (used + n > kInstructionWords) {
    nat* next = newBlock();
    blocks_.push_back(next);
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

void GraRecorder::instruction(const nat* words, nat count) {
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
