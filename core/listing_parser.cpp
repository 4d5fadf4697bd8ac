#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/gra_writer.h"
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
  const char* at = line.data();
  const char* end = at + line.size();
  if (const void* hash = std::memchr(at, '#', line.size())) end = static_cast<const char*>(hash);
  while (at < end) {
    while (at < end && isBlank(*at)) ++at;
    const char* start = at;
    while (at < end && !isBlank(*at)) ++at;
    if (at > start) fields.emplace_back(start, std::size_t(at - start));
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

// The plain decimal forms a listing holds ("-1.3007889", "9.238254e-05"), read without
// from_chars where that is exact: the digits w (below 2^53) and the power of ten (at most 22,
// exact in double) make one correctly rounded double operation, and rounding that double to a
// float gives from_chars's float unless the double lies exactly halfway between two floats (a
// halfway point closer to the decimal than that double would itself be a nearer double). False
// for every other form and for results near the float range's ends: the caller reads those.
//
// plainFloatOf: the float of the decimal (negative) w * 10^scale, w of at most 15 significant
// digits, where that is exact.
bool plainFloatOf(bool negative, std::uint64_t w, int scale, float& result) {
  static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  if (scale < -22 || scale > 22) return false;
  if (w == 0) {
    result = negative ? -0.0f : 0.0f;
    return true;
  }
  // 15 significant digits stay below 2^53.
  const double d = scale >= 0 ? double(w) * kPowers[scale] : double(w) / kPowers[-scale];
  if (d < 0x1p-126 || d > 0x1.fffffep127) return false;
  const std::uint64_t below = std::bit_cast<std::uint64_t>(d) & ((std::uint64_t(1) << 29) - 1);
  if (below == std::uint64_t(1) << 28) return false;  // halfway between two floats
  result = negative ? -float(d) : float(d);
  return true;
}

// Reads an exponent ("e-5", "E+07", up to three digits) from p if one stands there and adds it
// to scale; false for an "e" without digits.
bool readExponent(const char*& p, const char* end, int& scale) {
  if (p == end || (*p != 'e' && *p != 'E')) return true;
  ++p;
  const bool down = p < end && *p == '-';
  if (p < end && (*p == '-' || *p == '+')) ++p;
  int e = 0;
  const char* from = p;
  for (; p < end && unsigned(*p - '0') < 10 && p - from < 3; ++p) e = e * 10 + (*p - '0');
  if (p == from) return false;
  scale += down ? -e : e;
  return true;
}

// Reads the plain form from p as far as it goes and leaves p there, counting the significant
// digits.
bool readPlainFloatCounting(const char*& p, const char* end, float& result) {
  const bool negative = p < end && *p == '-';
  if (negative) ++p;
  std::uint64_t w = 0;
  int digits = 0, scale = 0;
  auto digitRun = [&](bool fraction) {
    const char* from = p;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
      if (w != 0 || *p != '0') ++digits;
      w = w * 10 + std::uint64_t(*p - '0');
      if (fraction) --scale;
    }
    return p > from;
  };
  if (!digitRun(false) || digits > 15) return false;
  if (p < end && *p == '.') {
    ++p;
    if (!digitRun(true) || digits > 15) return false;
  }
  return readExponent(p, end, scale) && plainFloatOf(negative, w, scale, result);
}

// The same as readPlainFloatCounting, quicker where the mantissa has at most 15 digits in all
// (leading zeros included), as every float the writer prints has: no digit needs counting.
bool readPlainFloatFrom(const char*& p, const char* end, float& result) {
  const char* const start = p;
  const bool negative = p < end && *p == '-';
  if (negative) ++p;
  auto isDigit = [](char c) { return unsigned(c - '0') < 10; };
  std::uint64_t w = 0;
  const char* const whole = p;
  for (; p < end && isDigit(*p); ++p) w = w * 10 + std::uint64_t(*p - '0');
  std::ptrdiff_t digits = p - whole;
  if (digits == 0) return false;
  int scale = 0;
  if (p < end && *p == '.') {
    ++p;
    const char* const fraction = p;
    for (; p < end && isDigit(*p); ++p) w = w * 10 + std::uint64_t(*p - '0');
    if (p == fraction) return false;
    digits += p - fraction;
    scale = -int(p - fraction);
  }
  if (digits > 15) {
    p = start;
    return readPlainFloatCounting(p, end, result);
  }
  return readExponent(p, end, scale) && plainFloatOf(negative, w, scale, result);
}

