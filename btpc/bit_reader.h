// The decoder's bit reader and prefix-code tables. Bytes come from the stream in blocks of 2048;
// past the end of the stream the reader delivers zero bytes without end.
//
// The reading position is a small value, BitCursor, that a level's decoder keeps in local
// variables: the planes are bytes, and byte stores may alias anything in memory, so state kept
// in memory would be reloaded after every sample written.
#pragma once

#include <cstdint>
#include <cstring>

#include "streams/streams.h"

namespace kavelo::btpc {

struct BitCursor {
  std::uint64_t acc = 0;  // valid bits are the low `bits`; they are consumed from the top
  int bits = 0;
  const std::uint8_t* next = nullptr;
  const std::uint8_t* end = nullptr;
};

class BitReader {
 public:
  explicit BitReader(IReadSeekFile& stream) : stream_(stream) {}
  BitReader(const BitReader&) = delete;
  BitReader& operator=(const BitReader&) = delete;

  // The position between uses; a level decoder copies it and gives it back.
  BitCursor cursor;

  // c with at least 56 valid bits.
  [[gnu::noinline]] BitCursor refill(BitCursor c) {
    while (c.bits < 56) {
      if (c.next == c.end) {
        if (!refillBuffer(c)) {
          const int k = (63 - c.bits) >> 3;  // whole zero bytes past the end
          c.acc <<= 8 * k;
          c.bits += 8 * k;
          return c;
        }
      }
      if (c.end - c.next >= 8) return fast(c);
      c.acc = (c.acc << 8) | *c.next++;
      c.bits += 8;
    }
    return c;
  }

  // With at least 8 buffered bytes and fewer than 56 bits: fills in one step.
  static BitCursor fast(BitCursor c) {
    std::uint64_t w;
    std::memcpy(&w, c.next, 8);
    w = __builtin_bswap64(w);
    const int k = (63 - c.bits) >> 3;
    c.acc = (c.acc << (8 * k)) | (w >> (64 - 8 * k));
    c.next += k;
    c.bits += 8 * k;
    return c;
  }

  // Makes at least kSlack bytes readable from next on: the stream's, and past its end zeros
  // (which is what the stream is followed by). The unread bytes move to the buffer's start.
  static constexpr int kSlack = 32;
  // The bytes as a value, so that a caller keeps its pointers in registers.
  struct Bytes {
    const std::uint8_t* next;
    const std::uint8_t* end;
  };
  [[gnu::noinline]] Bytes topUp(const std::uint8_t* next, const std::uint8_t* end) {
    std::size_t kept = std::size_t(end - next);
    if (kept) std::memmove(buffer_, next, kept);
    while (kept < std::size_t(kSlack)) {
      nat got = exhausted_ ? 0 : stream_.read(buffer_ + kept, 1, kBlock);
      if (got > nat(kBlock)) got = kBlock;  // a misbehaving stream cannot overrun the buffer
      if (got == 0) {
        exhausted_ = true;
        std::memset(buffer_ + kept, 0, 2 * std::size_t(kSlack));
        got = 2 * kSlack;
      }
      kept += got;
    }
    return {buffer_, buffer_ + kept};
  }

  // n bits (1 to 16) at the resting cursor, most significant first.
  unsigned bits(int n) {
    if (cursor.bits < n) cursor = refill(cursor);
    cursor.bits -= n;
    return unsigned(cursor.acc >> cursor.bits) & ((1u << n) - 1);
  }

 private:
  bool refillBuffer(BitCursor& c) {
    if (exhausted_) return false;
    nat got = stream_.read(buffer_, 1, kBlock);
    if (got > nat(kBlock)) got = kBlock;  // a misbehaving stream cannot overrun the buffer
    if (got == 0) {
      exhausted_ = true;
      return false;
    }
    c.next = buffer_;
    c.end = buffer_ + got;
    return true;
  }

  static constexpr int kBlock = 2048;  // bytes read from the stream at a time
  IReadSeekFile& stream_;
  // A block, after up to kSlack - 1 unread bytes that topUp keeps, or the zeros it adds.
  std::uint8_t buffer_[kBlock + 2 * kSlack];
  bool exhausted_ = false;
};

// Bit operations on a local cursor.
[[gnu::always_inline]] inline void ensure(BitCursor& c, int n, BitReader& source) {
  if (c.bits < n) [[unlikely]] {
    c = c.end - c.next >= 8 ? BitReader::fast(c) : source.refill(c);
  }
}
// The next n bits (0 to 16) without consuming them.
[[gnu::always_inline]] inline unsigned peek(BitCursor& c, int n, BitReader& source) {
  ensure(c, n, source);
  return unsigned(c.acc >> (c.bits - n)) & ((1u << n) - 1);
}
// A code table as the decoder reads it (the level walk builds its own copies from it).
struct CodeView {
  const std::uint16_t* lookup;  // symbol | length << 8
  int longest;
};

// The next symbol; sets bad when the bits select no code.
[[gnu::always_inline]] inline int decodeSymbol(const CodeView& t, BitCursor& c, BitReader& source, bool& bad) {
  const std::uint16_t entry = t.lookup[peek(c, t.longest, source)];
  int length = entry >> 8;
  if (length > t.longest) [[unlikely]] {
    bad = true;
    length = 0;
  }
  c.bits -= length;
  return entry & 0xFF;
}

// One canonical prefix code of at most 12 bits, decoded by one lookup.
class CodeTable {
 public:
  static constexpr int kMaxLength = 12;

  // Reads a table at the reader's resting cursor; false for a table no valid stream carries
  // (longest above 12, more than 256 symbols, or lengths over-subscribed so that codes would
  // not fit).
  bool read(BitReader& in) {
    longest_ = int(in.bits(4));
    if (longest_ > kMaxLength) return false;
    int counts[kMaxLength + 1] = {};
    int total = 0;
    if (longest_ == 0) {
      counts[0] = total = 1;
    } else {
      for (int l = 1; l <= longest_; ++l) total += counts[l] = int(in.bits(8));
    }
    if (total > 256) return false;
    std::uint8_t symbols[256];
    for (int i = 0; i < total; ++i) symbols[i] = std::uint8_t(in.bits(8));
    if (longest_ == 0) {
      lookup_[0] = symbols[0];
      return true;
    }
    // Entries no code covers are marked: decoding one of them rejects the stream.
    const int size = 1 << longest_;
    for (int i = 0; i < size; ++i) lookup_[i] = kUncovered;
    int code = 0, s = 0;
    for (int l = 1; l <= longest_; ++l) {
      for (int i = 0; i < counts[l]; ++i, ++s, ++code) {
        if (code >= (1 << l)) return false;
        const int first = code << (longest_ - l), span = 1 << (longest_ - l);
        const std::uint16_t entry = std::uint16_t(symbols[s] | (l << 8));
        for (int j = 0; j < span; ++j) lookup_[first + j] = entry;
      }
      code <<= 1;
    }
    return true;
  }

  CodeView view() const { return {lookup_, longest_}; }

 private:
  static constexpr std::uint16_t kUncovered = 0xF00;  // length 15: above any valid length
  int longest_ = 0;
  std::uint16_t lookup_[1 << kMaxLength] = {};
};

}  // namespace kavelo::btpc
