// kavelo-cli info FILE.gra: the header and what the program is made of.
#include <cstdio>

#include "cli/cli_document.h"
#include "cli/cli_messages.h"
#include "cli/commands.h"
#include "core/gra_file.h"
#include "core/instruction_encoder.h"
#include "core/listing.h"
#include "core/operation_info.h"

namespace kavelo::cli {
namespace {

// Counts the instructions of a pass by opcode.
class InstructionCounter final : public InstructionEncoder {
 public:
  std::uint64_t counts[kOpcodeLimit] = {};
  std::uint64_t total = 0;

 protected:
  void instruction(const nat* words, nat) override { count(words[0]); }
  void payloadInstruction(const PayloadInstruction& payload) override { count(payload.opcode); }

 private:
  void count(nat opcode) {
    ++counts[opcode];
    ++total;
  }
};

// The header and the counts of a file.
template <class File>
void print(const std::string& path, const File& file, const InstructionCounter& counter) {
  std::printf("file: %s\nflags: %u\ntext length: %u\nversion: %u\nwords: %d\ninstructions: %llu\n", path.c_str(),
              file.flags(), file.textLength(), file.version(), int(file.wordCount()),
              static_cast<unsigned long long>(counter.total));
  for (const OperationInfo& op : kOperations)
    if (counter.counts[op.opcode])
      std::printf("  %-34s %llu\n", op.name, static_cast<unsigned long long>(counter.counts[op.opcode]));
}

}  // namespace

void addInfoCommand(CLI::App& app, int& exitCode) {
  auto* cmd = app.add_subcommand("info", "Show the header and the instruction counts of a .gra file");
  static std::string path;
  cmd->add_option("FILE", path, "The .gra file")->required();
  cmd->callback([&exitCode] {
    // The words are read a piece at a time as they are counted: memory holds a piece, not the
    // program.
    const io::OpenedWords opened = io::openWords(path, openOptions(path, false));
    if (!opened.ok()) {
      if (opened.failure) reportFailure(*opened.failure);
      exitCode = kExitNoInput;
      return;
    }
    const GraFileWords& file = *opened.file;
    InstructionCounter counter;
    const FileListing pass = playFile(file, counter);
    if (pass.uncut) {
      // The pieces and the pass disagreed: the whole program, loaded, in one pass.
      const io::Opened loaded = openInput(path, openOptions(path, false), exitCode);
      if (!loaded.ok()) return;
      InstructionCounter again;
      const PassOutcome outcome = loaded.program->playPass(again);
      print(path, *loaded.graFile(), again);
      exitCode = passExitCode(path, *loaded.program, outcome);
      return;
    }
    if (pass.readError) {
      reportFailure(cannotOpen(path, pass.readError));
      exitCode = kExitNoInput;
      return;
    }
    print(path, file, counter);
    if (pass.outcome.ok()) {
      exitCode = kExitOk;
    } else {
      reportError(path, describePassStop(pass.stopWord, pass.outcome.stop));
      exitCode = kExitFailed;
    }
  });
}

}  // namespace kavelo::cli
