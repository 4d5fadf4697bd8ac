/*
 * Plays a program once into an encoder that records its instructions, then formats single lines
 * from that record on demand. An ordinary instruction leaves its opcode and operand words in
 * words_; a payload instruction is formatted during the pass and leaves its opcode and the number
 * of its stored line. wordsAt_ and fileOffset_ gain one entry each per instruction, so one index k
 * serves both.
 */
#include "inspect/program_index.h"

#include <algorithm>
#include <cctype>

#include "core/instruction_encoder.h"
#include "core/listing.h"
#include "core/operand_decoding.h"
#include "core/operation_info.h"

namespace kavelo {

namespace {

// A listing line without its line feed, cut at maxLength characters.
std::string lineOf(const std::string& text, std::size_t maxLength) {
  std::size_t n = text.size();
  if (n && text[n - 1] == '\n') --n;
  if (n <= maxLength) return text.substr(0, n);
  return text.substr(0, maxLength) + "...";
}

bool containsIgnoringCase(std::string_view text, std::string_view part) {
  // std::tolower is undefined for negative values other than EOF, which a plain char may hold;
  // hence the cast.
  auto lower = [](char c) { return char(std::tolower(static_cast<unsigned char>(c))); };
  return std::search(text.begin(), text.end(), part.begin(), part.end(),
                     [&](char a, char b) { return lower(a) == lower(b); }) != text.end();
}

}  // namespace

// The writing pass that fills an index.
class ProgramIndexer final : public InstructionEncoder {
 public:
  explicit ProgramIndexer(ProgramIndex& index) : index_(index) { index_.counts_.assign(kOpcodeLimit, 0); }

  void buildMipmaps(std::int32_t width, std::int32_t height, const bit8* pixels) override {
    // size() is read before the base class encodes the call, so it is the index this instruction
    // is about to get.
    ProgramIndex::Texture t{index_.size(), false, width, height, {}};
    if (width > 0 && height > 0 && keep(pixelBytes(width, height)))
      t.bytes.assign(pixels, pixels + pixelBytes(width, height));
    index_.textures_.push_back(std::move(t));
    InstructionEncoder::buildMipmaps(width, height, pixels);
  }
  void buildMipmapsBtpc(std::int32_t size, const bit8* stream) override {
    ProgramIndex::Texture t{index_.size(), true, 0, 0, {}};
    if (size > 0 && keep(std::uint64_t(size))) t.bytes.assign(stream, stream + size);
    index_.textures_.push_back(std::move(t));
    InstructionEncoder::buildMipmapsBtpc(size, stream);
  }

 protected:
  void instruction(const nat* words, nat count) override {
    start(words[0], count);
    index_.wordsAt_.push_back(std::uint32_t(index_.words_.size()));
    index_.words_.insert(index_.words_.end(), words, words + count);
  }
  void payloadInstruction(const PayloadInstruction& payload) override {
    // Counts the words of the file form, not the two stored in words_: with 2 leading words and 10
    // payload words, the next offset moves by 13.
    start(payload.opcode, 1 + payload.leadingCount + payloadWords(payload.byteCount));
    ListingWriter text(nullptr);
    callPayloadOperation(text, payload.opcode, payload.leading, payload.bytes);
    // The opcode and the number of the line, so that opcode() reads every instruction alike.
    index_.wordsAt_.push_back(ProgramIndex::kPayloadBit | std::uint32_t(index_.words_.size()));
    index_.words_.push_back(payload.opcode);
    index_.words_.push_back(nat(index_.payloadLines_.size()));
    index_.payloadLines_.push_back(lineOf(text.text(), 4096));
  }

 private:
  void start(nat opcode, std::uint64_t fileWords) {
    // The offset is stored before it advances: instructions of 3 and 5 words start at 0 and 3, and
    // next_ ends at 8.
    index_.fileOffset_.push_back(next_);
    next_ += fileWords;
    if (opcode < kOpcodeLimit) ++index_.counts_[opcode];
  }
  ProgramIndex& index_;
  std::uint64_t next_ = 0;
  std::uint64_t textureBytes_ = 0;

 public:
  std::uint64_t words() const { return next_; }
  // Pixels and streams are kept for the thumbnails up to this many bytes in all; textures
  // beyond it are listed without them.
  static constexpr std::uint64_t kTextureBytesKept = 64u << 20;
  bool keep(std::uint64_t bytes) {
    // A refused texture uses up none of the budget: with 60 MiB kept, one of 10 MiB is refused and
    // a later one of 3 MiB still fits.
    if (textureBytes_ + bytes > kTextureBytesKept) return false;
    textureBytes_ += bytes;
    return true;
  }
};

ProgramIndex::ProgramIndex(GraphicInterface& program) {
  ProgramIndexer indexer(*this);
  outcome_ = program.playPass(indexer);
  totalWords_ = indexer.words();
}

nat ProgramIndex::opcode(std::size_t k) const { return words_[wordsAt_[k] & ~kPayloadBit]; }

std::string ProgramIndex::line(std::size_t k, std::size_t maxLength) const {
  const std::uint32_t at = wordsAt_[k];
  // Payload lines were already cut at 4096 characters during the pass, so a larger maxLength
  // brings back no more, and find() searches only that much.
  if (at & kPayloadBit) return lineOf(payloadLines_[words_[(at & ~kPayloadBit) + 1]], maxLength);
  ListingWriter text(nullptr);
  callOperation(text, words_[at], words_.data() + at + 1);
  return lineOf(text.text(), maxLength);
}

std::size_t ProgramIndex::instructionAtWord(std::uint64_t offset) const {
  if (offset >= totalWords_) return npos;
  // Finds the first start beyond offset and steps back one: with starts 0, 3, 8 and offset 5 it
  // finds index 2 and returns 1. The first start is 0, and the check above covers an empty index,
  // so the step back cannot underflow.
  auto it = std::upper_bound(fileOffset_.begin(), fileOffset_.end(), offset);
  return std::size_t(it - fileOffset_.begin()) - 1;
}

std::size_t ProgramIndex::instructionAt(GraphicInterface& program, Position position) const {
  if (!position) return npos;
  const long long offset = program.wordOffset(position);
  if (offset < 0) return npos;
  const std::size_t k = instructionAtWord(std::uint64_t(offset));
  // A position inside an instruction gives npos; only an exact start matches.
  return k != npos && fileOffset_[k] == std::uint64_t(offset) ? k : npos;
}

std::size_t ProgramIndex::find(std::string_view text, std::size_t from) const {
  const std::size_t n = size();
  if (n == 0 || text.empty()) return npos;
  // The line at from is tested first, and a from past the end restarts at 0. With n = 5 and from =
  // 3 the order is 3, 4, 0, 1, 2.
  from = from < n ? from : 0;
  for (std::size_t step = 0; step < n; ++step) {
    const std::size_t k = (from + step) % n;
    if (containsIgnoringCase(line(k, 1 << 20), text)) return k;
  }
  return npos;
}

}  // namespace kavelo
