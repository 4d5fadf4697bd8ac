// kavelo-cli dump FILE.gra: the text listing of a program on standard output.
#include <cstdio>

#include "cli/cli_messages.h"
#include "cli/commands.h"
#include "core/gra_file.h"
#include "core/listing.h"

namespace kavelo::cli {

void addDumpCommand(CLI::App& app, int& exitCode) {
  auto* cmd = app.add_subcommand("dump", "Print the text listing of a .gra program");
  static std::string path;
  cmd->add_option("FILE", path, "The .gra file")->required();
  cmd->callback([&exitCode] {
    cliMessages().setSubject(path);
    GraFile program(path);
    if (program.wordCount() <= 0) {
      // "Can't to open file" has already been shown by the loader.
      if (program.error() != GraLoadError::Open) reportError(path, program.errorText());
      exitCode = kExitNoInput;
      return;
    }
    ListingWriter listing(stdout);
    PassOutcome outcome = program.playPass(listing);
    listing.flush();
    std::fflush(stdout);
    exitCode = passExitCode(path, program, outcome);
  });
}

}  // namespace kavelo::cli
