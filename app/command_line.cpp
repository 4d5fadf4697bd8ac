/*
 * Turns the argument list into a CommandLine in one pass from left to right, and supplies the help
 * and version texts. Parsing prints nothing and ends nothing: the caller acts on the flags, the
 * limit, the file and the error. A malformed time limit stops the pass at once.
 */
#include "app/command_line.h"

#include <charconv>

#include "core/version.h"

namespace kavelo::app {
namespace {

constexpr std::string_view kTimeLimit = "--paint-time-limit";

// Accepts the text only if all of it is a number: "250" passes, while "250ms", "+5" and an empty
// text fail. On failure the target keeps its value.
bool parseMilliseconds(std::string_view text, std::chrono::milliseconds& into) {
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 0 || value > 3'600'000) return false;
  into = std::chrono::milliseconds(value);
  return true;
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& arguments) {
  CommandLine line;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    if (argument == "--") {  // what follows is a file
      // Only the argument right after "--" is looked at, and a file named earlier wins.
      if (line.file.empty() && i + 1 < arguments.size()) line.file = arguments[i + 1];
      break;
    }
    if (!argument.starts_with("-")) {
      if (line.file.empty()) line.file = argument;
    } else if (argument == "-h" || argument == "--help") {
      line.help = true;
    } else if (argument == "--version") {
      line.version = true;
    } else if (argument == kTimeLimit || argument.starts_with(std::string(kTimeLimit) + "=")) {
      std::string_view value;
      if (argument == kTimeLimit) {
        // Advancing the index keeps the value from being read again as the file. With no argument
        // left the value stays empty, which is then reported as malformed.
        if (i + 1 < arguments.size()) value = arguments[++i];
      } else {
        value = argument.substr(kTimeLimit.size() + 1);
      }
      std::chrono::milliseconds limit{};
      if (!parseMilliseconds(value, limit)) {
        line.error = "--paint-time-limit wants milliseconds from 0 to 3600000, not \"" + std::string(value) + "\"";
        return line;
      }
      // A repeated option overrides the earlier one. A 0 is stored too, and so differs from an
      // option not given.
      line.paintTimeLimit = limit;
    }
  }
  return line;
}

// The figures 250, 16 MB and 16 times repeat constants of CKaveloDoc and must be changed along
// with them.
std::string usageText() {
  return "Usage: kavelo [OPTION]... [FILE]\n"
         "Views and plays a recorded OpenGL scene (.gra), or imports an STL or OBJ mesh as one.\n"
         "\n"
         "  FILE                     the scene or mesh to open; without it the window is empty\n"
         "  --paint-time-limit MS    longest time one paint may run the scene (default 250;\n"
         "                           0: no limit), as long again for every 16 MB of a large\n"
         "                           program, up to 16 times; a scene that runs longer is stopped\n"
         "                           and shown as far as it got until Back, Forward or Reset (an\n"
         "                           imported mesh is drawn whole)\n"
         "  -h, --help               print this help and exit\n"
         "  --version                print the version and exit\n"
         "\n"
         "The options of Qt applications (for example -platform) are accepted as well.\n";
}

std::string versionText() { return std::string("kavelo ") + kavelo::kVersion + "\n"; }

}  // namespace kavelo::app
