// kavelo-cli info FILE.gra: the header and what the program is made of.
#include <cstdio>

#include "cli/cli_document.h"
#include "cli/cli_messages.h"
#include "cli/commands.h"
#include "core/gra_file.h"
#include "core/graphic_interface.h"
#include "core/operation_info.h"

namespace kavelo::cli {
namespace {

// Counts the instructions of a pass by opcode, answering as a writing target answers (the pass
// goes through the program as a save would write it). Every operation counts itself: nothing is
// encoded on the way, which would cost more than the count.
class InstructionCounter final : public GraphicInterface {
 public:
  std::uint64_t counts[kOpcodeLimit] = {};
  std::uint64_t total = 0;

// The macro body reads as the function it defines.
// clang-format off
#define X(name, opcode, form, result, ...)                                 \
  KV_RESULT_##result name(KV_LIST(KV_UNNAMED_PARAM, __VA_ARGS__)) override { \
    count(opcode);                                                         \
    KV_WRITER_RETURN_##result                                              \
  }
  // clang-format on
  KAVELO_OPERATIONS(X)
#undef X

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
