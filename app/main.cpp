/*
 * Answers a bad command line, --help and --version on the console with an exit status; otherwise
 * builds the application and runs the event loop until it ends.
 */
#include <QApplication>
#include <cstdio>

#include "app/command_line.h"
#include "app/kavelo_app.h"

int main(int argc, char** argv) {
  // --help and --version answer without a window (and without a display).
  std::vector<std::string> raw(argv + 1, argv + argc);
  const kavelo::app::CommandLine line = kavelo::app::parseCommandLine(raw);
  if (!line.error.empty()) {
    std::fprintf(stderr, "kavelo: %s\n%s", line.error.c_str(), "Try 'kavelo --help'.\n");
    return 1;
  }
  if (line.help || line.version) {
    std::fputs(line.help ? kavelo::app::usageText().c_str() : kavelo::app::versionText().c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }

  QApplication application(argc, argv);
  CKaveloApp app;
  QStringList arguments = QApplication::arguments();
  // QApplication has already taken its own options out of this list; the first entry is the
  // program's name.
  arguments.removeFirst();
  if (!app.InitInstance(arguments)) return 1;
  return QApplication::exec();
}
