// The one shape of "it failed", for every library and both front ends: what kind of failure, the
// words for the user, the file it is about and, where known, the place in it. Libraries return it;
// only the front ends show it, once.
#pragma once

#include <cstdint>
#include <string>

namespace kavelo {

enum class FailureKind {
  CannotOpen,     // the file cannot be opened or read, or is not a regular file
  Declined,       // a question about unknown flags or an unknown version was answered No
  Malformed,      // the contents are not a program, mesh, listing or image that can be read (or encoded)
  NotAProgram,    // a mesh given where only a .gra program is read
  NoMemory,       // an allocation failed while reading or writing
  UnknownFormat,  // an output name whose extension names no format that can be written
  Stopped,        // the pass over the program stopped at a bad instruction; nothing was written
  CannotWrite,    // the output cannot be created or written
  Cancelled,      // the user cancelled the save; nothing was written
  NoContext,      // no OpenGL context can be made to draw in
};

// Where in a file a failure was found: a line of a text file (from 1) or a facet of a binary
// STL (from 0); none when the whole file is meant.
struct Place {
  enum class Kind { None, Line, Facet };
  Kind kind = Kind::None;
  std::uint64_t index = 0;

  static Place line(std::uint64_t n) { return {Kind::Line, n}; }
  static Place facet(std::uint64_t n) { return {Kind::Facet, n}; }
  bool empty() const { return kind == Kind::None; }
  // "line 12", "facet 3"; "" for none.
  std::string text() const;
  bool operator==(const Place&) const = default;
};

struct Failure {
  FailureKind kind = FailureKind::Malformed;
  std::string text;    // what went wrong ("Can't to open file", "expected \"vertex\"", ...)
  std::string file;    // the file it is about; "" when the caller names it
  Place place;         // where in the file
  std::string reason;  // the system's reason for a file that cannot be opened ("Is a directory")

  // "FILE: PLACE: TEXT"; a file that cannot be opened reads "Can't to open file FILE: REASON".
  std::string message() const;
  // "PLACE: TEXT", without the file.
  std::string detail() const;
};

// "not enough memory to DOING", for the readers and command boundaries that catch bad_alloc.
Failure noMemory(const std::string& file, const std::string& doing);

// "Can't to open file" for path, with the system's reason for error (none for 0).
Failure cannotOpen(const std::string& path, int error);

}  // namespace kavelo
