// A write-only stream that appends to a byte Suite owned by the caller.
#pragma once

#include "streams/streams.h"

class SuiteWriteFile final : public IWriteFile {
 public:
  explicit SuiteWriteFile(Suite<bit8>* bytes) : bytes_(bytes) {}

  nat write(const void* source, nat itemSize, nat itemCount) override {
    if (!source || itemSize == 0 || itemCount == 0) return 0;
    // Multiplied in 64 bits: 65536 items of 65536 bytes give 2^32, which is refused with nothing
    // appended, where a 32-bit product would wrap to 0.
    std::uint64_t total = std::uint64_t(itemSize) * itemCount;
    if (total > 0xFFFFFFFFu) return 0;
    bytes_->appendAll(static_cast<const bit8*>(source), nat(total));
    return itemCount;
  }
  bool putByte(const bit8* byte) override {
    if (!byte) return false;
    bytes_->append(*byte);
    return true;
  }
  // write and putByte append at once, so nothing is held back here.
  void flush() override {}
  nat size() const { return bytes_->size(); }

 private:
  Suite<bit8>* bytes_;
};
