// A program loaded from a .gra file: a header, then the program's words to the end of the file.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/graphic_interface.h"

enum class GraLoadError {
  None,
  Open,         // the file cannot be opened or read
  Flags,        // unknown flags, and the question was declined
  Version,      // unknown version, and the question was declined
  TooShort,     // shorter than its header
  TextPastEnd,  // the header text runs past the end of the file
  TooLarge,     // more words than a program can count
  NoMemory,
};

class GraFile final : public GraphicInterface {
 public:
  // Answers a question about the header ("Unknown flags. Continue?"); true means Yes.
  using Confirm = std::function<bool(const std::string& question)>;

  // Loads the file at once; always yields an object, with no words when loading failed. The
  // questions go to the message service, and so does "Can't to open file".
  explicit GraFile(const std::string& path);
  // The same, silent: questions go to confirm (none: every answer is No), and a failure is only
  // recorded, for the caller to show.
  GraFile(const std::string& path, const Confirm& confirm);
  ~GraFile() override;

  std::int32_t wordCount() const { return count_; }
  const nat* words() const { return words_.get(); }
  Position programStart() override { return count_ > 0 ? words_.get() : nullptr; }
  Position programEnd() override { return count_ > 0 ? words_.get() + count_ : nullptr; }

  GraLoadError error() const { return error_; }
  // Why nothing was loaded, for the user ("" when the file loaded).
  std::string errorText() const;
  // The system's error number when the file could not be opened or read (0 otherwise).
  int systemError() const { return errno_; }
  // The header fields as read (0 when the file was too short for them).
  nat flags() const { return flags_; }
  nat textLength() const { return textLength_; }
  nat version() const { return version_; }

 private:
  void load(const std::string& path, const Confirm& confirm, bool tellOpenFailure);

  std::int32_t count_ = 0;
  int errno_ = 0;
  std::unique_ptr<nat[]> words_;
  GraLoadError error_ = GraLoadError::None;
  nat flags_ = 0, textLength_ = 0, version_ = 0;
};
