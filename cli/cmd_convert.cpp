// kavelo-cli convert IN OUT: load any program Kavelo reads and save it in the format of OUT.
#include <chrono>
#include <cstdio>
#include <new>
#include <string>

#include "cli/cli_document.h"
#include "cli/cli_messages.h"
#include "cli/commands.h"
#include "core/gra_writer.h"
#include "import/mesh_import.h"
#include "io/formats.h"

namespace kavelo::cli {

namespace {

using Clock = std::chrono::steady_clock;
// Measured on the steady clock, so a change of the system time during a long import does not
// distort it.
double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Takes seconds and prints milliseconds with one decimal: 0.4802 becomes "480.2 ms". A negative
// time marks a phase that was not measured on its own.
std::string milliseconds(double seconds) {
  if (seconds < 0) return "-";  // done within the phase before
  char text[32];
  std::snprintf(text, sizeof text, "%.1f ms", seconds * 1e3);
  return text;
}

// --verbose: the time of each phase and the counts, on standard error.
void reportPhases(io::FileFormat format, const ImportPhases& p, double load, double write) {
  // A .gra input has no import phases, so its single load time is printed; for a mesh, load is
  // ignored in favour of the times in p.
  if (format == io::FileFormat::Gra) {
    std::fprintf(stderr, "kavelo-cli: load %s, write %s\n", milliseconds(load).c_str(), milliseconds(write).c_str());
    return;
  }
  std::fprintf(stderr,
               "kavelo-cli: read %s, parse %s, weld %s, record %s, write %s (\"-\": within the phase before); "
               "%llu faces, %llu vertices, %u thread%s\n",
               milliseconds(p.read).c_str(), milliseconds(p.parse).c_str(), milliseconds(p.weld).c_str(),
               milliseconds(p.record).c_str(), milliseconds(write).c_str(), (unsigned long long)p.faces,
               (unsigned long long)p.vertices, p.threads, p.threads == 1 ? "" : "s");
}

// An STL mesh to a .gra file: the words go to the file as they are laid out, never held as a
// program in memory. Reports and exit codes are those of an import followed by a save: a mesh
// that cannot be imported leaves no file.
void convertStlToGra(const std::string& input, const std::string& output, const io::OpenOptions& options, bool compact,
                     bool verbose, int& exitCode) {
  // The block covers the import as well as the save, so running out of memory in either is
  // reported as a failed save of the output.
  try {
    GraWriter writer(output, io::kHeaderText);
    const auto loadStart = Clock::now();
    ImportResult result = importStlInto(writer, input, options.flat, options.progress, options.threads);
    const double load = since(loadStart);
    // Comes before any message below: on a terminal it erases the progress line, which would
    // otherwise run into the text. Repeating a completion already reported does no harm.
    if (options.progress) options.progress(1.0);  // a failed import closes its progress too
    if (result.failure) {
      // Drops what has been written so far, so that a mesh that fails halfway leaves no partial
      // program at the output.
      writer.discard();
      reportFailure(*result.failure);
      exitCode = kExitNoInput;
      return;
    }
    // Warnings wait until the import has succeeded and come in the same order as on the general
    // route below.
    if (compact) reportError(output, "warning: --compact has no effect on a .gra file");
    if (!result.warning.empty()) reportError("", "warning: " + input + ": " + result.warning);
    // Times only close(), since the words were handed to the writer during the import; the write
    // time is therefore not comparable with that of the general route, which covers a whole save.
    const auto writeStart = Clock::now();
    if (const auto failure = writer.close()) {
      exitCode = saveFailed(*failure);
      return;
    }
    if (verbose) reportPhases(io::FileFormat::Stl, result.phases, load, since(writeStart));
    exitCode = kExitOk;
  } catch (const std::bad_alloc&) {
    exitCode = saveFailed(noMemory(output, "save the file"));
  }
}

}  // namespace

void addConvertCommand(CLI::App& app, int& exitCode) {
  auto* cmd = app.add_subcommand(
      "convert",
      "Load a program (.gra) or import a mesh (.stl, .obj) and save it again (.gra) or export it as C++ source (.cpp)");
  // Static, as the parser fills these after this function has returned; the callback can then use
  // them without capturing them.
  static std::string input, output;
  static bool flat = false, smooth = false, compact = false, verbose = false;
  static unsigned threads = 0;
  cmd->add_option("IN", input, "The program to read (.gra), or the mesh to import (.stl, .obj); read by its contents")
      ->required();
  cmd->add_option("OUT", output, "The file to write (.gra or .cpp)")->required();
  auto* flatFlag = cmd->add_flag("--flat", flat, "STL: shade each facet with the file's facet normal");
  // Averaged normals are the default, so the callback looks at flat alone; this flag states the
  // default and refuses to be combined with --flat.
  cmd->add_flag("--smooth", smooth, "STL: shade with normals averaged per vertex (the default)")->excludes(flatFlag);
  cmd->add_flag("--compact", compact,
                "C++: write runs of vertex data as arrays replayed by loops, so large meshes compile quickly");
  cmd->add_option("--threads", threads,
                  "Threads a mesh import runs on (0: for an STL file as many as its size pays for, for an OBJ file "
                  "every core; 1: one)")
      ->capture_default_str();
  cmd->add_flag("--verbose", verbose, "Print the time of each phase and the counts on standard error");
  cmd->callback([&exitCode] {
    // The output's format is known before any work is done.
    const auto format = io::saveFormatOf(output);
    if (!format) {
      reportError(output, "unknown output format (the name must end in .gra or .cpp)");
      exitCode = kExitNoInput;
      return;
    }
    // True because this command reads meshes too, which also turns on the progress line when
    // standard error is a terminal.
    io::OpenOptions options = openOptions(input, true);
    options.flat = flat;
    options.threads = threads;
    io::FileFormat inputFormat = io::FileFormat::Gra;
    // The output format is tested first, so the input is probed only when the direct route is
    // possible. A failed probe is not reported here: it falls through to openInput, which opens
    // the file again and reports the reason. An STL file going to .cpp, and any OBJ file, take the
    // general route, which holds the whole program in memory.
    if (*format == io::FileFormat::Gra && !io::detectFormat(input, inputFormat) && inputFormat == io::FileFormat::Stl) {
      convertStlToGra(input, output, options, compact, verbose, exitCode);
      return;
    }
    const auto loadStart = Clock::now();
    const io::Opened opened = openInput(input, options, exitCode);
    const double load = since(loadStart);
    // openInput has already printed the failure and set exitCode.
    if (!opened.ok()) return;
    if (flat && opened.format == io::FileFormat::Obj)
      reportError(input, "warning: --flat has no effect on an OBJ mesh");
    // An STL input going to .gra never gets here; convertStlToGra gives the same warning itself.
    if (compact && *format != io::FileFormat::Cpp)
      reportError(output, "warning: --compact has no effect on a .gra file");
    if (!opened.warning.empty()) reportError("", "warning: " + opened.warning);
    const auto writeStart = Clock::now();
    if (const auto failure =
            io::save(*opened.program, output, *format, input, compact ? CppForm::Compact : CppForm::Exact)) {
      // Gives 2 for a format that cannot be written and 1 for any other failed save.
      exitCode = saveFailed(*failure);
      return;
    }
    // The format passed is that of the input, which decides between the load line and the import
    // phases.
    if (verbose) reportPhases(opened.format, opened.phases, load, since(writeStart));
    exitCode = kExitOk;
  });
}

}  // namespace kavelo::cli
