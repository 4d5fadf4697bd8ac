// The one shape of "it failed" for opening and saving documents: what kind of failure, the words
// for the user, the file it is about and, where known, the place in it.
#pragma once

#include <string>

namespace kavelo::io {

enum class FailureKind {
  CannotOpen,     // the file cannot be opened or read, or is not a regular file
  Declined,       // a question about unknown flags or an unknown version was answered No
  Malformed,      // the contents are not a program or mesh that can be read
  NotAProgram,    // a mesh given where only a .gra program is read
  NoMemory,       // an allocation failed while reading or writing
  UnknownFormat,  // an output name whose extension names no format that can be written
  Stopped,        // the pass over the program stopped at a bad instruction; nothing was written
  CannotWrite,    // the output cannot be created or written
  Cancelled,      // the user cancelled the save; nothing was written
};

struct Failure {
  FailureKind kind = FailureKind::Malformed;
  std::string text;    // what went wrong ("Can't to open file", "expected \"vertex\"", ...)
  std::string file;    // the file it is about
  std::string place;   // "line 12", "facet 3"; empty when the whole file is meant
  std::string reason;  // the system's reason for a file that cannot be opened ("Is a directory")

  // "FILE: PLACE: TEXT"; a file that cannot be opened reads "Can't to open file FILE: REASON".
  std::string message() const;
};

// "not enough memory ..." for file, for the command boundaries and readers that catch bad_alloc.
Failure noMemory(const std::string& file, const std::string& doing);

}  // namespace kavelo::io
