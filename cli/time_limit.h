// The --time-limit of the commands that do unbounded work per instruction or per file (render,
// textures, btpc decode): instruction budgets and size caps bound how much a file may ask for,
// not how long that takes (a loop of full-screen clears, twenty textures of 4096 x 4096).
#pragma once

#include <string>

namespace kavelo::cli {

// Seconds a command may take unless --time-limit says otherwise.
inline constexpr unsigned kDefaultTimeLimit = 8;

// After seconds (0: never), writes "kavelo-cli: SUBJECT: WHAT stopped after N s (--time-limit);
// WHY", removes the temporary files of unfinished saves and ends the process with kExitFailed.
// Outputs already complete stay.
void startTimeLimit(const std::string& subject, unsigned seconds, const char* what, const char* why);

}  // namespace kavelo::cli
