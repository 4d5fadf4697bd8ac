// Starts the viewer on a scene, lets it run for a while and saves a picture of its window as
// the screen shows it (menu, toolbar and the OpenGL view). Used to make the documentation's
// screenshot under a virtual X server.
//
// Usage: kavelo_screenshot SCENE OUTPUT.png [MILLISECONDS] [WIDTH HEIGHT]
#include <QApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <cstdio>

#include "app/kavelo_app.h"
#include "app/main_frame.h"
#include "app/platform/dialogs.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  const QStringList args = QApplication::arguments();
  if (args.size() < 3) {
    std::fprintf(stderr, "usage: kavelo_screenshot SCENE OUTPUT.png [MILLISECONDS] [WIDTH HEIGHT]\n");
    return 2;
  }
  const QString output = args[2];
  const int wait = args.size() > 3 ? args[3].toInt() : 1500;
  const int width = args.size() > 5 ? args[4].toInt() : 720;
  const int height = args.size() > 5 ? args[5].toInt() : 540;
  // A picture must never wait for a user.
  kavelo::platform::setMessageBoxHook([](kavelo::platform::BoxKind, const QString& text) {
    std::fprintf(stderr, "kavelo_screenshot: %s\n", qPrintable(text));
    return false;
  });

  CKaveloApp app;
  if (!app.InitInstance({args[1]})) return 1;
  app.frame().resize(width, height);
  app.frame().move(0, 0);

  int status = 0;
  QTimer::singleShot(wait, [&] {
    const QRect area = app.frame().frameGeometry();
    const QPixmap picture = app.frame().screen()->grabWindow(0, area.x(), area.y(), area.width(),
                                                             area.height());
    if (!picture.save(output, "PNG")) {
      std::fprintf(stderr, "kavelo_screenshot: cannot write %s\n", qPrintable(output));
      status = 1;
    }
    QApplication::exit(status);
  });
  QApplication::exec();
  return status;
}
