// The application's pictures, drawn from the SVG files built into the program.
#pragma once

#include <QIcon>
#include <QString>

namespace kavelo::app {

// The application icon (also shown in the about box).
QIcon applicationIcon();
// A toolbar picture by name (the file icons/<name>.svg).
QIcon toolbarIcon(const QString& name);

}  // namespace kavelo::app