// The same for a whole field.
bool readPlainFloat(std::string_view t, float& result) {
  const char* p = t.data();
  const char* const end = p + t.size();
  return readPlainFloatFrom(p, end, result) && p == end;
}

// A plain decimal integer of up to nine digits ("-17"), exact without from_chars; reads from p
// as far as the form goes. False for every other form (signs, hex, longer numbers), which the
// caller reads.
bool readPlainIntFrom(const char*& p, const char* end, nat& word) {
  const bool negative = p < end && *p == '-';
  if (negative) ++p;
  const char* from = p;
  std::uint32_t v = 0;
  for (; p < end && *p >= '0' && *p <= '9'; ++p) v = v * 10 + std::uint32_t(*p - '0');
  if (p == from || p - from > 9) return false;
  word = negative ? 0u - v : v;
  return true;
}

bool parseFloat(std::string_view t, nat& word) {
  float plain;
  if (readPlainFloat(t, plain)) {
    word = std::bit_cast<nat>(plain);
    return true;
  }
  if (t.size() > 6 && t.substr(0, 6) == "nan:0x") {
    nat bits;
    if (!parseHexBits(t.substr(6), bits) || !std::isnan(std::bit_cast<float>(bits))) return false;
    word = bits;
    return true;
  }
  // The common decimal forms through from_chars (correctly rounded, like strtof); signs, hex
  // floats and values out of range through strtof, which accepts them.
  float quick;
  const auto r = std::from_chars(t.data(), t.data() + t.size(), quick);
  if (r.ec == std::errc() && r.ptr == t.data() + t.size()) {
    word = std::bit_cast<nat>(quick);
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

// A doLoop (opens) or a while line, numbered from the start of its piece.
struct LoopLine {
  long line;
  bool opens;
};

// One line at a time, with the buffers that the lines share.
class LineParser {
 public:
  // Parses one line (number lineNumber) and calls its operation on target; false with failure set
  // when the line is malformed.
  bool parse(std::string_view line, long lineNumber, GraphicInterface& target, std::optional<Failure>& failure);

  // Loops open at this line, as a pass writing the program counts them: a doLoop opens one, a
  // while closes the innermost.
  int openLoops = 0;
  // When set, the loop lines are noted here instead of counted (a piece of a listing does not
  // know the loops open at its start).
  std::vector<LoopLine>* loopLines = nullptr;

 private:
  // The lines the writer prints for the operations without payload or loop ("vertex3f 1.3 0 0"):
  // the name and each operand after one space, plain decimals, nothing after the last. Splits
  // and reads such a line in one pass and calls its operation; false, having called nothing,
  // for every other line, which parse then reads field by field (messages and all).
  bool parseCommon(std::string_view line, GraphicInterface& target);
  // findOperation, first among the last operations found: a listing repeats a few names.
  const OperationInfo* recentOperation(std::string_view name) {
    for (const Recent& r : recent_)
      if (r.op && r.name == name) return r.op;
    const OperationInfo* op = findOperation(name);
    if (op) {
      std::copy_backward(recent_, recent_ + kRecent - 1, recent_ + kRecent);
      recent_[0] = {op, op->name};
    }
    return op;
  }
  struct Recent {
    const OperationInfo* op = nullptr;
    std::string_view name;
  };
  static constexpr int kRecent = 4;
  Recent recent_[kRecent];
  std::vector<std::string_view> fields;
  std::vector<bit8> bytes;
  std::vector<nat> values;
};

bool LineParser::parseCommon(std::string_view line, GraphicInterface& target) {
  const char* p = line.data();
  const char* const end = p + line.size();
  const void* found = std::memchr(p, ' ', line.size());
  const char* const space = found ? static_cast<const char*>(found) : end;
  if (space == p) return false;
  const OperationInfo* op = recentOperation(std::string_view(p, std::size_t(space - p)));
  if (!op || op->form == OperationForm::payload || op->flow == FlowKind::loop || op->flow == FlowKind::loopTest)
    return false;
  p = space;
  nat words[8] = {};
  std::size_t wordCount = 0;
  for (int k = 0; k < op->operandCount; ++k) {
    const OperandKind kind = op->kinds[k];
    if (!isWordKind(kind)) continue;
    if (p == end || *p != ' ') return false;
    ++p;
    nat& word = words[wordCount++];
    if (kind == OperandKind::f) {
      float value;
      if (!readPlainFloatFrom(p, end, value)) return false;
      word = std::bit_cast<nat>(value);
    } else if (kind == OperandKind::b) {
      if (p == end || (*p != '0' && *p != '1')) return false;
      word = nat(*p++ - '0');
    } else if (!readPlainIntFrom(p, end, word)) {
      return false;
    }
  }
  if (p != end) return false;
  callOperation(target, op->opcode, words);
  return true;
}

bool LineParser::parse(std::string_view line, long lineNumber, GraphicInterface& target,
                       std::optional<Failure>& failure) {
  if (parseCommon(line, target)) return true;
  auto fail = [&](std::string message) {
    failure = Failure{FailureKind::Malformed, std::move(message), {}, Place::line(std::uint64_t(lineNumber)), {}};
    return false;
  };
  splitFields(line, fields);
  if (fields.empty()) return true;

  const OperationInfo* op = recentOperation(fields[0]);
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
      return fail(std::string("operand '") + op->operandNames[k] + "' of " + op->name + " is not a " + kindName(kind) +
                  ": '" + std::string(fields[field]) + "'");
    ++field;
    ++wordCount;
  }

  if (op->form != OperationForm::payload) {
    if (field != fields.size()) return fail(std::string("too many operands for ") + op->name);
    if (loopLines && (op->flow == FlowKind::loop || op->flow == FlowKind::loopTest)) {
      loopLines->push_back({lineNumber, op->flow == FlowKind::loop});
    } else if (op->flow == FlowKind::loop) {
      // No pass could write a program past this nesting, so no listing holds one.
      if (openLoops == kMaxNestedLoops) return fail(passStopText(PassStop::LoopTooDeep));
      ++openLoops;
    } else if (op->flow == FlowKind::loopTest && openLoops > 0) {
      --openLoops;
    }
    callOperation(target, op->opcode, words);
    return true;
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
    return true;
  }

  const std::size_t expected = std::size_t(size.bytes);
  if (field >= fields.size()) return fail(std::string("missing payload of ") + op->name);
  if (field + 1 != fields.size()) return fail(std::string("too many operands for ") + op->name);
  if (!parseHexPayload(fields[field], expected, bytes))
    return fail(std::string("payload of ") + op->name + " must be " + std::to_string(expected) +
                " bytes of hex digits" + (expected == 0 ? " ('-')" : ""));
  static const bit8 none = 0;
  callPayloadOperation(target, op->opcode, words, bytes.empty() ? &none : bytes.data());
  return true;
}

}  // namespace

