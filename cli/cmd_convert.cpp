// kavelo-cli convert IN OUT: load any program Kavelo reads and save it in the format of OUT.
#include "cli/cli_messages.h"
#include "cli/commands.h"
#include "cli/program_loader.h"
#include "cli/program_saver.h"

namespace kavelo::cli {

void addConvertCommand(CLI::App& app, int& exitCode) {
  auto* cmd = app.add_subcommand("convert", "Load a program (.gra) or import a mesh (.stl, .obj) and save it again (.gra) or export it as C++ source (.cpp)");
  static std::string input, output;
  static bool flat = false, smooth = false;
  cmd->add_option("IN", input, "The program to read (.gra), or the mesh to import (.stl, .obj)")->required();
  cmd->add_option("OUT", output, "The file to write (.gra or .cpp)")->required();
  auto* flatFlag = cmd->add_flag("--flat", flat, "STL: shade each facet with the file's facet normal");
  cmd->add_flag("--smooth", smooth, "STL: shade with normals averaged per vertex (the default)")->excludes(flatFlag);
  cmd->callback([&exitCode] {
    cliMessages().setSubject(input);
    LoadOptions options;
    options.flat = flat;
    options.progress = terminalProgress(input);
    LoadedProgram loaded = loadProgram(input, options);
    if (!loaded.ok()) {
      if (!loaded.reported) reportError(input, loaded.reason);
      exitCode = loaded.failureExitCode();
      return;
    }
    if (!loaded.warning.empty()) reportError("", "warning: " + loaded.warning);
    const SaveOutcome saved = saveProgram(*loaded.program, output, input);
    if (!saved.ok) {
      reportError(saved.file, saved.error);
      exitCode = kExitFailed;
      return;
    }
    exitCode = kExitOk;
  });
}

}  // namespace kavelo::cli
