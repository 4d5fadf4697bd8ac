// The one view: an OpenGL window that owns the rendering context, shows the document's program,
// keeps an orthographic projection matched to its aspect ratio, turns the program's repaint
// timer into repaints, and moves the camera on commands and mouse drags.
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

  explicit CKaveloView(CKaveloDoc& document);
  ~CKaveloView() override;

  // The application's one view (null when none exists); SetTimer and the frame's commands
  // reach it through this.
  static CKaveloView* single();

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
  void OnSize(int cx, int cy);

  // The client size from the last positive size message.
  int clientWidth() const { return width_; }
  int clientHeight() const { return height_; }
  bool dragging() const { return dragging_; }

  // For tests and screenshots: every paint from now on keeps a copy of the frame it drew,
  // read back from the framebuffer just before the buffer swap.
  void setFrameCapture(bool on) { capture_ = on; }
  const QImage& lastFrame() const { return lastFrame_; }
  std::uint64_t paintCount() const { return paints_; }

  // Where files dropped on the view go (the frame opens them).
  void setDropHandler(std::function<void(const QStringList&)> handler) {
    dropHandler_ = std::move(handler);
  }

 protected:
  bool onCreate() override;
  void onSize(int cx, int cy) override { OnSize(cx, cy); }
  void onDraw() override;
  void onTimer(int id) override;
  void onButtonDown(Qt::MouseButton button, int x, int y) override;
  void onButtonUp(Qt::MouseButton button, int x, int y) override;
  void onMouseMove(Qt::MouseButtons buttons, int x, int y) override;
  bool event(QEvent* e) override;

 private:
  void setProjection();
  // Reads the model-view matrix M, loads the identity, runs the step, multiplies by M.
  template <class Step>
  void cameraStep(Step step);

  CKaveloDoc& document_;
  int lastMouseX_ = 0, lastMouseY_ = 0;
  bool dragging_ = false;
  // Before the first positive size message; ResetRendering may run first.
  int width_ = 1, height_ = 1;
  bool capture_ = false;
  QImage lastFrame_;
  std::uint64_t paints_ = 0;
  std::function<void(const QStringList&)> dropHandler_;
};
