// The viewer's own command-line options, read before any window exists: --help and --version
// print and end the program; --paint-time-limit sets how long one paint may run a pass.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace kavelo::app {

struct CommandLine {
  bool help = false;
  bool version = false;
  std::optional<std::chrono::milliseconds> paintTimeLimit;
  std::string file;   // the first argument that is no option; empty for none
  std::string error;  // a malformed option: the message for the user
};

// The viewer's own options and the file; arguments after "--" are files. Other options (Qt's
// own, which the application removes first) are passed over.
CommandLine parseCommandLine(const std::vector<std::string>& arguments);

// "Usage: kavelo [OPTION]... [FILE]" and the options, ending in a line feed.
std::string usageText();
// "kavelo 4.0" and a line feed.
std::string versionText();

}  // namespace kavelo::app
