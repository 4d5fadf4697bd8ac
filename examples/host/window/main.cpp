// A window that plays an exported scene as the viewer does: one call of gra_function per
// repaint, repainted again whenever the scene's own timer (SetTimer) asks.
#include <QGuiApplication>
#include <QOpenGLWindow>
#include <QTimer>

#include "kavelo_host.h"

void gra_function();

namespace {

class SceneWindow : public QOpenGLWindow {
 public:
  SceneWindow() {
    timer_.callOnTimeout(this, [this] { update(); });
    // The scene calls SetTimer(interval) when it wants to be repainted at that interval.
    kavelo::setRepaintTimerHandler(
        [](int interval, void* self) { static_cast<SceneWindow*>(self)->timer_.start(interval); }, this);
  }
  ~SceneWindow() override { kavelo::setRepaintTimerHandler(nullptr, nullptr); }

 protected:
  void initializeGL() override { kavelo::prepareFreshContext(); }
  void resizeGL(int width, int height) override {
    const qreal scale = devicePixelRatio();
    kavelo::setViewProjection(int(width * scale), int(height * scale));
  }
  void paintGL() override { gra_function(); }

 private:
  QTimer timer_;
};

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  QSurfaceFormat format;
  format.setDepthBufferSize(24);
  format.setStencilBufferSize(8);
  SceneWindow window;
  window.setFormat(format);
  window.setTitle(QStringLiteral("Exported scene"));
  window.resize(800, 600);
  window.show();
  return app.exec();
}
