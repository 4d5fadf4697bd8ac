// The text listing of a program: one instruction per line, the operation's name and its operands.
// ListingWriter turns a pass into text; parseListing turns text back into operation calls.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/failure.h"
#include "core/instruction_encoder.h"
#include "core/work_pool.h"

class GraWriter;
class GraFileWords;

namespace kavelo {

// Writes one line per instruction to out, buffering; a writing target, so a pass visits every
// instruction once in program order. Alone in its cache lines: writers that threads fill side by
// side do not share the lines their counts change in.
class alignas(64) ListingWriter final : public InstructionEncoder {
 public:
  explicit ListingWriter(std::FILE* out);
  ~ListingWriter() override;
  // Writes what is buffered to the file (about a megabyte is buffered between writes).
  void flush();
  // Everything written so far when constructed without a file.
  std::string text() const;
  std::string_view view() const { return {data_.get(), size_}; }
  // Forgets what is buffered, keeping the room (for writing the next piece).
  void clear() { size_ = 0; }

 protected:
  void instruction(const nat* words, nat count) override;
  void payloadInstruction(const PayloadInstruction& payload) override;

 private:
  // Where n more bytes may be written (flushing or growing the buffer first).
  char* room(std::size_t n);
  void endLine(char* end);
  char* putFloatCached(char* out, nat bits);
  std::FILE* out_;
  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0, capacity_ = 0;
  // The text of recently written floats: a mesh writes each coordinate several times, and the
  // shortest form costs far more to find than to copy.
  struct FloatText {
    nat bits;
    std::uint8_t length;  // 0: empty
    char text[15];
  };
  std::unique_ptr<FloatText[]> floatTexts_;
};

// One pass of program into a listing written to out, the same text and the same outcome as a
// pass into ListingWriter(out). With a pool of more than one thread a long program is cut into
// pieces at instruction starts, the pieces are formatted at once and written in order, while the
// next ones are formatted.
PassOutcome writeListing(GraphicInterface& program, std::FILE* out, WorkPool* pool);

// writeListing of a .gra file's words, read as the listing is written: memory holds a few pieces
// per thread, not the program. The same text and outcome as a pass over the loaded file, with
// the word the pass stopped at (-1 at the end), or the reason (errno) why the file could not be
// read to its end (the listing then holds the pieces before).
struct FileListing {
  PassOutcome outcome;  // its position is not kept: stopWord tells it
  long long stopWord = -1;
  int readError = 0;
  bool uncut = false;  // playFile: the pass and the cutting into pieces disagreed (see there)
};
FileListing writeFileListing(const GraFileWords& file, std::FILE* out, WorkPool* pool);

// One pass of a file's words into a writing target, read a piece at a time on this thread, as
// writeFileListing reads them. Where the pass stops inside a piece that the cutting went on
// after (or goes on where the cutting stopped), it ends uncut: the target has then received the
// pass up to there, and the caller plays the loaded program instead.
FileListing playFile(const GraFileWords& file, GraphicInterface& target);

// The listing form of operand values.
void appendInt(std::string& out, std::int32_t value);
void appendFloat(std::string& out, float value);

// Parses a whole listing and calls the operation of every line on target, in order. On the first
// malformed line, stops and returns why (Malformed, at that line; the caller names the file);
// target may then have received the lines before it.
std::optional<Failure> parseListing(std::string_view text, GraphicInterface& target);

// The same for a listing read from in as it parses, a block at a time: only the line being parsed
// is held, and a line that grows past what its operation can hold (an endless line) is refused.
// A file that cannot be read fails as CannotOpen, with the system's reason.
std::optional<Failure> parseListingFile(std::FILE* in, GraphicInterface& target);

// parseListingFile into a file writer, the same words and the same failure, with the lines parsed
// in pieces on the pool's threads (when it has more than one, and in is a regular file longer
// than a piece) and written in order by a thread of its own while the next pieces are parsed.
// A piece is the lines that start in one megabyte of the file, each thread reading its own;
// memory holds two pieces per thread, and a line that is longer than a piece.
std::optional<Failure> assembleListingFile(std::FILE* in, GraWriter& out, WorkPool* pool);

}  // namespace kavelo
