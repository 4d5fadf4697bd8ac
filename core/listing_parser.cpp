#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/limits.h"
#include "core/listing.h"
#include "core/operand_decoding.h"
#include "core/operation_info.h"

namespace kavelo {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Splits one line (comment removed) into fields.
void splitFields(std::string_view line, std::vector<std::string_view>& fields) {
  fields.clear();
  std::size_t hash = line.find('#');
  if (hash != std::string_view::npos) line = line.substr(0, hash);
  std::size_t k = 0;
  while (k < line.size()) {
    while (k < line.size() && isBlank(line[k])) ++k;
    std::size_t start = k;
    while (k < line.size() && !isBlank(line[k])) ++k;
    if (k > start) fields.push_back(line.substr(start, k - start));
  }
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool parseHexBits(std::string_view digits, nat& bits) {
  if (digits.empty() || digits.size() > 8) return false;
  bits = 0;
  for (char c : digits) {
    int d = hexDigit(c);
    if (d < 0) return false;
    bits = bits << 4 | nat(d);
  }
  return true;
}

// Decimal in the signed 32-bit range, or 0x followed by up to 8 hex digits (the word's bits).
bool parseInt(std::string_view t, nat& word) {
  bool negative = !t.empty() && t[0] == '-';
  std::string_view body = negative || (!t.empty() && t[0] == '+') ? t.substr(1) : t;
  if (body.size() > 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X')) {
    nat bits;
    if (!parseHexBits(body.substr(2), bits)) return false;
    word = negative ? nat(0u - bits) : bits;
    return true;
  }
  std::int32_t v;
  auto r = std::from_chars(t.data() + (t[0] == '+' ? 1 : 0), t.data() + t.size(), v);
  if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return false;
  word = nat(v);
  return true;
}

bool parseFloat(std::string_view t, nat& word) {
  if (t.size() > 6 && t.substr(0, 6) == "nan:0x") {
    nat bits;
    if (!parseHexBits(t.substr(6), bits) || !std::isnan(std::bit_cast<float>(bits))) return false;
    word = bits;
    return true;
  }
  std::string text(t);
  char* end = nullptr;
  errno = 0;
  float v = std::strtof(text.c_str(), &end);
  if (end != text.c_str() + text.size() || text.empty()) return false;
  word = std::bit_cast<nat>(v);
  return true;
}

bool parseWord(OperandKind kind, std::string_view t, nat& word) {
  if (kind == OperandKind::f) return parseFloat(t, word);
  if (kind == OperandKind::b) {
    if (t != "0" && t != "1") return false;
    word = t == "1" ? 1 : 0;
    return true;
  }
  return parseInt(t, word);
}

const char* kindName(OperandKind kind) {
  switch (kind) {
    case OperandKind::f: return "float";
    case OperandKind::b: return "flag (0 or 1)";
    default: return "integer";
  }
}

bool parseHexPayload(std::string_view t, std::size_t expected, std::vector<bit8>& bytes) {
  bytes.clear();
  if (t == "-") return expected == 0;
  if (t.size() != expected * 2) return false;
  bytes.resize(expected);
  for (std::size_t k = 0; k < expected; ++k) {
    int hi = hexDigit(t[2 * k]), lo = hexDigit(t[2 * k + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes[k] = bit8(hi << 4 | lo);
  }
  return true;
}

}  // namespace

bool parseListing(std::string_view text, GraphicInterface& target, ListingError& error) {
  std::vector<std::string_view> fields;
  std::vector<bit8> bytes;
  std::vector<nat> values;
  long lineNumber = 0;
  std::size_t at = 0;
  auto fail = [&](std::string message) {
    error.line = lineNumber;
    error.message = std::move(message);
    return false;
  };
  while (at < text.size()) {
    std::size_t eol = text.find('\n', at);
    if (eol == std::string_view::npos) eol = text.size();
    std::string_view line = text.substr(at, eol - at);
    at = eol + 1;
    ++lineNumber;
    splitFields(line, fields);
    if (fields.empty()) continue;

    const OperationInfo* op = findOperation(fields[0]);
    if (!op) return fail("unknown operation '" + std::string(fields[0]) + "'");
    nat words[8] = {};
    std::size_t field = 1, wordCount = 0;
    OperandKind payloadKind = OperandKind::pos;
    for (int k = 0; k < op->operandCount; ++k) {
      const OperandKind kind = op->kinds[k];
      if (!isWordKind(kind)) {
        payloadKind = kind;
        continue;
      }
      if (field >= fields.size())
        return fail(std::string("missing operand '") + op->operandNames[k] + "' of " + op->name);
      if (!parseWord(kind, fields[field], words[wordCount]))
        return fail(std::string("operand '") + op->operandNames[k] + "' of " + op->name + " is not a " +
                    kindName(kind) + ": '" + std::string(fields[field]) + "'");
      ++field;
      ++wordCount;
    }

    if (op->form != OperationForm::payload) {
      if (field != fields.size()) return fail(std::string("too many operands for ") + op->name);
      callOperation(target, op->opcode, words);
      continue;
    }

    const PayloadSize size = payloadSize(payloadKind, words);
    if (size.check == PayloadCheck::negative) {
      if (payloadKind == OperandKind::pixels) return fail("negative texture size");
      if (payloadKind == OperandKind::stream) return fail("negative stream size");
      return fail(std::string("negative count for ") + op->name);
    }
    if (size.check == PayloadCheck::tooLarge) return fail("texture size too large");

    if (payloadKind == OperandKind::ints || payloadKind == OperandKind::floats) {
      const std::size_t count = std::size_t(size.bytes / 4);
      if (fields.size() - field != count)
        return fail(std::string(op->name) + " has count " + std::to_string(count) + " but " +
                    std::to_string(fields.size() - field) + " values");
      values.resize(count);
      const OperandKind element = payloadKind == OperandKind::ints ? OperandKind::i : OperandKind::f;
      for (std::size_t k = 0; k < count; ++k)
        if (!parseWord(element, fields[field + k], values[k]))
          return fail(std::string("value ") + std::to_string(k + 1) + " of " + op->name + " is not a " +
                      kindName(element) + ": '" + std::string(fields[field + k]) + "'");
      callPayloadOperation(target, op->opcode, words, values.data());
      continue;
    }

    const std::size_t expected = std::size_t(size.bytes);
    if (field >= fields.size()) return fail(std::string("missing payload of ") + op->name);
    if (field + 1 != fields.size()) return fail(std::string("too many operands for ") + op->name);
    if (!parseHexPayload(fields[field], expected, bytes))
      return fail(std::string("payload of ") + op->name + " must be " + std::to_string(expected) +
                  " bytes of hex digits" + (expected == 0 ? " ('-')" : ""));
    static const bit8 none = 0;
    callPayloadOperation(target, op->opcode, words, bytes.empty() ? &none : bytes.data());
  }
  return true;
}

}  // namespace kavelo
