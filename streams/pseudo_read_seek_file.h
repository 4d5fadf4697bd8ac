// A read-seek stream over bytes in memory that the caller owns; 0 <= position <= length.
#pragma once

#include "streams/streams.h"

// Holds only a reference to the bytes, so the caller must keep them alive and in place while the
// stream is used.
class PseudoReadSeekFile final : public IReadSeekFile {
 public:
  explicit PseudoReadSeekFile(CArrRef<bit8> bytes) : bytes_(bytes) {}

  nat read(void* destination, nat itemSize, nat itemCount) override;
  bool getByte(bit8* out) override {
    if (!out || position_ == bytes_.count) return false;
    *out = bytes_.data[position_++];
    return true;
  }
  bool seekSet(std::int32_t position) override { return moveTo(position); }
  bool seekEnd(std::int32_t offset) override { return moveTo(std::int64_t(bytes_.count) + offset); }
  bool seekCur(std::int32_t offset) override { return moveTo(std::int64_t(position_) + offset); }
  void rewind() override { position_ = 0; }
  std::int32_t tell() override { return std::int32_t(position_); }

 private:
  // Targets are summed in 64 bits, so position 10 plus offset 2147483647 is refused instead of
  // wrapping. A refused move keeps the old position; target == count is accepted and means the
  // end.
  bool moveTo(std::int64_t target) {
    if (target < 0 || target > std::int64_t(bytes_.count)) return false;
    position_ = nat(target);
    return true;
  }

  CArrRef<bit8> bytes_;
  nat position_ = 0;
};
