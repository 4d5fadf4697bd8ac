/*
 * Draws programs into an offscreen EGL surface and hands the picture back as RGBA bytes. Creating
 * a renderer opens the display shared by the process, picks a configuration, makes a surface and a
 * context, and last hooks the repaint timer. A reset replaces the context alone; display,
 * configuration and surface stay. renderProgram runs on top of this: it resets unless told the
 * renderer is fresh, plays the passes against a clock held at chosen readings, and reads the
 * pixels back.
 */
#include "headless/headless_renderer.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "player/context_setup.h"
#include "player/repaint_timer.h"
#include "player/vertex_batching_player.h"

namespace kavelo {

namespace {

// The EGL display is opened once and shared by every renderer of the process. It is never
// terminated: terminating unloads Mesa's driver, whose one-time allocations would then show up
// as leaks, and a later renderer would pay for loading it again.
EGLDisplay sharedDisplay = EGL_NO_DISPLAY;

Failure noContext(std::string text) { return {FailureKind::NoContext, std::move(text), {}, {}, {}}; }

// eglGetError reports on the latest EGL call of this thread and clears the error, so this must run
// before any other EGL call. A failed allocation, for example, ends in "(EGL error 0x3003)".
std::string eglErrorText(const char* what) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%04x", unsigned(eglGetError()));
  return std::string(what) + " (EGL error " + code + ")";
}

// Mesa's surfaceless platform first (no device node needed), then the first EGL device.
EGLDisplay openDisplay(Failure* failure) {
  // Asked without a display, EGL lists its client extensions, or returns null where it has no such
  // list; has() then answers false for every name.
  const char* extensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  auto has = [extensions](const char* name) { return extensions && std::strstr(extensions, name) != nullptr; };
  auto getPlatformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (!getPlatformDisplay) {
    if (failure) *failure = noContext("EGL has no platform displays (eglGetPlatformDisplayEXT missing)");
    return EGL_NO_DISPLAY;
  }
  EGLint major = 0, minor = 0;
  if (has("EGL_MESA_platform_surfaceless")) {
    EGLDisplay d = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (d != EGL_NO_DISPLAY && eglInitialize(d, &major, &minor)) return d;
  }
  if (has("EGL_EXT_platform_device")) {
    auto queryDevices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
    // Up to eight devices are tried in the order EGL lists them, and the first whose display
    // initializes is taken.
    EGLDeviceEXT devices[8];
    EGLint count = 0;
    if (queryDevices && queryDevices(8, devices, &count)) {
      for (EGLint k = 0; k < count; ++k) {
        EGLDisplay d = getPlatformDisplay(EGL_PLATFORM_DEVICE_EXT, devices[k], nullptr);
        if (d != EGL_NO_DISPLAY && eglInitialize(d, &major, &minor)) return d;
      }
    }
  }
  if (failure)
    *failure = noContext(eglErrorText("no EGL display without a window system (surfaceless or device platform)"));
  return EGL_NO_DISPLAY;
}

// A failed attempt leaves sharedDisplay at EGL_NO_DISPLAY, so the next call tries again. Nothing
// locks the variable, so calls must not overlap.
bool acquireDisplay(Failure* failure) {
  if (sharedDisplay == EGL_NO_DISPLAY) sharedDisplay = openDisplay(failure);
  return sharedDisplay != EGL_NO_DISPLAY;
}

}  // namespace

struct HeadlessRenderer::Egl {
  EGLConfig config = nullptr;
  EGLSurface surface = EGL_NO_SURFACE;
  EGLContext context = EGL_NO_CONTEXT;
  // Set once the shared display is open; while it is false the destructor makes no EGL calls.
  bool haveDisplay = false;
  // The handler found when this renderer was created, with its context; the destructor puts both
  // back.
  RepaintTimerHandler previousTimer = nullptr;
  void* previousTimerContext = nullptr;
};

HeadlessRenderer::HeadlessRenderer(int width, int height)
    : width_(width), height_(height), egl_(std::make_unique<Egl>()) {}

void HeadlessRenderer::openDisplayAhead() { acquireDisplay(nullptr); }

