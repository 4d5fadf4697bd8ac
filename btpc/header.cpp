#include "btpc/header.h"

#include <algorithm>
#include <cstring>

#include "btpc/btpc.h"
#include "btpc/model.h"

namespace kavelo::btpc {
namespace {

constexpr char kMagic[] = "btpc 4.";
constexpr int kMagicLength = 7;
constexpr int kWindowLength = 32;
constexpr int kMaxTokenLength = 11;

// The header window, scanned like "%s %d %d%c": the text ends at the window's end or at its
// first zero byte.
class WindowScanner {
 public:
  WindowScanner(const char* text, int length) : text_(text), end_(length) {
    const void* zero = std::memchr(text, 0, std::size_t(length));
    if (zero) end_ = int(static_cast<const char*>(zero) - text);
  }

  bool token(std::string& out) {
    skipBlanks();
    int start = at_;
    while (at_ < end_ && !blank(text_[at_])) ++at_;
    out.assign(text_ + start, std::size_t(at_ - start));
    return at_ > start;
  }

  // A signed decimal integer; values too large for the size limit come back as the limit + 1.
  bool integer(int& out) {
    skipBlanks();
    bool negative = false;
    if (at_ < end_ && (text_[at_] == '+' || text_[at_] == '-')) negative = text_[at_++] == '-';
    int start = at_;
    long long value = 0;
    while (at_ < end_ && text_[at_] >= '0' && text_[at_] <= '9') {
      value = value * 10 + (text_[at_++] - '0');
      if (value > kBtpcMaxSide) value = kBtpcMaxSide + 1;
    }
    if (at_ == start) return false;
    out = int(negative ? -value : value);
    return true;
  }

 private:
  static bool blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
  void skipBlanks() {
    while (at_ < end_ && blank(text_[at_])) ++at_;
  }

  const char* text_;
  int end_;
  int at_ = 0;
};

bool interpretToken(const std::string& token, StreamHeader& header) {
  if (token.size() > std::size_t(kMaxTokenLength)) return false;
  if (token[0] != 'a' && token[0] != 'b') {
    header.planes = 1;
    header.levels = 4;
    header.colourY = false;
    header.reducedChroma = false;
    return true;
  }
  // Characters past the end of the token read as zero bytes, as in a terminated string.
  auto at = [&](std::size_t i) { return i < token.size() ? token[i] : '\0'; };
  if (at(3) != '4') return false;
  if (at(1) < '1' || at(1) > '3' || at(2) < '0' || at(2) > '9') return false;
  header.planes = at(1) - '0';
  header.levels = at(2) - '0';
  header.colourY = at(4) == 'Y';
  header.reducedChroma = at(5) != '0';
  if (header.colourY && header.planes != 3) return false;
  // Without the colour model the replication never happens, and planes after the first would
  // be delivered with their uncoded samples and zero markers.
  if (header.reducedChroma && !header.colourY && header.planes > 1) return false;
  return true;
}

}  // namespace

bool readHeader(IReadSeekFile& stream, StreamHeader& header, std::int64_t maxPixels) {
  char magic[kMagicLength];
  if (stream.read(magic, 1, kMagicLength) != nat(kMagicLength) || std::memcmp(magic, kMagic, kMagicLength) != 0)
    return false;
  char window[kWindowLength];
  nat got = stream.read(window, 1, kWindowLength);
  if (got > nat(kWindowLength)) got = kWindowLength;

  stream.rewind();
  for (int line = 0; line < 3; ++line) {
    bit8 byte = 0;
    do {
      if (!stream.getByte(&byte)) return false;  // the stream ends inside the text header
    } while (byte != '\n');
  }

  WindowScanner scan(window, int(got));
  std::string token;
  if (!scan.token(token) || !scan.integer(header.rows) || !scan.integer(header.cols)) return false;
  if (!interpretToken(token, header)) return false;
  if (header.rows < 1 || header.cols < 1 || header.rows > kBtpcMaxSide || header.cols > kBtpcMaxSide) return false;
  if (std::int64_t(header.rows) * header.cols > std::min(maxPixels, kBtpcMaxPixels)) return false;

  for (int i = 0; i < 2 * header.levels; ++i) {
    bit8 q = 0;
    if (!stream.getByte(&q) || q == 0) return false;
    header.quantizers[i] = q;
  }
  bit8 m = 0;
  if (!stream.getByte(&m)) return false;
  header.maxValue = m;
  return true;
}

}  // namespace kavelo::btpc
