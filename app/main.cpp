#include <QApplication>

#include "app/kavelo_app.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  CKaveloApp app;
  QStringList arguments = QApplication::arguments();
  arguments.removeFirst();
  if (!app.InitInstance(arguments)) return 1;
  return QApplication::exec();
}
