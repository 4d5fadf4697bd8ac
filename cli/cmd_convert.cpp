// kavelo-cli convert IN OUT: load any program Kavelo reads and save it in the format of OUT.
#include "cli/cli_messages.h"
#include "cli/commands.h"
#include "cli/program_saver.h"
#include "core/gra_file.h"

namespace kavelo::cli {

void addConvertCommand(CLI::App& app, int& exitCode) {
  auto* cmd = app.add_subcommand("convert", "Load a program and save it again (.gra) or export it as C++ source (.cpp)");
  static std::string input, output;
  cmd->add_option("IN", input, "The program to read (.gra)")->required();
  cmd->add_option("OUT", output, "The file to write (.gra or .cpp)")->required();
  cmd->callback([&exitCode] {
    cliMessages().setSubject(input);
    GraFile program(input);
    if (program.wordCount() <= 0) {
      if (program.error() != GraLoadError::Open) reportError(input, program.errorText());
      exitCode = kExitNoInput;
      return;
    }
    const SaveOutcome saved = saveProgram(program, output, input);
    if (!saved.ok) {
      reportError(saved.file, saved.error);
      exitCode = kExitFailed;
      return;
    }
    exitCode = kExitOk;
  });
}

}  // namespace kavelo::cli
