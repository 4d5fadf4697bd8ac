#include "export/vertex_runs.h"

#include <array>
#include <cstring>

namespace kavelo {
namespace {

// How each byte stands in a string literal: printable characters as they are, the rest (and the
// quote, the backslash and the question mark, which could start a trigraph) as three-digit octal
// escapes, so a following digit never joins the escape.
struct LiteralByte {
  char text[4];
  std::uint8_t length;
};
constexpr std::array<LiteralByte, 256> kLiteralBytes = [] {
  std::array<LiteralByte, 256> t{};
  for (int b = 0; b < 256; ++b) {
    if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\' && b != '?') {
      t[b] = {{char(b), 0, 0, 0}, 1};
    } else {
      t[b] = {{'\\', char('0' + (b >> 6)), char('0' + ((b >> 3) & 7)), char('0' + (b & 7))}, 4};
    }
  }
  return t;
}();

// Characters of one string-literal line in the data section.
constexpr int kLineChars = 120;

char kindLetter(int kind) { return char('a' + kind); }

}  // namespace

void VertexRun::start(Suite<bit8>& data, std::int32_t number) {
  data_ = &data;
  dataStart_ = data.size();
  number_ = number;
  open_ = true;
  kinds_.clear();
  modes_.clear();
  period_ = 1;
  regular_ = true;
  floatCount_ = 0;
  chunkUsed_ = 0;
  lineUsed_ = 0;
  appendText("extern const char vertexData" + std::to_string(number) + "[] =\n\"");
}

void VertexRun::appendText(std::string_view text) {
  flushChunk();
  data_->appendAll(reinterpret_cast<const bit8*>(text.data()), nat(text.size()));
}

void VertexRun::flushChunk() {
  if (chunkUsed_ == 0) return;
  data_->appendAll(reinterpret_cast<const bit8*>(chunk_), nat(chunkUsed_));
  chunkUsed_ = 0;
}

// Keeps period_ the smallest layout length that the calls so far repeat. A layout that stops
// repeating late (a long mesh, then something else) makes the run irregular rather than being
// searched for again over the whole run.
void VertexRun::notePeriod() {
  if (!regular_) return;
  const std::size_t i = kinds_.size() - 1;
  if (i < period_ || kinds_[i] == kinds_[i - period_]) return;
  if (i >= 4 * kMaxPeriod) {
    regular_ = false;
    return;
  }
  for (std::size_t p = period_ + 1; p <= kMaxPeriod; ++p) {
    bool repeats = true;
    for (std::size_t j = p; j <= i && repeats; ++j) repeats = kinds_[j] == kinds_[j - p];
    if (repeats) {
      period_ = p;
      return;
    }
  }
  regular_ = false;
}

void VertexRun::add(int kind, const float* values) {
  const int n = calls_[kind].floats;
  if (kinds_.empty()) std::memcpy(first_, values, sizeof(float) * std::size_t(n));
  kinds_.push_back(std::uint8_t(kind));
  notePeriod();
  floatCount_ += std::size_t(n);
  // Room for the floats' bytes, escaped (4 characters each at most, and each escape is copied
  // as 4 whatever its length), and line breaks.
  if (sizeof chunk_ - chunkUsed_ < std::size_t(n) * 20 + 8) flushChunk();
  char* out = chunk_ + chunkUsed_;
  for (int k = 0; k < n; ++k) {
    unsigned char bytes[4];
    std::memcpy(bytes, &values[k], 4);
    for (unsigned char b : bytes) {
      const LiteralByte& l = kLiteralBytes[b];
      std::memcpy(out, l.text, 4);
      out += l.length;
      lineUsed_ += l.length;
    }
    if (lineUsed_ >= kLineChars) {
      std::memcpy(out, "\"\n\"", 3);
      out += 3;
      lineUsed_ = 0;
    }
  }
  chunkUsed_ = std::size_t(out - chunk_);
}

int VertexRun::restartKind(std::string_view mode) const {
  std::size_t m = 0;
  while (m < modes_.size() && modes_[m] != mode) ++m;
  return callCount_ + int(m);
}

void VertexRun::addRestart(std::string_view mode) {
  const int kind = restartKind(mode);
  if (std::size_t(kind - callCount_) == modes_.size()) modes_.emplace_back(mode);
  kinds_.push_back(std::uint8_t(kind));
  notePeriod();
}

