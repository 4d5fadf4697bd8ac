// kavelo-cli dump FILE.gra: the text listing of a program on standard output.
#include <cstdio>

#include "cli/cli_document.h"
#include "cli/cli_messages.h"
#include "cli/commands.h"
#include "core/gra_file.h"
#include "core/listing.h"

namespace kavelo::cli {

void addDumpCommand(CLI::App& app, int& exitCode) {
  auto* cmd = app.add_subcommand("dump", "Print the text listing of a .gra program");
  static std::string path;
  cmd->add_option("FILE", path, "The .gra file")->required();
  cmd->callback([&exitCode] {
    // The words are read as the listing is written: memory holds a few pieces, not the program.
    const io::OpenedWords opened = openWordsInput(path, openOptions(path, false), exitCode);
    if (!opened.ok()) return;
    WorkPool pool(WorkPool::machineThreads());
    const FileListing listing = writeFileListing(*opened.file, stdout, &pool);
    std::fflush(stdout);
    if (listing.readError) {
      reportFailure(cannotOpen(path, listing.readError));
      exitCode = kExitNoInput;
    } else {
      exitCode = passExitCode(path, listing.stopWord, listing.outcome);
    }
  });
}

}  // namespace kavelo::cli
