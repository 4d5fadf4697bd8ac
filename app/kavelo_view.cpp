#include "app/kavelo_view.h"

#include <QCoreApplication>

#include <GL/gl.h>

#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QUrl>
#include <QWheelEvent>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "app/kavelo_doc.h"
#include "app/platform/dialogs.h"
#include "player/context_setup.h"
#include "player/repaint_timer.h"

namespace {

// The view that the one-argument SetTimer of programs reaches: the one view of the application.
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
  // Smooth edges where the platform offers it; the window falls back to none otherwise.
  format.setSamples(CKaveloView::kSamples);
  return format;
}

// One wheel notch, in the units of QWheelEvent::angleDelta.
constexpr double kNotch = 120;

}  // namespace

CKaveloView::CKaveloView(CKaveloDoc& document) : GlWindow(viewFormat()), document_(document) {
  theView = this;
  kavelo::setRepaintTimerHandler(repaintTimerReachesView, nullptr);
  reportFirstFrame_ = qEnvironmentVariableIntValue("KAVELO_REPORT_FIRST_FRAME") == 1;
  // A new program gets a fresh context and one paint.
  document_.addProgramListener(this, [this] {
    heldFrame_ = QImage();
    firstFrameShown_ = false;
    ResetRendering();
    invalidate();
  });
}

CKaveloView::~CKaveloView() {
  document_.removeProgramListener(this);
  if (theView == this) {
    theView = nullptr;
    kavelo::setRepaintTimerHandler(nullptr, nullptr);
  }
}

bool CKaveloView::onCreate() {
  if (!handle()) {
    kavelo::platform::messageBox(kavelo::platform::BoxKind::Ok, QStringLiteral("SetPixelFormat failed"));
    return false;
  }
  if (!createContext()) {
    if (!context())
      kavelo::platform::messageBox(kavelo::platform::BoxKind::Ok, QStringLiteral("ChoosePixelFormat failed"));
    return false;
  }
  kavelo::prepareFreshContext();
  // A size may have arrived before the context existed.
  setProjection();
  return true;
}

int CKaveloView::samples() const { return context() ? std::max(0, context()->format().samples()) : 0; }

void CKaveloView::setProjection() { kavelo::setViewProjection(width_, height_, depthCentre_); }

void CKaveloView::ResetRendering() {
  killTimer(kRepaintTimer);
  depthCentre_ = 0;
  if (!created()) return;
  if (!createContext()) return;
  kavelo::prepareFreshContext();
  setProjection();
}

void CKaveloView::onSize(int cx, int cy) {
  if (cx <= 0 || cy <= 0) return;
  width_ = cx;
  height_ = cy;
  if (!makeCurrent()) return;
  setProjection();
}

void CKaveloView::SetTimer(int interval) { setTimer(kRepaintTimer, interval); }

void CKaveloView::onTimer(int) { invalidate(); }

QImage CKaveloView::grabPicture() {
  const bool wasCapturing = capture_;
  capture_ = true;
  invalidate();
  QCoreApplication::sendPostedEvents(this, QEvent::UpdateRequest);
  capture_ = wasCapturing;
  return lastFrame_.convertToFormat(QImage::Format_RGB888);
}

QImage CKaveloView::readFrame() {
  QImage frame(width_, height_, QImage::Format_RGBA8888);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, frame.bits());
  return frame;
}

// Puts the picture of the stopped pass back without touching the program's state: every
// attribute and matrix it changes is restored afterwards.
void CKaveloView::drawHeldFrame() {
  if (heldFrame_.isNull()) {
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    return;
  }
  glPushAttrib(GL_ALL_ATTRIB_BITS);
  glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
  for (GLenum cap : {GL_DEPTH_TEST, GL_STENCIL_TEST, GL_ALPHA_TEST, GL_BLEND, GL_SCISSOR_TEST, GL_FOG, GL_TEXTURE_1D,
                     GL_TEXTURE_2D, GL_COLOR_LOGIC_OP, GL_DITHER})
    glDisable(cap);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDrawBuffer(GL_BACK);
  // A picture from before a resize is stretched to the new size.
  glPixelZoom(float(width_) / float(heldFrame_.width()), float(height_) / float(heldFrame_.height()));
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  glViewport(0, 0, width_, height_);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glRasterPos2f(-1, -1);
  glDrawPixels(heldFrame_.width(), heldFrame_.height(), GL_RGBA, GL_UNSIGNED_BYTE, heldFrame_.constBits());
  glPopMatrix();
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glPopClientAttrib();
  glPopAttrib();
}

// "kavelo: first frame at 1766680000.123456 (UNIX time)" on standard error, once a scene.
void CKaveloView::reportFirstFrame() {
  firstFrameShown_ = true;
  if (!reportFirstFrame_) return;
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  std::fprintf(stderr, "kavelo: first frame at %.6f (UNIX time)\n", std::chrono::duration<double>(now).count());
  std::fflush(stderr);
}

void CKaveloView::onDraw() {
  const CKaveloDoc::Drawn drawn = document_.drawProgram();
  switch (drawn) {
    case CKaveloDoc::Drawn::Nothing:  // no program: black
      glClearColor(0, 0, 0, 0);
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
      break;
    case CKaveloDoc::Drawn::Pass: heldFrame_ = QImage(); break;
    case CKaveloDoc::Drawn::Stopped:
      glFlush();
      heldFrame_ = readFrame();
      // A picture that may not have reached the buffer is not one to hold: the next paint runs
      // the pass once more.
      if (firstPaintOfContext()) {
        document_.runAgain();
        invalidate();
      }
      break;
    case CKaveloDoc::Drawn::Held: drawHeldFrame(); break;
  }
  glFlush();
  ++paints_;
  if (capture_) lastFrame_ = readFrame().mirrored();
  swapBuffers();
  if (!firstFrameShown_ && (drawn == CKaveloDoc::Drawn::Pass || drawn == CKaveloDoc::Drawn::Stopped))
    reportFirstFrame();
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
    // The depth range goes where the scene's origin went.
    glGetDoublev(GL_MODELVIEW_MATRIX, m);
    if (std::isfinite(m[14]) && m[14] != depthCentre_) {
      depthCentre_ = m[14];
      setProjection();
    }
  }
  invalidate();
}

void CKaveloView::ResetCamera() {
  if (makeCurrent()) {
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    if (depthCentre_ != 0) {
      depthCentre_ = 0;
      setProjection();
    }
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

void CKaveloView::wheelEvent(QWheelEvent* e) {
  e->accept();
  // Touchpads send fractions of a notch; they zoom once a whole notch has come together.
  wheelNotches_ += e->angleDelta().y() / kNotch;
  const double whole = std::trunc(wheelNotches_);
  if (whole == 0) return;
  wheelNotches_ -= whole;
  if (wheelTurned) wheelTurned(whole);
}

void CKaveloView::keyPressEvent(QKeyEvent* e) {
  if (keyPressed && e->modifiers() == Qt::NoModifier && keyPressed(e->key())) {
    e->accept();
    return;
  }
  GlWindow::keyPressEvent(e);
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
    default: return GlWindow::event(e);
  }
}