void VertexRun::cancel() {
  chunkUsed_ = 0;
  if (data_) data_->resize(dataStart_);
  open_ = false;
  kinds_.clear();
}

// The statement that makes call kind with its values from v[firstValue] on.
std::string VertexRun::callText(int kind, int firstValue) const {
  if (kind >= callCount_) return "glEnd(); glBegin(" + modes_[std::size_t(kind - callCount_)] + ");";
  const VertexCall& c = calls_[kind];
  std::string text(c.function);
  text += '(';
  for (int k = 0; k < c.floats; ++k) {
    if (k) text += ", ";
    text += "v[" + std::to_string(firstValue + k) + "]";
  }
  return text + ");";
}

std::string VertexRun::finish() {
  open_ = false;
  appendText("\";\n\n");
  const std::string n = std::to_string(number_);
  auto floatsOf = [&](std::uint8_t kind) { return kind >= callCount_ ? 0 : calls_[kind].floats; };
  std::string body = "\t{\n\t\textern const char vertexData" + n + "[];\n";

  if (regular_) {
    const std::size_t total = kinds_.size(), period = period_;
    const std::size_t records = total / period, tail = total % period;
    // The statements of the first count calls of the layout, reading v.
    auto record = [&](std::size_t count, const char* indent) {
      int values = 0;
      std::string calls;
      for (std::size_t k = 0; k < count; ++k) {
        calls += std::string(indent) + callText(kinds_[k], values) + "\n";
        values += floatsOf(kinds_[k]);
      }
      return std::string(indent) + "float v[" + std::to_string(values) + "];\n" + indent + "memcpy(v, p, sizeof v);\n" +
             calls;
    };
    int recordFloats = 0;
    for (std::size_t k = 0; k < period; ++k) recordFloats += floatsOf(kinds_[k]);
    body += "\t\tconst char * p = vertexData" + n + ";\n";
    if (records == 1 && tail == 0) {
      body += record(period, "\t\t");  // a layout that does not repeat needs no loop
    } else {
      body += "\t\tfor(int r = 0; r < " + std::to_string(records) + "; ++r, p += " + std::to_string(recordFloats * 4) +
              ")\n\t\t{\n" + record(period, "\t\t\t") + "\t\t}\n";
      if (tail > 0) body += "\t\t{\n" + record(tail, "\t\t\t") + "\t\t}\n";
    }
  } else {
    bool used[26] = {};
    int widest = 1;
    for (std::uint8_t kind : kinds_) {
      used[kind] = true;
      if (floatsOf(kind) > widest) widest = floatsOf(kind);
    }
    // The layout of every call, one letter each.
    appendText("extern const char vertexKinds" + n + "[] =\n\"");
    std::string line;
    for (std::size_t k = 0; k < kinds_.size(); ++k) {
      line += kindLetter(kinds_[k]);
      if (line.size() >= std::size_t(kLineChars) && k + 1 < kinds_.size()) {
        appendText(line + "\"\n\"");
        line.clear();
      }
    }
    appendText(line + "\";\n\n");
    body += "\t\textern const char vertexKinds" + n + "[];\n";
    body += "\t\tconst char * p = vertexData" + n + ";\n";
    body += "\t\tfor(int k = 0; k < " + std::to_string(kinds_.size()) + "; ++k)\n\t\t{\n";
    body += "\t\t\tfloat v[" + std::to_string(widest) + "];\n";
    body += "\t\t\tswitch(vertexKinds" + n + "[k])\n\t\t\t{\n";
    for (int kind = 0; kind < callCount_ + int(modes_.size()); ++kind) {
      if (!used[kind]) continue;
      body += std::string("\t\t\t\tcase '") + kindLetter(kind) + "': ";
      if (const int floats = floatsOf(std::uint8_t(kind)))
        body += "memcpy(v, p, " + std::to_string(floats * 4) + "); p += " + std::to_string(floats * 4) + "; ";
      body += callText(kind, 0) + " break;\n";
    }
    body += "\t\t\t}\n\t\t}\n";
  }
  kinds_.clear();
  return body + "\t}\n";
}

}  // namespace kavelo