std::optional<Failure> parseListing(std::string_view text, GraphicInterface& target) {
  std::optional<Failure> failure;
  LineParser parser;
  long lineNumber = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t eol = text.find('\n', at);
    if (eol == std::string_view::npos) eol = text.size();
    if (!parser.parse(text.substr(at, eol - at), ++lineNumber, target, failure)) return failure;
    at = eol + 1;
  }
  return failure;
}

namespace {

// Bytes a listing file is read in; a line that crosses a block is carried into the next one.
constexpr std::size_t kReadBlock = std::size_t(1) << 20;
// A line longer than this is checked against what its operation can hold.
constexpr std::size_t kLongLine = std::size_t(1) << 16;
// Characters allowed per array value in a long line ("-1.17549435e-38" is 15).
constexpr std::size_t kArrayValueChars = 256;

// Removes the comment and turns every run of blanks into one space: the line parses as before.
// Returns true when the line had a comment (what follows up to the line's end is comment too).
bool compactLine(std::string& line) {
  bool comment = false;
  const std::size_t hash = line.find('#');
  if (hash != std::string::npos) {
    line.resize(hash);
    comment = true;
  }
  std::size_t out = 0;
  bool blank = false;
  for (char c : line) {
    if (isBlank(c)) {
      if (!blank) line[out++] = ' ';
      blank = true;
    } else {
      line[out++] = c;
      blank = false;
    }
  }
  line.resize(out);
  return comment;
}

// The longest that a compacted line starting as line can grow and still parse: its operation's
// fixed operands within kLongLine, a payload within what its size operands declare. Fields
// still incomplete at the end of line are not relied on.
std::uint64_t lineAllowance(std::string_view line) {
  std::vector<std::string_view> fields;
  splitFields(line, fields);
  if (!line.empty() && !isBlank(line.back()) && !fields.empty()) fields.pop_back();  // incomplete
  const OperationInfo* op = fields.empty() ? nullptr : findOperation(fields[0]);
  if (!op || op->form != OperationForm::payload) return kLongLine;
  nat words[2] = {};
  std::size_t wordCount = 0;
  OperandKind payloadKind = OperandKind::pos;
  for (int k = 0; k < op->operandCount; ++k) {
    if (!isWordKind(op->kinds[k])) {
      payloadKind = op->kinds[k];
      continue;
    }
    if (wordCount + 1 >= fields.size() || !parseWord(op->kinds[k], fields[wordCount + 1], words[wordCount]))
      return kLongLine;
    ++wordCount;
  }
  // A payload that fails its check makes the line fail anyway; the allowance only bounds it.
  const PayloadSize size = payloadSize(payloadKind, words);
  if (size.check != PayloadCheck::ok) return kLongLine;
  const bool array = payloadKind == OperandKind::ints || payloadKind == OperandKind::floats;
  const std::uint64_t payloadChars = array ? size.bytes / 4 * kArrayValueChars : 2 * size.bytes;
  return kLongLine + payloadChars;
}

// The line that is carried over from one block of the file to the next.
class CarriedLine {
 public:
  bool empty() const { return text_.empty() && !comment_; }
  const std::string& text() const { return text_; }
  // Appends a piece of the line; false when the line has grown past what it can hold.
  bool append(const char* bytes, std::size_t n) {
    if (comment_) return true;
    text_.append(bytes, n);
    if (text_.size() < nextCheck_) return true;
    comment_ = compactLine(text_);
    if (text_.size() > lineAllowance(text_)) return false;
    nextCheck_ = std::max(kLongLine, 2 * text_.size());
    return true;
  }
  void clear() {
    text_.clear();
    comment_ = false;
    nextCheck_ = kLongLine;
  }

