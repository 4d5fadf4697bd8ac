// kavelo-cli: inspect, assemble, convert and render recorded OpenGL scenes without a window.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <new>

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
  kavelo::cli::addThumbnailCommand(app, exitCode);
  app.parse_complete_callback([&] { kavelo::cli::cliMessages().setForce(force); });
  // No exception leaves a command: memory running out or a stream that fails ends it with an
  // error line and the exit code of failed work.
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    int code = app.exit(e);
    return code == 0 ? 0 : kavelo::cli::kExitNoInput;
  } catch (const std::bad_alloc&) {
    std::fputs("kavelo-cli: not enough memory\n", stderr);
    return kavelo::cli::kExitFailed;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kavelo-cli: %s\n", e.what());
    return kavelo::cli::kExitFailed;
  }
  return exitCode;
}
