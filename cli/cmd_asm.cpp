// kavelo-cli asm IN.lst -o OUT.gra: a text listing back into a .gra file.
#include <cerrno>
#include <fstream>
#include <sstream>

#include "cli/cli_document.h"
#include "cli/cli_messages.h"
#include "cli/commands.h"
#include "core/gra_recorder.h"
#include "core/listing.h"
#include "io/input_file.h"

namespace kavelo::cli {

void addAsmCommand(CLI::App& app, int& exitCode) {
  auto* cmd = app.add_subcommand("asm", "Assemble a text listing into a .gra file");
  static std::string input, output;
  cmd->add_option("IN", input, "The listing")->required();
  cmd->add_option("-o,--output", output, "The .gra file to write")->required();
  cmd->callback([&exitCode] {
    if (const auto failure = io::checkInputFile(input)) {
      reportFailure(*failure);
      exitCode = kExitNoInput;
      return;
    }
    std::ifstream in(input, std::ios::binary);
    if (!in) {
      reportFailure(io::cannotOpen(input, errno));
      exitCode = kExitNoInput;
      return;
    }
    std::stringstream text;
    text << in.rdbuf();
    // The whole listing is checked before anything is written.
    GraRecorder program;
    ListingError error;
    if (!parseListing(text.str(), program, error)) {
      reportError(input + ":" + std::to_string(error.line), error.message);
      exitCode = kExitFailed;
      return;
    }
    // A program that parses may still not be written whole (loops nested too deep): then
    // nothing is written.
    if (const auto failure = io::save(program, output, io::FileFormat::Gra, input)) {
      exitCode = saveFailed(*failure);
      return;
    }
    exitCode = kExitOk;
  });
}

}  // namespace kavelo::cli
