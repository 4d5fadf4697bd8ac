#include "cli/commands.h"

namespace kavelo::cli {

void addInfoCommand(CLI::App& app, int& exitCode) {
  auto* cmd = app.add_subcommand("info", "(not yet)");
  cmd->callback([&exitCode] { exitCode = kExitFailed; });
}

}  // namespace kavelo::cli
