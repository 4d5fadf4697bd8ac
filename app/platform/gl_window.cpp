/*
 * Turns Qt's window events into calls of the virtual on... methods and looks after the window's
 * OpenGL context, timers and pending paint. createWindow and createContext must both have
 * succeeded before onDraw can run, since paint gives up otherwise. Exposure and invalidate both
 * lead to one queued UpdateRequest, which event turns into a paint.
 */
#include "app/platform/gl_window.h"

#include <QCoreApplication>
#include <QExposeEvent>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QTimerEvent>
#include <limits>

namespace kavelo::platform {

GlWindow::GlWindow(const QSurfaceFormat& format) : format_(format) {
  setSurfaceType(QSurface::OpenGLSurface);
  setFormat(format);
}

GlWindow::~GlWindow() { deleteContext(); }

// When onCreate fails, created_ stays false, so a later call tries it again on the existing native
// window.
bool GlWindow::createWindow() {
  if (created_) return true;
  create();
  if (!handle()) return false;
  created_ = onCreate();
  return created_;
}

bool GlWindow::createContext() {
  // The old context goes first, so a failure below leaves the window without any context.
  deleteContext();
  auto context = std::make_unique<QOpenGLContext>();
  context->setFormat(format_);
  if (!context->create()) return false;
  context_ = std::move(context);
  swapsOfContext_ = 0;
  return makeCurrent();
}

void GlWindow::deleteContext() {
  if (!context_) return;
  context_->doneCurrent();
  context_.reset();
}

bool GlWindow::makeCurrent() { return context_ && context_->makeCurrent(this); }

void GlWindow::swapBuffers() {
  if (!context_) return;
  context_->swapBuffers(this);
  ++swapsOfContext_;
}

// A request for 3 ms runs at 10, and -1 becomes 2147483647 ms, nearly 25 days. The adjusted value
// is the one timerInterval reports.
void GlWindow::setTimer(int id, int milliseconds) {
  int interval = milliseconds;
  if (interval < 0)
    interval = std::numeric_limits<int>::max();
  else if (interval < kMinimumTimerInterval)
    interval = kMinimumTimerInterval;
  timers_[id].start(interval, this);
  intervals_[id] = interval;
}

// The entry and its interval stay in the maps; timerInterval gives -1 because it asks timerActive
// first.
void GlWindow::killTimer(int id) {
  auto it = timers_.find(id);
  if (it != timers_.end()) it->second.stop();
}

bool GlWindow::timerActive(int id) const {
  auto it = timers_.find(id);
  return it != timers_.end() && it->second.isActive();
}

int GlWindow::timerInterval(int id) const {
  auto it = intervals_.find(id);
  return timerActive(id) && it != intervals_.end() ? it->second : -1;
}

void GlWindow::invalidate() {
  if (paintPending_) return;
  paintPending_ = true;
  // Low priority: queued input and timer events go first, as with a window system's paint.
  QCoreApplication::postEvent(this, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
}

int GlWindow::pixelWidth() const { return qRound(width() * devicePixelRatio()); }
int GlWindow::pixelHeight() const { return qRound(height() * devicePixelRatio()); }

bool GlWindow::event(QEvent* e) {
  if (e->type() == QEvent::UpdateRequest) {
    if (paintPending_) {
      // Cleared before painting, so that an invalidate made inside onDraw posts a new event
      // instead of being lost.
      paintPending_ = false;
      paint();
    }
    return true;
  }
  return QWindow::event(e);
}

void GlWindow::exposeEvent(QExposeEvent*) {
  // Qt also sends this event when the window becomes hidden, and then there is nothing to paint.
  if (isExposed()) invalidate();
}

void GlWindow::resizeEvent(QResizeEvent* e) {
  const qreal ratio = devicePixelRatio();
  onSize(qRound(e->size().width() * ratio), qRound(e->size().height() * ratio));
}

void GlWindow::mousePressEvent(QMouseEvent* e) {
  // Qt reports logical coordinates: at a ratio of 1.5, the point (100, 50) becomes (150, 75).
  const QPoint p = (e->position() * devicePixelRatio()).toPoint();
  onButtonDown(e->button(), p.x(), p.y());
}

void GlWindow::mouseReleaseEvent(QMouseEvent* e) {
  const QPoint p = (e->position() * devicePixelRatio()).toPoint();
  onButtonUp(e->button(), p.x(), p.y());
}

void GlWindow::mouseMoveEvent(QMouseEvent* e) {
  const QPoint p = (e->position() * devicePixelRatio()).toPoint();
  onMouseMove(e->buttons(), p.x(), p.y());
}

void GlWindow::timerEvent(QTimerEvent* e) {
  for (auto& [id, timer] : timers_) {
    if (timer.timerId() == e->timerId()) {
      onTimer(id);
      return;
    }
  }
  QWindow::timerEvent(e);
}

void GlWindow::paint() {
  // A hidden window gets its paint when it is exposed.
  if (!created_ || !isExposed() || !makeCurrent()) return;
  onDraw();
}

}  // namespace kavelo::platform
