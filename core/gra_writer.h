// Writes every operation called on it to a .gra file.
//
// The file is written beside the target under a temporary name and renamed over the target only
// when everything was written, so a failed save never destroys an existing file.
#pragma once

#include <string>

#include "core/instruction_encoder.h"
#include "core/replacing_file.h"

class GraWriter final : public kavelo::InstructionEncoder {
 public:
  GraWriter(const std::string& path, const std::string& text);
  ~GraWriter() override;  // discards the save unless close() completed it

  // Completes the file; false (and nothing at the target changed) when any step failed.
  bool close() { return file_.commit(); }
  // Abandons the save: the target stays as it was.
  void discard() { file_.discard(); }
  bool failed() const { return file_.failed(); }
  const std::string& errorText() const { return file_.errorText(); }

 protected:
  void instruction(const nat* words, nat count) override;
  void payloadInstruction(const kavelo::PayloadInstruction& payload) override;

 private:
  kavelo::ReplacingFile file_;
};
