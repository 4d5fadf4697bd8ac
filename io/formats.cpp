#include "io/formats.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace kavelo::io {
namespace {

std::uint32_t littleEndian(const unsigned char* b) {
  return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
}

bool isTextByte(unsigned char c) {
  return c >= 32 ? c != 127 : (c == '\t' || c == '\n' || c == '\r' || c == 11 || c == 12);
}

// The first word of the first line that is neither blank nor a comment, lower-cased; empty
// when the head holds none.
std::string firstKeyword(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && std::isspace((unsigned char)text[at])) ++at;
    if (at < text.size() && text[at] == '#') {
      at = text.find('\n', at);
      if (at == std::string_view::npos) return {};
      continue;
    }
    std::size_t end = at;
    while (end < text.size() && !std::isspace((unsigned char)text[end])) ++end;
    if (end == text.size()) return {};  // cut off by the end of the head: not a whole word
    std::string word(text.substr(at, end - at));
    std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return word;
  }
  return {};
}

bool isObjKeyword(const std::string& word) {
  static const char* const kKeywords[] = {"v", "vn", "vt", "vp", "f", "o", "g", "s", "l", "p", "mtllib", "usemtl"};
  return std::any_of(std::begin(kKeywords), std::end(kKeywords), [&](const char* k) { return word == k; });
}

}  // namespace

const FormatEntry& formatEntry(FileFormat format) {
  for (const FormatEntry& e : kFormats)
    if (e.format == format) return e;
  return kFormats[0];
}

bool hasExtension(const std::string& path, const char* extension) {
  const std::size_t n = std::char_traits<char>::length(extension);
  if (path.size() < n + 1 || path[path.size() - n - 1] != '.') return false;
  return std::equal(path.end() - std::ptrdiff_t(n), path.end(), extension,
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

std::optional<FileFormat> formatByExtension(const std::string& path) {
  for (const FormatEntry& e : kFormats)
    if (hasExtension(path, e.extension)) return e.format;
  return std::nullopt;
}

std::optional<FileFormat> formatByContent(const unsigned char* head, std::size_t n, std::uint64_t length) {
  // A binary STL: 80 header bytes, a facet count, 50 bytes per facet, nothing after.
  if (n >= 84 && length == 84 + 50 * std::uint64_t(littleEndian(head + 80))) return FileFormat::Stl;
  if (n > 0 && std::all_of(head, head + n, isTextByte)) {
    const std::string word = firstKeyword(std::string_view(reinterpret_cast<const char*>(head), n));
    if (word == "solid") return FileFormat::Stl;
    if (isObjKeyword(word)) return FileFormat::Obj;
    return std::nullopt;
  }
  // A .gra header: flags 0 or 1, a text that ends inside the file, a version of 0 to 4.
  if (n >= 12 && littleEndian(head) <= 1) {
    const std::uint64_t textLength = littleEndian(head + 4);
    if (12 + textLength > length) return std::nullopt;
    if (8 + textLength + 4 <= n && littleEndian(head + 8 + textLength) > 4) return std::nullopt;
    return FileFormat::Gra;
  }
  return std::nullopt;
}

}  // namespace kavelo::io
