// Each kavelo-cli command lives in a file of its own and adds itself to the application here.
#pragma once

#include <CLI/CLI.hpp>

namespace kavelo::cli {

// Exit codes shared by the commands.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;   // the input was read but the work failed or stopped early
inline constexpr int kExitNoInput = 2;  // the input cannot be loaded, or a usage error

// Registration functions; each sets the callback that runs its command and stores the exit code.
void addInfoCommand(CLI::App& app, int& exitCode);
void addDumpCommand(CLI::App& app, int& exitCode);
void addAsmCommand(CLI::App& app, int& exitCode);
void addConvertCommand(CLI::App& app, int& exitCode);
void addRenderCommand(CLI::App& app, int& exitCode);
void addBtpcCommand(CLI::App& app, int& exitCode);
void addTexturesCommand(CLI::App& app, int& exitCode);
void addThumbnailCommand(CLI::App& app, int& exitCode);

}  // namespace kavelo::cli
