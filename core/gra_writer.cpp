#include "core/gra_writer.h"

namespace {
constexpr nat kVersion = 4;
}  // namespace

GraWriter::GraWriter(const std::string& path, const std::string& text) : file_(path) {
  const nat header[2] = {0, nat(text.size())};
  file_.write(header, sizeof header);
  file_.write(text.data(), text.size());
  file_.write(&kVersion, 4);
}

// Only close() completes the file: a writer left behind by a failure or an exception leaves the
// target as it was (the file discards its temporary).
GraWriter::~GraWriter() = default;

void GraWriter::instruction(const nat* words, nat count) { file_.write(words, std::size_t(count) * 4); }

void GraWriter::payloadInstruction(const kavelo::PayloadInstruction& payload) {
  file_.write(&payload.opcode, 4);
  file_.write(payload.leading, std::size_t(payload.leadingCount) * 4);
  if (payload.byteCount > 0) file_.write(payload.bytes, payload.byteCount);
  static const unsigned char pad[3] = {0, 0, 0};
  file_.write(pad, (4 - payload.byteCount % 4) % 4);
}

bool GraWriter::writeWordsOf(const GraRecorder& program) {
  if (!program.holdsItsFileWords()) return false;
  for (std::size_t k = 0; k < program.blockCount(); ++k)
    file_.write(program.block(k), std::size_t(program.instructionWordsIn(k)) * 4);
  return true;
}
