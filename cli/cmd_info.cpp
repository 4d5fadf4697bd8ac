// kavelo-cli info FILE.gra: the header and what the program is made of.
#include <cstdio>

#include "cli/cli_document.h"
#include "cli/cli_messages.h"
#include "cli/commands.h"
#include "core/gra_file.h"
#include "core/instruction_counter.h"
#include "core/listing.h"
#include "core/operation_info.h"

namespace kavelo::cli {
namespace {

// The header and the counts of a file.
void print(const std::string& path, const GraFileWords& file, const InstructionCounter& counter) {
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
    // The words are read a piece at a time and counted on the threads: memory holds a few
    // pieces, not the program.
    const io::OpenedWords opened = io::openWords(path, openOptions(path, false));
    if (!opened.ok()) {
      if (opened.failure) reportFailure(*opened.failure);
      exitCode = kExitNoInput;
      return;
    }
    const GraFileWords& file = *opened.file;
    InstructionCounter counter;
    WorkPool pool(WorkPool::machineThreads());
    const FileListing pass = countFileInstructions(file, counter, &pool);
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
