#include <bit>
#include <cstring>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "core/listing.h"
#include "core/operation_info.h"

namespace kavelo {
namespace {

constexpr std::size_t kFlushBytes = 1 << 16;
constexpr char kHex[] = "0123456789abcdef";

void appendWordAs(std::string& out, OperandKind kind, nat word) {
  if (kind == OperandKind::f)
    appendFloat(out, std::bit_cast<float>(word));
  else if (kind == OperandKind::b)
    out += (word & 0xFFu) ? '1' : '0';
  else
    appendInt(out, std::int32_t(word));
}

const OperationInfo& infoOf(nat opcode) { return kOperations[operationIndexOf(opcode)]; }

}  // namespace

void appendInt(std::string& out, std::int32_t value) {
  char text[16];
  auto r = std::to_chars(text, text + sizeof text, value);
  out.append(text, r.ptr);
}

void appendFloat(std::string& out, float value) {
  if (std::isnan(value)) {
    const nat bits = std::bit_cast<nat>(value);
    out += "nan:0x";
    for (int shift = 28; shift >= 0; shift -= 4) out += kHex[(bits >> shift) & 0xF];
    return;
  }
  char text[32];
  auto r = std::to_chars(text, text + sizeof text, value);  // "inf" and "-inf" included
  out.append(text, r.ptr);
}

void ListingWriter::flush() {
  if (out_ && !buffer_.empty()) {
    std::fwrite(buffer_.data(), 1, buffer_.size(), out_);
    buffer_.clear();
  }
}

void ListingWriter::endLine() {
  buffer_ += '\n';
  if (out_ && buffer_.size() >= kFlushBytes) flush();
}

void ListingWriter::instruction(const nat* words, nat count) {
  const OperationInfo& op = infoOf(words[0]);
  buffer_ += op.name;
  nat w = 1;
  for (int k = 0; k < op.operandCount && w < count; ++k) {
    if (!isWordKind(op.kinds[k])) continue;
    buffer_ += ' ';
    appendWordAs(buffer_, op.kinds[k], words[w++]);
  }
  endLine();
}

void ListingWriter::payloadInstruction(const PayloadInstruction& payload) {
  const OperationInfo& op = infoOf(payload.opcode);
  buffer_ += op.name;
  for (nat k = 0; k < payload.leadingCount; ++k) {
    buffer_ += ' ';
    appendInt(buffer_, std::int32_t(payload.leading[k]));
  }
  const OperandKind kind = op.kinds[op.operandCount - 1];
  const auto* bytes = static_cast<const bit8*>(payload.bytes);
  if (kind == OperandKind::ints || kind == OperandKind::floats) {
    const OperandKind element = kind == OperandKind::ints ? OperandKind::i : OperandKind::f;
    for (std::size_t k = 0; k < payload.byteCount / 4; ++k) {
      nat word;
      std::memcpy(&word, bytes + 4 * k, 4);
      buffer_ += ' ';
      appendWordAs(buffer_, element, word);
      if (out_ && buffer_.size() >= kFlushBytes) flush();
    }
  } else if (payload.byteCount == 0) {
    buffer_ += " -";
  } else {
    buffer_ += ' ';
    for (std::size_t k = 0; k < payload.byteCount; ++k) {
      buffer_ += kHex[bytes[k] >> 4];
      buffer_ += kHex[bytes[k] & 0xF];
      if (out_ && buffer_.size() >= kFlushBytes) flush();
    }
  }
  endLine();
}

}  // namespace kavelo
