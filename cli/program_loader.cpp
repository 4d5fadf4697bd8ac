/*
 * Turns a path into a loaded program, or into the reason why there is none. The extension picks
 * the route: meshes go through an importer, whose result is recast as a LoadedProgram, and the
 * rest is opened as a graphic file. Both routes fill the same fields, so a caller tests ok() and
 * then takes its exit code from failureExitCode(). The progress callback made here is meant to be
 * passed in through LoadOptions.
 */
#include "cli/program_loader.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <memory>

#include "cli/commands.h"
#include "core/gra_file.h"
#include "import/mesh_import.h"

namespace kavelo::cli {

namespace {

// Only the path's characters are lowered, so the extension must be given in lower case: "A.STL"
// matches ".stl", but nothing with a letter would match ".STL".
bool endsWith(const std::string& path, const char* extension) {
  const std::size_t n = std::char_traits<char>::length(extension);
  if (path.size() < n) return false;
  return std::equal(path.end() - std::ptrdiff_t(n), path.end(), extension,
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

LoadedProgram fromImport(ImportResult result, const std::string& path, InputFormat format) {
  LoadedProgram loaded;
  loaded.format = format;
  if (result.ok()) {
    loaded.program = std::move(result.program);
    if (!result.warning.empty()) loaded.warning = path + ": " + result.warning;
    return loaded;
  }
  loaded.reason = result.failureText();
  loaded.error = result.message(path);
  loaded.openFailed = result.openFailed;
  return loaded;
}

}  // namespace

InputFormat inputFormat(const std::string& path) {
  if (endsWith(path, ".stl")) return InputFormat::Stl;
  if (endsWith(path, ".obj")) return InputFormat::Obj;
  return InputFormat::Gra;
}

LoadedProgram loadProgram(const std::string& path, const LoadOptions& options) {
  const InputFormat format = inputFormat(path);
  switch (format) {
    case InputFormat::Stl:
    case InputFormat::Obj: {
      ImportResult result = format == InputFormat::Stl ? importStl(path, options.flat, options.progress)
                                                       : importObj(path, options.progress);
      if (options.progress) options.progress(1.0);  // a failed import closes its progress line too
      return fromImport(std::move(result), path, format);
    }
    case InputFormat::Gra:
      break;
  }
  LoadedProgram loaded;
  auto file = std::make_unique<GraFile>(path);
  // A file that yields no words counts as a failed load. The error text is taken while the reader
  // still exists, since it is destroyed on return.
  if (file->wordCount() > 0) {
    loaded.program = std::move(file);
    return loaded;
  }
  loaded.reason = file->errorText();
  loaded.error = path + ": " + loaded.reason;
  loaded.openFailed = file->error() == GraLoadError::Open;
  // The file reader has shown its own message for a file it cannot open.
  loaded.reported = loaded.openFailed;
  return loaded;
}

ImportProgress terminalProgress(const std::string& file) {
  if (!::isatty(STDERR_FILENO)) return {};
  struct State {
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    int shown = -1;
  };
  // Shared rather than captured by value, so that copies of the callback agree on what is already
  // on the screen.
  auto state = std::make_shared<State>();
  return [state, file](double fraction) {
    // While nothing has been drawn, calls in the first second are dropped, even the final 1.0, so
    // a quick import leaves no trace.
    if (state->shown < 0 && std::chrono::steady_clock::now() - state->start < std::chrono::seconds(1)) return;
    const int percent = int(fraction * 100.0);
    // Redraws only when the whole percentage changes: 0.451 and 0.458 both give 45. After 100
    // nothing is drawn again, so a repeated final call cannot erase later output.
    if (percent == state->shown || state->shown == 100) return;
    state->shown = percent;
    if (percent >= 100)
      std::fputs("\r\033[K", stderr);  // done: the line goes, so that what follows starts clean
    else
      std::fprintf(stderr, "\rkavelo-cli: %s: importing %3d%%", file.c_str(), percent);
    std::fflush(stderr);
  };
}

int LoadedProgram::failureExitCode() const {
  return format != InputFormat::Gra && !openFailed ? kExitFailed : kExitNoInput;
}

}  // namespace kavelo::cli
