// kavelo-cli convert IN OUT: load any program Kavelo reads and save it in the format of OUT.
#include "cli/cli_document.h"
#include "cli/cli_messages.h"
#include "cli/commands.h"

namespace kavelo::cli {

void addConvertCommand(CLI::App& app, int& exitCode) {
  auto* cmd = app.add_subcommand("convert", "Load a program (.gra) or import a mesh (.stl, .obj) and save it again (.gra) or export it as C++ source (.cpp)");
  static std::string input, output;
  static bool flat = false, smooth = false, compact = false;
  cmd->add_option("IN", input, "The program to read (.gra), or the mesh to import (.stl, .obj); read by its contents")->required();
  cmd->add_option("OUT", output, "The file to write (.gra or .cpp)")->required();
  auto* flatFlag = cmd->add_flag("--flat", flat, "STL: shade each facet with the file's facet normal");
  cmd->add_flag("--smooth", smooth, "STL: shade with normals averaged per vertex (the default)")->excludes(flatFlag);
  cmd->add_flag("--compact", compact,
                "C++: write runs of vertex data as arrays replayed by loops, so large meshes compile quickly");
  cmd->callback([&exitCode] {
    // The output's format is known before any work is done.
    const auto format = io::saveFormatOf(output);
    if (!format) {
      reportError(output, "unknown output format (the name must end in .gra or .cpp)");
      exitCode = kExitNoInput;
      return;
    }
    io::OpenOptions options = openOptions(input, true);
    options.flat = flat;
    const io::Opened opened = openInput(input, options, exitCode);
    if (!opened.ok()) return;
    if (flat && opened.format == io::FileFormat::Obj) reportError(input, "warning: --flat has no effect on an OBJ mesh");
    if (!opened.warning.empty()) reportError("", "warning: " + opened.warning);
    if (const auto failure =
            io::save(*opened.program, output, *format, input, compact ? CppForm::Compact : CppForm::Exact)) {
      exitCode = saveFailed(*failure);
      return;
    }
    exitCode = kExitOk;
  });
}

}  // namespace kavelo::cli
