// kavelo-cli dump FILE.gra: the text listing of a program on standard output.
#include <cstdio>

#include "cli/cli_document.h"
#include "cli/cli_messages.h"
#include "cli/commands.h"
#include "core/listing.h"

namespace kavelo::cli {

void addDumpCommand(CLI::App& app, int& exitCode) {
  auto* cmd = app.add_subcommand("dump", "Print the text listing of a .gra program");
  static std::string path;
  cmd->add_option("FILE", path, "The .gra file")->required();
  cmd->callback([&exitCode] {
    const io::Opened opened = openInput(path, openOptions(path, false), exitCode);
    if (!opened.ok()) return;
    WorkPool pool(WorkPool::machineThreads());
    PassOutcome outcome = writeListing(*opened.program, stdout, &pool);
    std::fflush(stdout);
    exitCode = passExitCode(path, *opened.program, outcome);
  });
}

}  // namespace kavelo::cli
