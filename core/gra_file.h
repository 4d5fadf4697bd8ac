// A program loaded from a .gra file: a header, then the program's words to the end of the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/failure.h"
#include "core/graphic_interface.h"

class GraFile final : public GraphicInterface {
 public:
  // Answers a question about the header ("Unknown flags. Continue?"); true means Yes.
  using Confirm = std::function<bool(const std::string& question)>;

  // Loads the file at once; always yields an object, with no words when loading failed. The
  // questions go to confirm (none: every answer is No); nothing is shown: a failure is only
  // recorded, for the caller to show.
  GraFile(const std::string& path, const Confirm& confirm);
  ~GraFile() override;

  std::int32_t wordCount() const { return count_; }
  const nat* words() const { return words_.get(); }
  Position programStart() override { return count_ > 0 ? words_.get() : nullptr; }
  Position programEnd() override { return count_ > 0 ? words_.get() + count_ : nullptr; }

  // Why no words were loaded, naming the file: it cannot be opened or read (CannotOpen, with the
  // system's reason), a header question was answered No (Declined), it is too short, too large
  // or holds no instructions (Malformed), or its words do not fit in memory (NoMemory). None
  // when words were loaded.
  const std::optional<kavelo::Failure>& failure() const { return failure_; }
  // The header fields as read (0 when the file was too short for them).
  nat flags() const { return flags_; }
  nat textLength() const { return textLength_; }
  nat version() const { return version_; }

 private:
  void load(const std::string& path, const Confirm& confirm);

  std::int32_t count_ = 0;
  std::unique_ptr<nat[]> words_;
  std::optional<kavelo::Failure> failure_;
  nat flags_ = 0, textLength_ = 0, version_ = 0;
};

// A .gra file whose header is read as GraFile reads it (the same questions and failures) and whose
// words stay in the file, for a caller that reads them once, a run at a time (a listing written
// while the file is read, in memory of a few runs instead of the whole program).
class GraFileWords {
 public:
  GraFileWords(const std::string& path, const GraFile::Confirm& confirm);
  ~GraFileWords();
  GraFileWords(const GraFileWords&) = delete;
  GraFileWords& operator=(const GraFileWords&) = delete;

  // As GraFile::failure(); none when the file holds words.
  const std::optional<kavelo::Failure>& failure() const { return failure_; }
  std::uint64_t wordCount() const { return count_; }
  // The header fields as read (0 when the file was too short for them).
  nat flags() const { return flags_; }
  nat textLength() const { return textLength_; }
  nat version() const { return version_; }
  // Reads the words [first, first + n) into `into`; false when they cannot be read or are no
  // longer there (the file shrank), with errno set to the reason.
  bool read(std::uint64_t first, nat* into, std::size_t n) const;

 private:
  int fd_ = -1;
  std::uint64_t bodyAt_ = 0, count_ = 0;
  nat flags_ = 0, textLength_ = 0, version_ = 0;
  std::optional<kavelo::Failure> failure_;
};
