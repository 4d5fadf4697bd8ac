/*
 * Draws SVG resources into transparent pixmaps, one for each requested size, and gathers them in a
 * QIcon. A resource that does not load gives an empty icon.
 */
#include "app/icons.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace kavelo::app {
namespace {

QIcon renderSvg(const QString& resource, std::initializer_list<int> sizes) {
  QSvgRenderer renderer(resource);
  QIcon icon;
  if (!renderer.isValid()) return icon;
  for (int size : sizes) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace

// Drawn on the first call and kept, whereas toolbarIcon draws anew each time.
QIcon applicationIcon() {
  static const QIcon icon = renderSvg(QStringLiteral(":/icons/kavelo.svg"), {16, 32, 48, 64, 128});
  return icon;
}

QIcon toolbarIcon(const QString& name) { return renderSvg(QStringLiteral(":/icons/%1.svg").arg(name), {16, 32}); }

}  // namespace kavelo::app
