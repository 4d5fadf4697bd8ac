// The one view: an OpenGL window that owns the rendering context, shows the document's program,
// keeps an orthographic projection matched to its aspect ratio, turns the program's repaint
// timer into repaints, and moves the camera on commands, mouse drags, the wheel and the keys.
#pragma once

#include <QImage>
#include <QStringList>
#include <cstdint>
#include <functional>

#include "app/platform/gl_window.h"

class CKaveloDoc;

class CKaveloView final : public kavelo::platform::GlWindow {
 public:
  static constexpr int kRepaintTimer = 1;
  // Samples per pixel asked of the view's context; a platform without them gives none.
  static constexpr int kSamples = 4;

  explicit CKaveloView(CKaveloDoc& document);
  ~CKaveloView() override;

  CKaveloDoc& GetDocument() const { return document_; }

  // A fresh rendering context for a new program: the timer stops, lists, textures and matrices
  // are gone, the projection comes from the stored size, the camera is at its start.
  void ResetRendering();
  // Starts or re-arms the repaint timer.
  void SetTimer(int interval);

  // Camera steps, applied in eye space, each followed by one repaint.
  void ResetCamera();
  void ZoomCamera(double factor);
  void RotateCamera(double angle, double x, double y, double z);
  void MoveCamera(double x, double y, double z);

  // The size message: a positive size adapts viewport and projection, any other changes nothing.
  void onSize(int cx, int cy) override;

  // The client size from the last positive size message.
  int clientWidth() const { return width_; }
  int clientHeight() const { return height_; }
  bool dragging() const { return dragging_; }
  // The eye-space depth at the middle of the projection's depth range: it follows the camera's
  // movement toward and away from the viewer, so that the scene never leaves the range.
  double depthCentre() const { return depthCentre_; }
  // Samples per pixel of the context in use (0 without multisampling).
  int samples() const;

  // For tests and screenshots: every paint from now on keeps a copy of the frame it drew,
  // read back from the framebuffer just before the buffer swap.
  void setFrameCapture(bool on) { capture_ = on; }
  const QImage& lastFrame() const { return lastFrame_; }
  // The picture the view shows, at the window's size: one paint, read back before the swap.
  QImage grabPicture();
  std::uint64_t paintCount() const { return paints_; }

  // Where files dropped on the view go (the frame opens them).
  void setDropHandler(std::function<void(const QStringList&)> handler) { dropHandler_ = std::move(handler); }
  // The wheel zooms by the frame's step (notches > 0: toward the viewer); the keys run the
  // frame's commands. Both are set by the frame.
  std::function<void(double notches)> wheelTurned;
  std::function<bool(int key)> keyPressed;

 protected:
  bool onCreate() override;
  void onDraw() override;
  void onTimer(int id) override;
  void onButtonDown(Qt::MouseButton button, int x, int y) override;
  void onButtonUp(Qt::MouseButton button, int x, int y) override;
  void onMouseMove(Qt::MouseButtons buttons, int x, int y) override;
  bool event(QEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void setProjection();
  // Reads the model-view matrix M, loads the identity, runs the step, multiplies by M.
  template <class Step>
  void cameraStep(Step step);
  QImage readFrame();
  void drawHeldFrame();
  void reportFirstFrame();

  CKaveloDoc& document_;
  int lastMouseX_ = 0, lastMouseY_ = 0;
  bool dragging_ = false;
  // Before the first positive size message; ResetRendering may run first.
  int width_ = 1, height_ = 1;
  double depthCentre_ = 0;
  double wheelNotches_ = 0;  // the part of a notch that fine-grained wheels have turned so far
  bool capture_ = false;
  QImage lastFrame_;
  QImage heldFrame_;  // what a stopped pass drew, shown until the pass runs again
  std::uint64_t paints_ = 0;
  // KAVELO_REPORT_FIRST_FRAME=1: the time the first frame of each scene was shown goes to
  // standard error, for measuring how long a scene takes to appear.
  bool reportFirstFrame_ = false;
  bool firstFrameShown_ = false;  // of the current scene
  bool compileQueued_ = false;    // the lists the first frame left are to be compiled when idle
  std::function<void(const QStringList&)> dropHandler_;
};