 private:
  std::string text_;
  bool comment_ = false;  // the rest of the line is comment
  std::size_t nextCheck_ = kLongLine;
};

Failure tooLongAt(long line) {
  return Failure{FailureKind::Malformed, "line too long for what it holds", {}, Place::line(std::uint64_t(line)), {}};
}

Failure unreadAt(long line) {
  Failure unread = cannotOpen({}, errno ? errno : EIO);
  unread.place = Place::line(std::uint64_t(line));
  return unread;
}

}  // namespace

std::optional<Failure> parseListingFile(std::FILE* in, GraphicInterface& target) {
  std::optional<Failure> failure;
  LineParser parser;
  long lineNumber = 0;
  CarriedLine carried;
  std::unique_ptr<char[]> block(new char[kReadBlock]);
  auto tooLong = [&] { return tooLongAt(lineNumber + 1); };
  for (;;) {
    const std::size_t n = std::fread(block.get(), 1, kReadBlock, in);
    if (n == 0) {
      if (std::ferror(in)) return unreadAt(lineNumber + 1);
      break;
    }
    const char* at = block.get();
    const char* const end = at + n;
    while (at < end) {
      const char* eol = static_cast<const char*>(std::memchr(at, '\n', std::size_t(end - at)));
      if (!eol) {
        if (!carried.append(at, std::size_t(end - at))) return tooLong();
        break;
      }
      if (carried.empty()) {
        if (!parser.parse(std::string_view(at, std::size_t(eol - at)), ++lineNumber, target, failure)) return failure;
      } else {
        if (!carried.append(at, std::size_t(eol - at))) return tooLong();
        if (!parser.parse(carried.text(), ++lineNumber, target, failure)) return failure;
        carried.clear();
      }
      at = eol + 1;
    }
  }
  if (!carried.empty()) parser.parse(carried.text(), ++lineNumber, target, failure);
  return failure;
}

