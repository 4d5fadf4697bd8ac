/*
 * Composes the user's line from a failure's parts, the place joined first and the file put before
 * it.
 */
#include "core/failure.h"

#include <cstring>

namespace kavelo {

std::string Place::text() const {
  switch (kind) {
    case Kind::Line: return "line " + std::to_string(index);
    case Kind::Facet: return "facet " + std::to_string(index);
    case Kind::None: break;
  }
  return {};
}

// The kind decides, not the index, so facet 0 still gives "facet 0: ...".
std::string Failure::detail() const { return place.empty() ? text : place.text() + ": " + text; }

std::string Failure::message() const {
  // The file follows the words here, and any place is left out.
  if (kind == FailureKind::CannotOpen) {
    std::string m = text;
    if (!file.empty()) m += " " + file;
    if (!reason.empty()) m += ": " + reason;
    return m;
  }
  return file.empty() ? detail() : file + ": " + detail();
}

Failure noMemory(const std::string& file, const std::string& doing) {
  return {FailureKind::NoMemory, "not enough memory to " + doing, file, {}, {}};
}

Failure cannotOpen(const std::string& path, int error) {
  Failure f{FailureKind::CannotOpen, "Can't to open file", path, {}, {}};
  // Copied at once, since a later strerror call may overwrite its buffer.
  if (error != 0) f.reason = std::strerror(error);
  return f;
}

}  // namespace kavelo
