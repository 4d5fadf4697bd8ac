// A native window with its own OpenGL context and the messages a view relies on: creation,
// size, paint, mouse and window timers. Invalidations merge into one pending paint, delivered
// after the queued input and timer events, so a slow paint lowers the frame rate instead of
// queuing paints.
#pragma once

#include <QBasicTimer>
#include <QOpenGLContext>
#include <QSurfaceFormat>
#include <QWindow>
#include <map>
#include <memory>

namespace kavelo::platform {

class GlWindow : public QWindow {
 public:
  explicit GlWindow(const QSurfaceFormat& format);
  ~GlWindow() override;

  // Creates the native window and runs onCreate once; false when either failed.
  bool createWindow();
  bool created() const { return created_; }

  // The rendering context: a fresh one replaces the old one (whose lists, textures and
  // matrices go with it) and is made current.
  bool createContext();
  void deleteContext();
  bool makeCurrent();
  void swapBuffers();
  QOpenGLContext* context() const { return context_.get(); }
  // True during the first paint of a fresh context: some platforms size its drawable only at
  // the first buffer swap, so what it drew is not always on the screen or in the buffer.
  bool firstPaintOfContext() const { return swapsOfContext_ == 0; }

  // Window timers by id; starting a running timer replaces its interval. As with window
  // timers, intervals below 10 ms become 10 ms and negative ones the longest interval, so that a
  // program cannot keep the event loop spinning.
  static constexpr int kMinimumTimerInterval = 10;
  void setTimer(int id, int milliseconds);
  void killTimer(int id);
  bool timerActive(int id) const;
  int timerInterval(int id) const;

  // Marks the whole window for repainting; any number of calls before the paint give one paint.
  void invalidate();
  bool paintPending() const { return paintPending_; }

  // Size in device pixels.
  int pixelWidth() const;
  int pixelHeight() const;

 protected:
  virtual bool onCreate() { return true; }
  virtual void onSize(int /*cx*/, int /*cy*/) {}
  virtual void onDraw() {}
  virtual void onTimer(int /*id*/) {}
  virtual void onButtonDown(Qt::MouseButton /*button*/, int /*x*/, int /*y*/) {}
  virtual void onButtonUp(Qt::MouseButton /*button*/, int /*x*/, int /*y*/) {}
  virtual void onMouseMove(Qt::MouseButtons /*buttons*/, int /*x*/, int /*y*/) {}

  bool event(QEvent* e) override;
  void exposeEvent(QExposeEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void timerEvent(QTimerEvent* e) override;

 private:
  void paint();

  QSurfaceFormat format_;
  std::unique_ptr<QOpenGLContext> context_;
  std::map<int, QBasicTimer> timers_;
  std::map<int, int> intervals_;
  bool created_ = false;
  bool paintPending_ = false;
  int swapsOfContext_ = 0;
};

}  // namespace kavelo::platform
