#include "cli/commands.h"

namespace kavelo::cli {

void addAsmCommand(CLI::App& app, int& exitCode) {
  auto* cmd = app.add_subcommand("asm", "(not yet)");
  cmd->callback([&exitCode] { exitCode = kExitFailed; });
}

}  // namespace kavelo::cli
