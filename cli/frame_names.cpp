/*
 * Splits a file name pattern around its one number conversion, then builds each picture's name by
 * joining the two halves around the padded frame number.
 */
#include "cli/frame_names.h"

#include <cctype>

namespace kavelo::cli {

std::optional<FrameNames> FrameNames::parse(const std::string& pattern) {
  FrameNames names;
  bool seen = false;
  std::string* text = &names.before_;
  for (std::size_t k = 0; k < pattern.size(); ++k) {
    if (pattern[k] != '%') {
      *text += pattern[k];
      continue;
    }
    if (++k == pattern.size()) return std::nullopt;
    if (pattern[k] == '%') {
      *text += '%';
      continue;
    }
    if (seen) return std::nullopt;
    seen = true;
    if (pattern[k] == '0') {
      names.zeros_ = true;
      ++k;
    }
    int digits = 0;
    for (; k < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[k])); ++k, ++digits)
      names.width_ = names.width_ * 10 + (pattern[k] - '0');
    if (digits > 2 || k == pattern.size() || pattern[k] != 'd') return std::nullopt;
    text = &names.after_;
  }
  if (!seen) return std::nullopt;
  return names;
}

std::string FrameNames::name(unsigned frame) const {
  std::string number = std::to_string(frame);
  // The width is a minimum, so longer numbers stay whole: with "%04d", frame 7 gives "0007" and
  // frame 12345 stays "12345". "%0d" leaves the width at 0 and pads nothing.
  if (number.size() < std::size_t(width_)) number.insert(0, std::size_t(width_) - number.size(), zeros_ ? '0' : ' ');
  return before_ + number + after_;
}

}  // namespace kavelo::cli
