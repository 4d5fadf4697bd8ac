// The command line's message service: messages go to standard error, prefixed with the file
// being worked on; questions are answered Yes only with --force.
#pragma once

#include <string>

#include "core/graphic_interface.h"
#include "core/messages.h"

namespace kavelo::cli {

class CliMessages final : public MessageService {
 public:
  void inform(const std::string& text) override;
  bool ask(const std::string& text) override;
  void setForce(bool force) { force_ = force; }
  // The file that messages are about, named in front of them.
  void setSubject(const std::string& file) { subject_ = file; }

 private:
  bool force_ = false;
  std::string subject_;
};

// The one instance, installed as the message service on first use.
CliMessages& cliMessages();

// Writes "kavelo-cli: FILE: text" to standard error.
void reportError(const std::string& file, const std::string& text);

// The exit code of a command whose work was one pass over the program of file: a pass that stopped
// early is reported with where and why.
int passExitCode(const std::string& file, GraphicInterface& program, const PassOutcome& outcome);
// The same where the pass stopped at the word offset stopWord (-1: none).
int passExitCode(const std::string& file, long long stopWord, const PassOutcome& outcome);

}  // namespace kavelo::cli
