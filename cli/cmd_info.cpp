// kavelo-cli info FILE.gra: the header and what the program is made of.
#include <cstdio>

#include "cli/cli_document.h"
#include "cli/cli_messages.h"
#include "cli/commands.h"
#include "core/gra_file.h"
#include "core/instruction_encoder.h"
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

}  // namespace

void addInfoCommand(CLI::App& app, int& exitCode) {
  auto* cmd = app.add_subcommand("info", "Show the header and the instruction counts of a .gra file");
  static std::string path;
  cmd->add_option("FILE", path, "The .gra file")->required();
  cmd->callback([&exitCode] {
    const io::Opened opened = openInput(path, openOptions(path, false), exitCode);
    if (!opened.ok()) return;
    const GraFile& program = *opened.graFile();
    InstructionCounter counter;
    PassOutcome outcome = opened.program->playPass(counter);
    std::printf("file: %s\nflags: %u\ntext length: %u\nversion: %u\nwords: %d\ninstructions: %llu\n", path.c_str(),
                program.flags(), program.textLength(), program.version(), program.wordCount(),
                static_cast<unsigned long long>(counter.total));
    for (const OperationInfo& op : kOperations)
      if (counter.counts[op.opcode])
        std::printf("  %-34s %llu\n", op.name, static_cast<unsigned long long>(counter.counts[op.opcode]));
    exitCode = passExitCode(path, *opened.program, outcome);
  });
}

}  // namespace kavelo::cli
