#include "app/kavelo_view.h"

#include <GL/gl.h>

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <cmath>

#include "app/kavelo_doc.h"
#include "app/platform/dialogs.h"
#include "player/context_setup.h"
#include "player/repaint_timer.h"

namespace {

CKaveloView* theView = nullptr;

void repaintTimerReachesView(int interval, void*) {
  if (theView) theView->SetTimer(interval);
}

QSurfaceFormat viewFormat() {
  QSurfaceFormat format;
  format.setRenderableType(QSurfaceFormat::OpenGL);
  format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
  format.setRedBufferSize(8);
  format.setGreenBufferSize(8);
  format.setBlueBufferSize(8);
  // Imported scenes enable the depth test; programs may use the stencil test.
  format.setDepthBufferSize(24);
  format.setStencilBufferSize(8);
  return format;
}


}  // namespace

CKaveloView::CKaveloView(CKaveloDoc& document) : GlWindow(viewFormat()), document_(document) {
  theView = this;
  kavelo::setRepaintTimerHandler(repaintTimerReachesView, nullptr);
}

CKaveloView::~CKaveloView() {
  if (theView == this) {
    theView = nullptr;
    kavelo::setRepaintTimerHandler(nullptr, nullptr);
  }
}

CKaveloView* CKaveloView::single() { return theView; }

bool CKaveloView::onCreate() {
  if (!handle()) {
    kavelo::platform::messageBox(kavelo::platform::BoxKind::Ok,
                                 QStringLiteral("SetPixelFormat failed"));
    return false;
  }
  if (!createContext()) {
    if (!context())
      kavelo::platform::messageBox(kavelo::platform::BoxKind::Ok,
                                   QStringLiteral("ChoosePixelFormat failed"));
    return false;
  }
  kavelo::prepareFreshContext();
  // A size may have arrived before the context existed.
  setProjection();
  return true;
}

void CKaveloView::setProjection() { kavelo::setViewProjection(width_, height_); }

void CKaveloView::ResetRendering() {
  killTimer(kRepaintTimer);
  if (!created()) return;
  if (!createContext()) return;
  kavelo::prepareFreshContext();
  setProjection();
}

void CKaveloView::OnSize(int cx, int cy) {
  if (cx <= 0 || cy <= 0) return;
  width_ = cx;
  height_ = cy;
  if (!makeCurrent()) return;
  setProjection();
}

void CKaveloView::SetTimer(int interval) { setTimer(kRepaintTimer, interval); }

void CKaveloView::onTimer(int) { invalidate(); }

void CKaveloView::onDraw() {
  document_.drawProgram();
  glFlush();
  ++paints_;
  if (capture_) {
    QImage frame(width_, height_, QImage::Format_RGBA8888);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, frame.bits());
    lastFrame_ = frame.mirrored();
  }
  swapBuffers();
}

template <class Step>
void CKaveloView::cameraStep(Step step) {
  if (makeCurrent()) {
    double m[16];
    glMatrixMode(GL_MODELVIEW);
    glGetDoublev(GL_MODELVIEW_MATRIX, m);
    glLoadIdentity();
    step();
    glMultMatrixd(m);
  }
  invalidate();
}

void CKaveloView::ResetCamera() {
  if (makeCurrent()) {
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
  }
  invalidate();
}

void CKaveloView::ZoomCamera(double f) {
  cameraStep([f] { glScaled(f, f, f); });
}

void CKaveloView::RotateCamera(double angle, double x, double y, double z) {
  cameraStep([=] { glRotated(angle, x, y, z); });
}

void CKaveloView::MoveCamera(double x, double y, double z) {
  cameraStep([=] { glTranslated(x, y, z); });
}

void CKaveloView::onButtonDown(Qt::MouseButton button, int x, int y) {
  if (button != Qt::LeftButton && button != Qt::RightButton) return;
  lastMouseX_ = x;
  lastMouseY_ = y;
  dragging_ = true;
  // A release outside the view still ends the drag.
  setMouseGrabEnabled(true);
}

void CKaveloView::onButtonUp(Qt::MouseButton button, int, int) {
  if (button != Qt::LeftButton && button != Qt::RightButton) return;
  dragging_ = false;
  setMouseGrabEnabled(false);
}

void CKaveloView::onMouseMove(Qt::MouseButtons buttons, int x, int y) {
  if (!dragging_ || (x == lastMouseX_ && y == lastMouseY_)) return;
  const double dx = x - lastMouseX_;
  const double dy = y - lastMouseY_;
  if (buttons & Qt::LeftButton) {
    const double d = std::sqrt(dx * dx + dy * dy);
    RotateCamera(d, dy / d, dx / d, 0);
  } else if ((buttons & Qt::RightButton) && height_ > 0) {
    MoveCamera(2 * dx / height_, -2 * dy / height_, 0);
  }
  lastMouseX_ = x;
  lastMouseY_ = y;
}

bool CKaveloView::event(QEvent* e) {
  switch (e->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto* drag = static_cast<QDropEvent*>(e);
      if (drag->mimeData()->hasUrls()) drag->acceptProposedAction();
      return true;
    }
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(e);
      QStringList paths;
      for (const QUrl& url : drop->mimeData()->urls())
        if (url.isLocalFile()) paths << url.toLocalFile();
      drop->acceptProposedAction();
      if (dropHandler_ && !paths.isEmpty()) dropHandler_(paths);
      return true;
    }
    default:
      return GlWindow::event(e);
  }
}
