/*
 * Joins the filled-in parts of a failure into one message for the user.
 */
#include "io/failure.h"

namespace kavelo::io {

std::string Failure::message() const {
  if (kind == FailureKind::CannotOpen) {
    std::string m = text;
    if (!file.empty()) m += " " + file;
    if (!reason.empty()) m += ": " + reason;
    return m;
  }
  // An empty part drops its separator too, so without a place the message is "FILE: TEXT".
  std::string m;
  if (!file.empty()) m = file + ": ";
  if (!place.empty()) m += place + ": ";
  return m + text;
}

Failure noMemory(const std::string& file, const std::string& doing) {
  return {FailureKind::NoMemory, "not enough memory to " + doing, file, {}, {}};
}

}  // namespace kavelo::io