namespace {

// The words of a piece's lines, laid out as GraWriter lays them out in the file.
class EncodedWords final : public InstructionEncoder {
 public:
  std::string bytes;

 protected:
  void instruction(const nat* words, nat count) override {
    bytes.append(reinterpret_cast<const char*>(words), std::size_t(count) * 4);
  }
  void payloadInstruction(const PayloadInstruction& payload) override {
    bytes.append(reinterpret_cast<const char*>(&payload.opcode), 4);
    bytes.append(reinterpret_cast<const char*>(payload.leading), std::size_t(payload.leadingCount) * 4);
    if (payload.byteCount > 0) bytes.append(static_cast<const char*>(payload.bytes), payload.byteCount);
    bytes.append((4 - payload.byteCount % 4) % 4, '\0');
  }
};

// Text per piece: the lines that start in one read block of the file.
constexpr std::size_t kPieceBytes = kReadBlock;
// Read beyond a piece, where its last line most likely ends.
constexpr std::size_t kPieceSlack = std::size_t(64) << 10;

// Whole lines of the listing, parsed on one thread: their words, and what the lines before
// them decide (the line numbers, the loops open) left for the pass that puts the pieces in order.
struct Piece {
  const char* begin = nullptr;
  const char* end = nullptr;
  std::uint64_t offset = 0;  // of begin in the file
  EncodedWords words;
  long lines = 0;                  // parsed, a failing one included
  std::optional<Failure> failure;  // at a line counted from the piece's start
  std::vector<LoopLine> loops;
};

// Appends the bytes [from, to) of the file, held at text (the byte at offset from), to carried
// in the pieces in which parseListingFile reads them; false when the line grew too long.
bool carryAsRead(CarriedLine& carried, const char* text, std::uint64_t from, std::uint64_t to) {
  for (std::uint64_t pos = from; pos < to;) {
    const std::uint64_t next = std::min(to, (pos / kReadBlock + 1) * kReadBlock);
    if (!carried.append(text + (pos - from), std::size_t(next - pos))) return false;
    pos = next;
  }
  return true;
}

// Parses the lines of a piece as parseListingFile parses them: a line that crosses one of its
// read blocks, or ends the file without a newline, is carried as it carries it, so that it is
// refused where it would be.
void parsePiece(Piece& piece) {
  LineParser parser;
  parser.loopLines = &piece.loops;
  piece.words.bytes.clear();
  piece.words.bytes.reserve(std::size_t(piece.end - piece.begin) / 2);
  piece.loops.clear();
  piece.failure.reset();
  piece.lines = 0;
  CarriedLine carried;
  for (const char* at = piece.begin; at < piece.end;) {
    const char* eol = static_cast<const char*>(std::memchr(at, '\n', std::size_t(piece.end - at)));
    const bool terminated = eol != nullptr;
    if (!terminated) eol = piece.end;
    const long line = ++piece.lines;
    const std::uint64_t from = piece.offset + std::uint64_t(at - piece.begin);
    const std::uint64_t to = piece.offset + std::uint64_t(eol - piece.begin);
    if (terminated && from / kReadBlock == to / kReadBlock) {
      if (!parser.parse(std::string_view(at, std::size_t(eol - at)), line, piece.words, piece.failure)) return;
    } else {
      carried.clear();
      if (!carryAsRead(carried, at, from, to)) {
        piece.failure = tooLongAt(line);
        return;
      }
      if (!parser.parse(carried.text(), line, piece.words, piece.failure)) return;
    }
    at = terminated ? eol + 1 : piece.end;
  }
}

}  // namespace

