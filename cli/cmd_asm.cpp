// kavelo-cli asm IN.lst -o OUT.gra: a text listing back into a .gra file.
#include <fstream>
#include <sstream>

#include "cli/cli_messages.h"
#include "cli/commands.h"
#include "core/gra_recorder.h"
#include "core/gra_writer.h"
#include "core/listing.h"

namespace kavelo::cli {

void addAsmCommand(CLI::App& app, int& exitCode) {
  auto* cmd = app.add_subcommand("asm", "Assemble a text listing into a .gra file");
  static std::string input, output;
  cmd->add_option("IN", input, "The listing")->required();
  cmd->add_option("-o,--output", output, "The .gra file to write")->required();
  cmd->callback([&exitCode] {
    std::ifstream in(input, std::ios::binary);
    if (!in) {
      reportError(input, "Can't to open file");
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
    GraWriter writer(output, "Kavelo");
    program.play(writer);
    if (!writer.close()) {
      reportError(output, writer.errorText());
      exitCode = kExitFailed;
      return;
    }
    exitCode = kExitOk;
  });
}

}  // namespace kavelo::cli
