// kavelo-cli: inspect, assemble, convert and render recorded OpenGL scenes without a window.
#include <CLI/CLI.hpp>

#include "cli/cli_messages.h"
#include "cli/commands.h"
#include "core/version.h"

int main(int argc, char** argv) {
  CLI::App app{"kavelo-cli: inspect, assemble, convert and render recorded OpenGL scenes"};
  app.require_subcommand(1);
  app.set_version_flag("--version", std::string("kavelo-cli ") + kavelo::kVersion, "Print the version and exit");
  bool force = false;
  app.add_flag("--force", force, "Answer Yes to questions about unknown flags or versions");
  int exitCode = kavelo::cli::kExitOk;
  kavelo::cli::addInfoCommand(app, exitCode);
  kavelo::cli::addDumpCommand(app, exitCode);
  kavelo::cli::addAsmCommand(app, exitCode);
  kavelo::cli::addConvertCommand(app, exitCode);
  kavelo::cli::addRenderCommand(app, exitCode);
  kavelo::cli::addBtpcCommand(app, exitCode);
  kavelo::cli::addTexturesCommand(app, exitCode);
  app.parse_complete_callback([&] { kavelo::cli::cliMessages().setForce(force); });
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    int code = app.exit(e);
    return code == 0 ? 0 : kavelo::cli::kExitNoInput;
  }
  return exitCode;
}