namespace {

// Reads up to n bytes at offset; how many were read (fewer only at the file's end), or -1 with
// errno set.
long long readAt(int fd, char* into, std::size_t n, std::uint64_t offset) {
  std::size_t done = 0;
  while (done < n) {
    const ssize_t got = ::pread(fd, into + done, n - done, off_t(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    done += std::size_t(got);
  }
  return (long long)done;
}

// One piece of a listing file: the lines that start in bytes [k kPieceBytes, (k + 1) kPieceBytes)
// (a line starts at the file's start and after every newline), read and parsed on one thread.
struct FilePiece {
  std::unique_ptr<char[]> text;  // what was read for it
  Piece lines;
  bool reachesEnd = false;  // no line starts after its lines
  bool ready = false;
};

// Reads the rest of the line that starts at offset from the file, as parseListingFile carries
// a line across its read blocks; false when the line grows too long for what it holds. atEnd
// when the file ends the line; error when it cannot be read.
bool carryLine(int fd, std::uint64_t offset, CarriedLine& carried, bool& atEnd, int& error) {
  std::unique_ptr<char[]> block(new char[kReadBlock]);
  for (std::uint64_t pos = offset;;) {
    const std::size_t want = std::size_t((pos / kReadBlock + 1) * kReadBlock - pos);
    const long long got = readAt(fd, block.get(), want, pos);
    if (got < 0) {
      error = errno ? errno : EIO;
      return true;
    }
    const char* eol = static_cast<const char*>(std::memchr(block.get(), '\n', std::size_t(got)));
    const std::size_t used = eol ? std::size_t(eol - block.get()) : std::size_t(got);
    if (!carried.append(block.get(), used)) return false;
    if (eol) return true;
    pos += std::uint64_t(got);
    if (std::size_t(got) < want) {
      atEnd = true;
      return true;
    }
  }
}

// Reads and parses piece k of the listing in fd.
void parseFilePiece(int fd, std::uint64_t k, FilePiece& piece) {
  Piece& lines = piece.lines;
  lines.words.bytes.clear();
  lines.loops.clear();
  lines.failure.reset();
  lines.lines = 0;
  piece.reachesEnd = false;
  const std::uint64_t start = k * kPieceBytes;
  // From the byte before the piece (whose newline would start a line at its first byte) to a
  // little past it.
  const std::uint64_t base = k == 0 ? 0 : start - 1;
  const std::size_t want = std::size_t(start + kPieceBytes + kPieceSlack - base);
  if (!piece.text) piece.text.reset(new char[kPieceBytes + kPieceSlack + 1]);
  char* const text = piece.text.get();
  const long long read = readAt(fd, text, want, base);
  if (read < 0) {
    lines.failure = unreadAt(1);
    return;
  }
  const std::size_t got = std::size_t(read);
  const bool endRead = got < want;
  std::size_t begin = 0;  // of the first line that starts in the piece
  if (k > 0) {
    // A newline at bytes start - 1 ... start + kPieceBytes - 2 starts a line in the piece.
    const void* eol = std::memchr(text, '\n', std::min(got, kPieceBytes));
    begin = eol ? std::size_t(static_cast<const char*>(eol) - text) + 1 : got;
    if (begin >= got) {  // no line starts here
      piece.reachesEnd = endRead && base + got <= start + kPieceBytes;
      return;
    }
  }
  // The end of the last line that starts in the piece: the first newline from the piece's last
  // byte on.
  const std::size_t last = std::size_t(start + kPieceBytes - 1 - base);
  const void* after = last < got ? std::memchr(text + last, '\n', got - last) : nullptr;
  std::size_t whole;  // the bytes of whole lines from text
  bool carries = false;
  if (after) {
    whole = std::size_t(static_cast<const char*>(after) - text) + 1;
  } else if (endRead) {
    whole = got;  // to the file's end, its last line unterminated or not
    piece.reachesEnd = true;
  } else {
    // The last line goes on past what was read: it is carried from its start.
    const void* eol = ::memrchr(text + begin, '\n', std::min(last, got) - begin);
    whole = eol ? std::size_t(static_cast<const char*>(eol) - text) + 1 : begin;
    carries = true;
  }
  lines.begin = text + begin;
  lines.end = text + whole;
  lines.offset = base + begin;
  parsePiece(lines);
  if (!carries || lines.failure) return;
  CarriedLine carried;
  int error = 0;
  const long line = ++lines.lines;
  if (!carryLine(fd, base + whole, carried, piece.reachesEnd, error)) {
    lines.failure = tooLongAt(line);
    return;
  }
  if (error) {
    errno = error;
    lines.failure = unreadAt(line);
    return;
  }
  LineParser parser;
  parser.loopLines = &lines.loops;
  parser.parse(carried.text(), line, lines.words, lines.failure);
}

}  // namespace

std::optional<Failure> assembleListingFile(std::FILE* in, GraWriter& out, WorkPool* pool) {
  struct stat file {};
  const int fd = ::fileno(in);
  const bool regular = ::fstat(fd, &file) == 0 && S_ISREG(file.st_mode);
  if (!pool || pool->threads() < 2 || !regular || std::uint64_t(file.st_size) < std::uint64_t(kPieceBytes))
    return parseListingFile(in, out);
  // The pieces go to the threads in order and to the file in order, at most `window` of them
  // parsed ahead of the writing; the writing (on its own thread) also judges the loops, counts
  // the lines and finds the first failure.
  const std::size_t window = 2 * std::size_t(pool->threads());
  std::vector<FilePiece> pieces(window);
  std::mutex mutex;
  std::condition_variable pieceReady, slotFree;
  std::uint64_t issued = 0, written = 0, limit = ~std::uint64_t(0);
  bool abandoned = false;
  std::optional<Failure> failure;
  std::thread writing([&] {
    long lines = 0;
    int openLoops = 0;
    for (std::uint64_t k = 0;; ++k) {
      FilePiece& piece = pieces[k % window];
      {
        std::unique_lock<std::mutex> lock(mutex);
        pieceReady.wait(lock, [&] { return piece.ready || abandoned; });
        if (abandoned) return;
      }
      for (const LoopLine& loop : piece.lines.loops) {
        if (!loop.opens) {
          if (openLoops > 0) --openLoops;
        } else if (openLoops == kMaxNestedLoops) {
          // No pass could write a program past this nesting, so no listing holds one.
          failure = Failure{FailureKind::Malformed,
                            passStopText(PassStop::LoopTooDeep),
                            {},
                            Place::line(std::uint64_t(lines + loop.line)),
                            {}};
          break;
        } else {
          ++openLoops;
        }
      }
      if (!failure && piece.lines.failure) {
        failure = piece.lines.failure;
        failure->place = Place::line(std::uint64_t(lines) + piece.lines.failure->place.index);
      }
      if (!failure) {
        lines += piece.lines.lines;
        out.writeEncoded(piece.lines.words.bytes.data(), piece.lines.words.bytes.size());
      }
      std::lock_guard<std::mutex> lock(mutex);
      piece.ready = false;
      written = k + 1;
      if (failure || piece.reachesEnd) limit = 0;
      slotFree.notify_all();
      if (limit == 0) return;
    }
  });
  auto abandon = [&] {
    std::lock_guard<std::mutex> lock(mutex);
    abandoned = true;
    pieceReady.notify_all();
    slotFree.notify_all();
  };
  try {
    pool->run(pool->threads(), [&](std::size_t) {
      try {
        for (;;) {
          std::uint64_t k;
          {
            std::unique_lock<std::mutex> lock(mutex);
            slotFree.wait(lock, [&] { return abandoned || issued >= limit || issued < written + window; });
            if (abandoned || issued >= limit) return;
            k = issued++;
          }
          FilePiece& piece = pieces[k % window];
          parseFilePiece(fd, k, piece);
          std::lock_guard<std::mutex> lock(mutex);
          piece.ready = true;
          if (piece.reachesEnd || piece.lines.failure) limit = std::min(limit, k + 1);
          pieceReady.notify_all();
          slotFree.notify_all();
        }
      } catch (...) {
        abandon();
        throw;
      }
    });
  } catch (...) {
    abandon();
    writing.join();
    throw;
  }
  writing.join();
  return failure;
}

}  // namespace kavelo
