/*
 * Writes the command line's messages to standard error and turns the outcome of a pass into an
 * exit code. Both passExitCode forms end in the one that takes a word offset.
 */
#include "cli/cli_messages.h"

#include <cstdio>

#include "cli/commands.h"

namespace kavelo::cli {

void reportError(const std::string& file, const std::string& text) {
  if (file.empty())
    std::fprintf(stderr, "kavelo-cli: %s\n", text.c_str());
  else
    std::fprintf(stderr, "kavelo-cli: %s: %s\n", file.c_str(), text.c_str());
}

void CliMessages::inform(const std::string& text) { reportError(subject_, text); }

bool CliMessages::ask(const std::string& text) {
  if (force_) return true;
  reportError(subject_, text + " No (give --force to answer Yes)");
  return false;
}

int passExitCode(const std::string& file, GraphicInterface& program, const PassOutcome& outcome) {
  // The offset is worked out only for a pass that stopped; a completed one passes -1, which is
  // then not read.
  return passExitCode(file, outcome.ok() ? -1 : program.wordOffset(outcome.at), outcome);
}

int passExitCode(const std::string& file, long long stopWord, const PassOutcome& outcome) {
  if (outcome.ok()) return kExitOk;
  reportError(file, describePassStop(stopWord, outcome.stop));
  return kExitFailed;
}

CliMessages& cliMessages() {
  // The initializer runs once and installs the service before the first caller gets the reference.
  static CliMessages* instance = [] {
    static CliMessages m;
    setMessageService(&m);
    return &m;
  }();
  return *instance;
}

}  // namespace kavelo::cli
