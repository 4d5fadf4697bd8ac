#include "cli/commands.h"

namespace kavelo::cli {

void addDumpCommand(CLI::App& app, int& exitCode) {
  auto* cmd = app.add_subcommand("dump", "(not yet)");
  cmd->callback([&exitCode] { exitCode = kExitFailed; });
}

}  // namespace kavelo::cli
