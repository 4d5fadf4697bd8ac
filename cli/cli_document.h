// What the commands share around the document library: the options for opening a command's
// input, the progress line of a long import, and failures on standard error with their exit code.
#pragma once

#include <string>

#include "io/document.h"

namespace kavelo::cli {

// Options that ask header questions through the command line's messages (Yes only with --force)
// and show import progress on a terminal; meshes: whether the command reads meshes too.
io::OpenOptions openOptions(const std::string& input, bool meshes);

// Writes the failure to standard error, once: "kavelo-cli: FILE: line 3: why".
void reportFailure(const Failure& failure);

// Opens a command's input. When it cannot be loaded, the failure is reported, exitCode becomes 2
// and the result holds no program.
io::Opened openInput(const std::string& path, const io::OpenOptions& options, int& exitCode);
// The same for a command that reads a .gra program's words once, start to end (io::openWords).
io::OpenedWords openWordsInput(const std::string& path, const io::OpenOptions& options, int& exitCode);

// The exit code of a failed save: an output format that cannot be written is a usage error (2);
// a program that cannot be written whole, or a file that cannot be written, failed work (1).
int saveFailed(const Failure& failure);

// Progress for a terminal: once an import has run for about a second, "FILE: importing 45%"
// on standard error, rewritten in place; nothing when standard error is not a terminal.
ImportProgress terminalProgress(const std::string& file);

}  // namespace kavelo::cli
