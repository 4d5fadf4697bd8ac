/*
 * Connects the commands to the document library: openOptions prepares questions and progress, the
 * two open functions report a failed load, and saveFailed does the same for a save. Failures are
 * printed here as well as turned into exit codes, so callers only return afterwards.
 */
#include "cli/cli_document.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include "cli/cli_messages.h"
#include "cli/commands.h"
#include "core/gra_file.h"

namespace kavelo::cli {

io::OpenOptions openOptions(const std::string& input, bool meshes) {
  // Set before the open starts, so that a question asked during it already names this file.
  cliMessages().setSubject(input);
  io::OpenOptions options;
  options.confirm = [](const std::string& question) { return cliMessages().ask(question); };
  options.meshes = meshes;
  if (meshes) options.progress = terminalProgress(input);
  return options;
}

void reportFailure(const Failure& failure) { std::fprintf(stderr, "kavelo-cli: %s\n", failure.message().c_str()); }

namespace {

// A command's input as opened: when it cannot be, the failure is reported and exitCode becomes 2.
template <class Opened>
Opened reportedUnlessOpen(Opened opened, int& exitCode) {
  // On success exitCode is left as it was. A result that is not ok but carries no failure sets the
  // code without printing anything.
  if (!opened.ok()) {
    if (opened.failure) reportFailure(*opened.failure);
    exitCode = kExitNoInput;
  }
  return opened;
}

}  // namespace

io::Opened openInput(const std::string& path, const io::OpenOptions& options, int& exitCode) {
  return reportedUnlessOpen(io::open(path, options), exitCode);
}

io::OpenedWords openWordsInput(const std::string& path, const io::OpenOptions& options, int& exitCode) {
  return reportedUnlessOpen(io::openWords(path, options), exitCode);
}

int saveFailed(const Failure& failure) {
  reportFailure(failure);
  return failure.kind == FailureKind::UnknownFormat ? kExitNoInput : kExitFailed;
}

ImportProgress terminalProgress(const std::string& file) {
  if (!::isatty(STDERR_FILENO)) return {};
  struct State {
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    int shown = -1;
  };
  // Copies of the returned function share this state, so they agree on the start time and on what
  // was last shown.
  auto state = std::make_shared<State>();
  return [state, file](double fraction) {
    // Applies only until the first line is drawn; an import that ends within a second prints
    // nothing.
    if (state->shown < 0 && std::chrono::steady_clock::now() - state->start < std::chrono::seconds(1)) return;
    const int percent = int(fraction * 100.0);
    // Redraws only when the whole percent changes: 0.451 and 0.458 both give 45. After 100 later
    // calls are ignored, so a caller may report completion twice.
    if (percent == state->shown || state->shown == 100) return;
    state->shown = percent;
    if (percent >= 100)
      std::fputs("\r\033[K", stderr);  // done: the line goes, so that what follows starts clean
    else
      std::fprintf(stderr, "\rkavelo-cli: %s: importing %3d%%", file.c_str(), percent);
    std::fflush(stderr);
  };
}

}  // namespace kavelo::cli
