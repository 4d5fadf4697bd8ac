#include "cli/commands.h"

namespace kavelo::cli {

void addConvertCommand(CLI::App& app, int& exitCode) {
  auto* cmd = app.add_subcommand("convert", "(not yet)");
  cmd->callback([&exitCode] { exitCode = kExitFailed; });
}

}  // namespace kavelo::cli
