// kavelo-cli asm IN.lst -o OUT.gra: a text listing back into a .gra file.
#include <cerrno>
#include <cstdio>

#include "cli/cli_document.h"
#include "cli/cli_messages.h"
#include "cli/commands.h"
#include "core/gra_writer.h"
#include "core/listing.h"
#include "io/formats.h"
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
    std::FILE* in = std::fopen(input.c_str(), "rb");
    if (!in) {
      reportFailure(cannotOpen(input, errno));
      exitCode = kExitNoInput;
      return;
    }
    // Each line is written as it is parsed, into the temporary file of the save: memory stays
    // small, and a bad line (or loops nested deeper than a pass can write) still leaves nothing
    // at the output.
    GraWriter writer(output, io::kHeaderText);
    WorkPool pool(WorkPool::machineThreads());
    std::optional<Failure> failure = assembleListingFile(in, writer, &pool);
    std::fclose(in);
    if (failure) {
      writer.discard();
      if (failure->kind == FailureKind::CannotOpen) {
        failure->file = input;
        reportFailure(*failure);
        exitCode = kExitNoInput;
      } else {
        reportError(input + ":" + std::to_string(failure->place.index), failure->text + "; nothing written");
        exitCode = kExitFailed;
      }
      return;
    }
    if (const auto failure = writer.close()) {
      exitCode = saveFailed(*failure);
      return;
    }
    exitCode = kExitOk;
  });
}

}  // namespace kavelo::cli
