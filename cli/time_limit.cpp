/*
 * Ends the process when a command runs too long, using SIGALRM. The message is prepared before the
 * alarm starts, so the handler formats nothing; it writes the text, removes temporary files and
 * leaves through _exit, which runs no exit handlers and flushes no stdio buffers.
 */
#include "cli/time_limit.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "cli/commands.h"
#include "core/replacing_file.h"

namespace kavelo::cli {
namespace {

// Formatted before the alarm is set: the handler only writes it.
char message[512];
std::size_t messageLength = 0;

void expired(int) {
  [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, message, messageLength);
  removeTemporaryFiles();
  ::_exit(kExitFailed);
}

}  // namespace

void startTimeLimit(const std::string& subject, unsigned seconds, const char* what, const char* why) {
  if (seconds == 0) return;
  const int n = std::snprintf(message, sizeof message, "kavelo-cli: %s: %s stopped after %u s (--time-limit); %s\n",
                              subject.c_str(), what, seconds, why);
  // snprintf returns the full length even when it cuts the text: 600 becomes 511 here.
  messageLength = n < 0 ? 0 : std::min(std::size_t(n), sizeof message - 1);
  struct sigaction action = {};
  action.sa_handler = expired;
  ::sigaction(SIGALRM, &action, nullptr);
  ::alarm(seconds);
}

}  // namespace kavelo::cli
