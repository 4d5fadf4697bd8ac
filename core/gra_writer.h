// Writes every operation called on it to a .gra file.
//
// The file is written beside the target under a temporary name and renamed over the target
// only when everything was written, so a failed save never destroys an existing file.
#pragma once

#include <string>
#include <vector>

#include "core/instruction_encoder.h"

class GraWriter final : public kavelo::InstructionEncoder {
 public:
  GraWriter(const std::string& path, const std::string& text);
  ~GraWriter() override;  // closes as close() does if it was not called

  // Completes the file; false (and nothing at the target changed) when any step failed.
  bool close();
  // Abandons the save: the target stays as it was.
  void discard();
  bool failed() const { return failed_; }
  const std::string& errorText() const { return error_; }

 protected:
  void instruction(const nat* words, nat count) override;
  void payloadInstruction(const kavelo::PayloadInstruction& payload) override;

 private:
  void put(const void* bytes, std::size_t n);
  void flushBuffer();
  void fail(const std::string& what);

  std::string path_, temporary_;
  int fd_ = -1;
  bool failed_ = false, closed_ = false;
  std::string error_;
  std::vector<unsigned char> buffer_;
};