std::unique_ptr<HeadlessRenderer> HeadlessRenderer::create(int width, int height, Failure* failure) {
  if (width <= 0 || height <= 0) {
    if (failure) *failure = noContext("the image size must be positive");
    return nullptr;
  }
  // The object exists before the first EGL call, so every early return below runs the destructor,
  // which frees whatever has been made by then.
  std::unique_ptr<HeadlessRenderer> r(new HeadlessRenderer(width, height));
  if (!acquireDisplay(failure)) return nullptr;
  r->egl_->haveDisplay = true;
  if (!eglBindAPI(EGL_OPENGL_API)) {
    if (failure) *failure = noContext(eglErrorText("EGL cannot make desktop OpenGL contexts"));
    return nullptr;
  }
  // The sizes are minimums, so the chosen configuration may have more bits than asked for.
  const EGLint attributes[] = {EGL_SURFACE_TYPE,
                               EGL_PBUFFER_BIT,
                               EGL_RENDERABLE_TYPE,
                               EGL_OPENGL_BIT,
                               EGL_RED_SIZE,
                               8,
                               EGL_GREEN_SIZE,
                               8,
                               EGL_BLUE_SIZE,
                               8,
                               EGL_ALPHA_SIZE,
                               8,
                               EGL_DEPTH_SIZE,
                               24,
                               EGL_STENCIL_SIZE,
                               8,
                               EGL_NONE};
  EGLint found = 0;
  // eglChooseConfig also succeeds when nothing matches, hence the test of found.
  if (!eglChooseConfig(sharedDisplay, attributes, &r->egl_->config, 1, &found) || found < 1) {
    if (failure) *failure = noContext("no EGL configuration with RGBA8, a 24-bit depth and an 8-bit stencil buffer");
    return nullptr;
  }
  // The configuration's own limits: Mesa accepts larger surfaces but cannot render them whole.
  EGLint maxWidth = 0, maxHeight = 0, maxPixels = 0;
  eglGetConfigAttrib(sharedDisplay, r->egl_->config, EGL_MAX_PBUFFER_WIDTH, &maxWidth);
  eglGetConfigAttrib(sharedDisplay, r->egl_->config, EGL_MAX_PBUFFER_HEIGHT, &maxHeight);
  eglGetConfigAttrib(sharedDisplay, r->egl_->config, EGL_MAX_PBUFFER_PIXELS, &maxPixels);
  // A limit that was not reported stays 0 and is not checked. The product is taken in 64 bits:
  // 65536 x 65536 is 2^32, more than an int holds.
  if ((maxWidth > 0 && width > maxWidth) || (maxHeight > 0 && height > maxHeight) ||
      (maxPixels > 0 && std::int64_t(width) * height > maxPixels)) {
    if (failure)
      *failure = noContext("an offscreen surface can be at most " + std::to_string(maxWidth) + "x" +
                           std::to_string(maxHeight));
    return nullptr;
  }
  const EGLint size[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
  r->egl_->surface = eglCreatePbufferSurface(sharedDisplay, r->egl_->config, size);
  if (r->egl_->surface == EGL_NO_SURFACE) {
    if (failure)
      *failure = noContext(
          eglErrorText(("no offscreen surface of " + std::to_string(width) + "x" + std::to_string(height)).c_str()));
    return nullptr;
  }
  if (!r->makeContext(failure)) return nullptr;
  // Hooked last, so a create that fails leaves the handler alone. The pointer given as context
  // stays valid when r is returned, because only the unique_ptr moves, not the object.
  r->egl_->previousTimer = repaintTimerHandler(&r->egl_->previousTimerContext);
  setRepaintTimerHandler(&HeadlessRenderer::recordTimer, r.get());
  return r;
}

HeadlessRenderer::~HeadlessRenderer() {
  void* context = nullptr;
  // Restores the earlier handler only while this renderer's own is installed; one set by others
  // since then stays.
  if (repaintTimerHandler(&context) == &HeadlessRenderer::recordTimer && context == this)
    setRepaintTimerHandler(egl_->previousTimer, egl_->previousTimerContext);
  if (!egl_->haveDisplay) return;
  // The context goes first: that unbinds the surface, which EGL would otherwise keep alive for as
  // long as it is current.
  releaseContext();
  if (egl_->surface != EGL_NO_SURFACE) eglDestroySurface(sharedDisplay, egl_->surface);
}

void HeadlessRenderer::recordTimer(int interval, void* context) {
  static_cast<HeadlessRenderer*>(context)->timerInterval_ = interval;
}

bool HeadlessRenderer::makeContext(Failure* failure) {
  // The bound API is a per-thread setting that starts as OpenGL ES, so it is set again for each
  // context, whichever thread calls reset.
  eglBindAPI(EGL_OPENGL_API);
  egl_->context = eglCreateContext(sharedDisplay, egl_->config, EGL_NO_CONTEXT, nullptr);
  if (egl_->context == EGL_NO_CONTEXT) {
    if (failure) *failure = noContext(eglErrorText("EGL cannot create an OpenGL context"));
    return false;
  }
  if (!eglMakeCurrent(sharedDisplay, egl_->surface, egl_->surface, egl_->context)) {
    // The error text is built before releaseContext, whose own EGL calls would replace the error
    // code.
    if (failure) *failure = noContext(eglErrorText("EGL cannot make the OpenGL context current"));
    releaseContext();
    return false;
  }
  // Both calls act on the current context, so they have to follow eglMakeCurrent.
  prepareFreshContext();
  setViewProjection(width_, height_);
  return true;
}

void HeadlessRenderer::releaseContext() {
  if (egl_->context == EGL_NO_CONTEXT) return;
  // A context destroyed while current lives on until it is unbound, so it is unbound first. When
  // another context is current, that one is left in place.
  if (eglGetCurrentContext() == egl_->context)
    eglMakeCurrent(sharedDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglDestroyContext(sharedDisplay, egl_->context);
  egl_->context = EGL_NO_CONTEXT;
}

std::optional<Failure> HeadlessRenderer::reset() {
  // Cleared before the new context is made, so an interval from the previous program is not
  // reported for the next one. If makeContext fails, the renderer is left without a context and
  // makeCurrent does nothing.
  timerInterval_ = -1;
  releaseContext();
  Failure failure;
  if (!makeContext(&failure)) return failure;
  return std::nullopt;
}

void HeadlessRenderer::makeCurrent() {
  if (egl_->context != EGL_NO_CONTEXT && eglGetCurrentContext() != egl_->context)
    eglMakeCurrent(sharedDisplay, egl_->surface, egl_->surface, egl_->context);
}

Image HeadlessRenderer::readPixels() {
  makeCurrent();
  // An open glBegin ends; a list being compiled ends (a glEnd issued while it compiles goes into
  // the list, hence the second glEnd). The errors these calls raise otherwise are dropped.
  glEnd();
  glEndList();
  glEnd();
  // Each call returns one recorded error, so it is repeated until none is left.
  while (glGetError() != GL_NO_ERROR) {
  }
  Image image{width_, height_, 4, {}};
  const std::size_t row = std::size_t(width_) * 4;
  std::vector<unsigned char> bottomUp(row * std::size_t(height_));
  // Rows must be packed tightly to fit bottomUp. With an alignment of 8, a width of 3 would pad
  // each 12-byte row to 16 and write past the end.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glFinish();
  glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
  image.pixels.resize(bottomUp.size());
  // OpenGL delivers the bottom row first, so the rows are copied in reverse: at height 600, row 0
  // comes from row 599.
  for (int y = 0; y < height_; ++y)
    std::memcpy(image.pixels.data() + std::size_t(y) * row, bottomUp.data() + std::size_t(height_ - 1 - y) * row, row);
  return image;
}

std::optional<Failure> renderProgram(HeadlessRenderer& renderer, GraphicInterface* program,
                                     const RenderOptions& options, RenderResult& result) {
  if (!options.rendererIsFresh) {
    if (auto failure = renderer.reset()) return failure;
  }
  result.stop = PassOutcome{};
  result.passesRun = 0;
  // The old player was built on the old clock, so it is destroyed before result.clock is replaced
  // below.
  result.player.reset();
  if (!program) {
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    result.image = renderer.readPixels();
    return std::nullopt;
  }
  // The clock is reset at tick 0 and runs forward; every later reading is at options.timeMs.
  auto ticks = std::make_shared<std::int64_t>(0);
  // The clock's function shares ownership of the tick count, because result.clock outlives this
  // call.
  result.clock = std::make_unique<PlaybackClock>([ticks] { return *ticks; });
  result.clock->resetTime();
  result.clock->runForward();
  *ticks = options.timeMs;
  // Runs of vertices go to OpenGL as vertex arrays: the same picture, far fewer calls.
  auto player = std::make_unique<VertexBatchingPlayer>(*result.clock);
  // Refers to the heap object itself, so it stays valid after the pointer moves into
  // result.player.
  VertexBatchingPlayer& batching = *player;
  result.player = std::move(player);
  if (options.timeOfDay) result.player->setTimeOfDaySource(options.timeOfDay);
  // A large program may compile a large list: the lists' caps grow with it.
  result.player->setProgramBytes(program->programBytes());
  // With timeMs 1000 and frameIntervalMs 40, passes 0, 1 and 2 read 1000, 1040 and 1080; with an
  // interval of 0 they all read 1000.
  for (int k = 0; k < options.passes; ++k) {
    // Clock readings beyond what a 32-bit millisecond count holds stay at its top, as the clock does.
    const std::int64_t at = std::int64_t(options.timeMs) + std::int64_t(k) * options.frameIntervalMs;
    *ticks = std::min<std::int64_t>(at, INT32_MAX);
    PassOutcome outcome = program->playPass(batching, options.instructionBudget);
    // Also runs after a pass that stopped early, and before the check for refused list work and
    // the reading of the picture.
    batching.finishPass();
    // Lists kept until the end of the pass and compiled there may be cut as well.
    if (outcome.ok() && batching.listWorkRefused())
      outcome = PassOutcome{PassStop::ListWork, nullptr, outcome.executed};
    // A pass that stopped early is counted too, and its picture still goes to onFrame before the
    // loop ends.
    ++result.passesRun;
    if (!outcome.ok()) result.stop = outcome;
    if (options.onFrame) {
      result.image = renderer.readPixels();
      if (!options.onFrame(k, result.image)) return std::nullopt;
    }
    if (!outcome.ok()) break;
  }
  // With onFrame, result.image already holds the last picture delivered.
  if (!options.onFrame) result.image = renderer.readPixels();
  return std::nullopt;
}

}  // namespace kavelo
