// A file written under a temporary name beside its target and renamed over the target only when
// everything was written: a failed save never destroys the file that was there. The new file
// keeps the mode (and, where the process may, the owner) of the file it replaces. The temporary
// file is named .TARGET.kavelo-tmp-XXXXXX; SIGINT and SIGTERM remove it before the process ends
// (when the program has no handler of its own for them), SIGKILL leaves it behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/failure.h"

namespace kavelo {

// Removes the temporary file of every save not yet complete. Async-signal-safe: for a handler that
// ends the process (a time limit).
void removeTemporaryFiles();

class ReplacingFile {
 public:
  explicit ReplacingFile(std::string target);
  ~ReplacingFile();  // discards the temporary file unless commit() succeeded
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  // Appends bytes (buffered); after the first failure nothing more is written.
  void write(const void* bytes, std::size_t n);
  // Writes what is buffered, makes it durable and renames it over the target. None when the
  // file is in place; otherwise why not (CannotWrite, naming the target: "cannot create the
  // file: <reason>" and the like), and the target stays as it was.
  std::optional<Failure> commit();
  // Abandons the file; the target stays as it was.
  void discard();

  bool failed() const { return failed_; }
  const std::string& target() const { return target_; }

 private:
  void flushBuffer();
  void writeOut(const unsigned char* bytes, std::size_t n);  // straight to the file
  void fail(const char* what, int error);

  std::string target_, temporary_;
  int fd_ = -1;
  int slot_ = -1;  // where the signal handler finds the temporary file
  bool failed_ = false, finished_ = false;
  bool releaseTarget_ = false;  // the target's cached pages are still to be let go
  std::string error_;
  std::vector<unsigned char> buffer_;
  // Bytes written to the file, and how many of them the system was asked to start writing out.
  std::uint64_t written_ = 0, flushing_ = 0;
};

}  // namespace kavelo
