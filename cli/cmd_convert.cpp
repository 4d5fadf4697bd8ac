// kavelo-cli convert IN OUT: load any program Kavelo reads and save it in the format of OUT.
#include "cli/cli_messages.h"
#include "cli/commands.h"
#include "core/gra_file.h"
#include "core/gra_writer.h"

namespace kavelo::cli {

void addConvertCommand(CLI::App& app, int& exitCode) {
  auto* cmd = app.add_subcommand("convert", "Load a program and save it again (.gra)");
  static std::string input, output;
  cmd->add_option("IN", input, "The program to read (.gra)")->required();
  cmd->add_option("OUT", output, "The file to write (.gra)")->required();
  cmd->callback([&exitCode] {
    cliMessages().setSubject(input);
    GraFile program(input);
    if (program.wordCount() <= 0) {
      if (program.error() != GraLoadError::Open) reportError(input, program.errorText());
      exitCode = kExitNoInput;
      return;
    }
    GraWriter writer(output, "Kavelo");
    PassOutcome outcome = program.playPass(writer);
    if (!outcome.ok()) {
      reportError(input, "stopped at word " + std::to_string(outcome.at - program.programStart()) + ": " +
                             passStopText(outcome.stop) + "; nothing written");
      writer.discard();  // no half program reaches the output
      exitCode = kExitFailed;
      return;
    }
    if (!writer.close()) {
      reportError(output, writer.errorText());
      exitCode = kExitFailed;
      return;
    }
    exitCode = kExitOk;
  });
}

}  // namespace kavelo::cli
