/*
 * Turns instructions into lines of text: the operation's name, then its operands, with a payload
 * last. A line is built in place: room() reserves space at the end of the buffer, the put
 * functions write there and return the new end, and endLine() adds the newline and counts the text
 * by setting size_. With a file the buffer is written out as it fills; without one the text stays
 * in memory.
 */
#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/listing.h"
#include "core/operation_info.h"

namespace kavelo {
namespace {

// The buffer goes to the file in writes of about this size.
constexpr std::size_t kFlushBytes = std::size_t(1) << 20;
// Room for one operand or array value: "-1.17549435e-38" and "nan:0x7fc00001" fit well.
constexpr std::size_t kValueRoom = 32;
constexpr char kHex[] = "0123456789abcdef";

constexpr auto kNameLengths = [] {
  std::array<std::uint8_t, kOperationCount> lengths{};
  for (int k = 0; k < kOperationCount; ++k)
    lengths[std::size_t(k)] = std::uint8_t(std::char_traits<char>::length(kOperations[k].name));
  return lengths;
}();

// operationIndexOf as a table: the writer looks up every instruction.
constexpr auto kIndexOfOpcode = [] {
  std::array<std::int16_t, kOpcodeLimit> index{};
  for (nat opcode = 0; opcode < kOpcodeLimit; ++opcode) index[opcode] = std::int16_t(operationIndexOf(opcode));
  return index;
}();

char* putInt(char* out, std::int32_t value) { return std::to_chars(out, out + 16, value).ptr; }

// NaNs are written by their bits, which keeps their sign and payload; other values get the
// shortest text that reads back as the same float, so 0.1f gives 0.1.
char* putFloat(char* out, float value) {
  if (std::isnan(value)) {
    const nat bits = std::bit_cast<nat>(value);
    std::memcpy(out, "nan:0x", 6);
    out += 6;
    for (int shift = 28; shift >= 0; shift -= 4) *out++ = kHex[(bits >> shift) & 0xF];
    return out;
  }
  return std::to_chars(out, out + kValueRoom, value).ptr;  // "inf" and "-inf" included
}

// A b operand looks at the low 8 bits only, as decodeOperand does: 0x100 gives 0. The other
// integer kinds print as signed numbers, so 0xFFFFFFFF gives -1.
char* putWordAs(char* out, OperandKind kind, nat word) {
  if (kind == OperandKind::f) return putFloat(out, std::bit_cast<float>(word));
  if (kind == OperandKind::b) {
    *out++ = (word & 0xFFu) ? '1' : '0';
    return out;
  }
  return putInt(out, std::int32_t(word));
}

}  // namespace

void appendInt(std::string& out, std::int32_t value) {
  char text[16];
  out.append(text, putInt(text, value));
}

void appendFloat(std::string& out, float value) {
  char text[kValueRoom];
  out.append(text, putFloat(text, value));
}

constexpr std::size_t kFloatTexts = 4096;

ListingWriter::ListingWriter(std::FILE* out) : out_(out), floatTexts_(new FloatText[kFloatTexts]()) {}

// The float with these bits, its text taken from the cache where it is there.
char* ListingWriter::putFloatCached(char* out, nat word) {
  // The product wraps at 32 bits and its top 12 pick one of the 4096 entries: 1.0f, 0x3f800000,
  // lands in entry 1656. The shift and kFloatTexts must change together.
  FloatText& cached = floatTexts_[(word * 2654435761u) >> 20];
  // Length 0 marks an unused entry; the bits alone would not do, since a zeroed entry carries the
  // bits of 0.0f. A float that shares an entry replaces the one there.
  if (cached.length == 0 || cached.bits != word) {
    char text[kValueRoom];
    const std::size_t length = std::size_t(putFloat(text, std::bit_cast<float>(word)) - text);
    if (length > sizeof cached.text) {  // no float needs more, but the cache only holds so much
      std::memcpy(out, text, length);
      return out + length;
    }
    std::memcpy(cached.text, text, length);
    cached.bits = word;
    cached.length = std::uint8_t(length);
  }
  std::memcpy(out, cached.text, sizeof cached.text);  // the room is there; length characters count
  return out + cached.length;
}
ListingWriter::~ListingWriter() { flush(); }

std::string ListingWriter::text() const { return std::string(data_.get(), size_); }

void ListingWriter::flush() {
  if (out_ && size_ > 0) {
    std::fwrite(data_.get(), 1, size_, out_);
    size_ = 0;
  }
}

// Returns the end of the counted text with at least n bytes free after it. The call may empty or
// move the buffer, so earlier pointers into it must not be used again. The first allocation is at
// least 1310720 bytes, a quarter megabyte past the flush mark.
char* ListingWriter::room(std::size_t n) {
  if (capacity_ - size_ < n) {
    if (out_ && size_ >= kFlushBytes) flush();
    if (capacity_ - size_ < n) {
      const std::size_t capacity = std::max({2 * capacity_, size_ + n, kFlushBytes + (kFlushBytes >> 2)});
      std::unique_ptr<char[]> grown(new char[capacity]);
      if (size_) std::memcpy(grown.get(), data_.get(), size_);
      data_ = std::move(grown);
      capacity_ = capacity;
    }
  }
  return data_.get() + size_;
}

void ListingWriter::endLine(char* end) {
  *end++ = '\n';
  size_ = std::size_t(end - data_.get());
  if (out_ && size_ >= kFlushBytes) flush();
}

// words[0] must be the opcode of an operation, as the table holds -1 for others. count includes
// the opcode, and operands stop at the words given.
void ListingWriter::instruction(const nat* words, nat count) {
  const int index = kIndexOfOpcode[words[0]];
  const OperationInfo& op = kOperations[index];
  const std::size_t nameLength = kNameLengths[std::size_t(index)];
  char* out = room(nameLength + 8 * kValueRoom + 1);
  std::memcpy(out, op.name, nameLength);
  out += nameLength;
  nat w = 1;
  for (int k = 0; k < op.operandCount && w < count; ++k) {
    if (!isWordKind(op.kinds[k])) continue;
    *out++ = ' ';
    const nat word = words[w++];
    out = op.kinds[k] == OperandKind::f ? putFloatCached(out, word) : putWordAs(out, op.kinds[k], word);
  }
  endLine(out);
}

void ListingWriter::payloadInstruction(const PayloadInstruction& payload) {
  const int index = kIndexOfOpcode[payload.opcode];
  const OperationInfo& op = kOperations[index];
  const std::size_t nameLength = kNameLengths[std::size_t(index)];
  char* out = room(nameLength + 3 * kValueRoom + 3);
  std::memcpy(out, op.name, nameLength);
  out += nameLength;
  for (nat k = 0; k < payload.leadingCount; ++k) {
    *out++ = ' ';
    out = putInt(out, std::int32_t(payload.leading[k]));
  }
  const OperandKind kind = op.kinds[op.operandCount - 1];
  const auto* bytes = static_cast<const bit8*>(payload.bytes);
  // Long payloads go out in pieces, each with room for its values.
  constexpr std::size_t kPiece = 4096;
  if (kind == OperandKind::ints || kind == OperandKind::floats) {
    const OperandKind element = kind == OperandKind::ints ? OperandKind::i : OperandKind::f;
    const std::size_t values = payload.byteCount / 4;
    for (std::size_t k = 0; k < values; ++k) {
      if (k % kPiece == 0) {
        // What is written so far must be counted first, as room() keeps only size_ bytes when it
        // flushes or moves. Each request covers 4096 values and the newline: 4096 * 33 + 1 =
        // 135169 bytes.
        size_ = std::size_t(out - data_.get());
        out = room(kPiece * (kValueRoom + 1) + 1);
      }
      nat word;
      std::memcpy(&word, bytes + 4 * k, 4);
      *out++ = ' ';
      out = element == OperandKind::f ? putFloatCached(out, word) : putWordAs(out, element, word);
    }
  } else if (payload.byteCount == 0) {
    // A dash stands for an empty byte payload; an empty array adds nothing after its leading
    // operands.
    std::memcpy(out, " -", 2);
    out += 2;
  } else {
    *out++ = ' ';
    for (std::size_t k = 0; k < payload.byteCount; ++k) {
      if (k % kPiece == 0) {
        size_ = std::size_t(out - data_.get());
        out = room(2 * kPiece + 1);
      }
      *out++ = kHex[bytes[k] >> 4];
      *out++ = kHex[bytes[k] & 0xF];
    }
  }
  endLine(out);
}

}  // namespace kavelo
