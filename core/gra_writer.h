// Writes every operation called on it to a .gra file.
//
// The file is written beside the target under a temporary name and renamed over the target only
// when everything was written, so a failed save never destroys an existing file.
#pragma once

#include <optional>
#include <string>

#include "core/gra_recorder.h"
#include "core/instruction_encoder.h"
#include "core/replacing_file.h"

class GraWriter final : public kavelo::InstructionEncoder {
 public:
  GraWriter(const std::string& path, const std::string& text);
  ~GraWriter() override;  // discards the save unless close() completed it

  // Completes the file. None when it is in place; otherwise why not (CannotWrite, naming the
  // file), and nothing at the target changed.
  std::optional<kavelo::Failure> close() { return file_.commit(); }
  // Abandons the save: the target stays as it was.
  void discard() { file_.discard(); }
  bool failed() const { return file_.failed(); }

  // Writes the words of a recorded program as they stand in its blocks, block jumps left out:
  // the words one pass of play would write, without the pass. False, with nothing written,
  // when the program's words are not its file's (holdsItsFileWords).
  bool writeWordsOf(const GraRecorder& program);
  // Writes instructions already turned into file words (each payload padded to whole words, as
  // this writer lays them out), n bytes of them.
  void writeEncoded(const void* bytes, std::size_t n) { file_.write(bytes, n); }

 protected:
  void instruction(const nat* words, nat count) override;
  void payloadInstruction(const kavelo::PayloadInstruction& payload) override;

 private:
  kavelo::ReplacingFile file_;
};
