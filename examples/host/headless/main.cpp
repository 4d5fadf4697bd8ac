// Renders an exported scene without a display and writes the picture as a PNG:
//
//   scene_png [--size WxH] [--passes N] [--time MS] -o OUT.png
//
// An OpenGL context on an offscreen EGL surface (Mesa's surfaceless platform), set up as the
// viewer sets up a new scene; then N calls of gra_function with the scene's clock fixed at MS.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kavelo_host.h"

void gra_function();

namespace {

int fail(const std::string& why) {
  std::fprintf(stderr, "scene_png: %s\n", why.c_str());
  return 1;
}

struct Context {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLSurface surface = EGL_NO_SURFACE;
  EGLContext context = EGL_NO_CONTEXT;
  ~Context() {
    if (display == EGL_NO_DISPLAY) return;
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (context != EGL_NO_CONTEXT) eglDestroyContext(display, context);
    if (surface != EGL_NO_SURFACE) eglDestroySurface(display, surface);
    // The display stays: terminating it unloads the driver, whose one-time allocations a leak
    // checker then can no longer tell from the program's own.
  }
};

// An offscreen RGBA8 surface with depth and stencil, and a desktop OpenGL context current on it.
bool makeContext(Context& c, int width, int height, std::string& error) {
  auto getPlatformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  EGLDisplay display = getPlatformDisplay
                           ? getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr)
                           : EGL_NO_DISPLAY;
  if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) {
    error = "no EGL display without a window system";
    return false;
  }
  c.display = display;
  eglBindAPI(EGL_OPENGL_API);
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
  EGLConfig config;
  EGLint found = 0;
  if (!eglChooseConfig(display, attributes, &config, 1, &found) || found < 1) {
    error = "no RGBA8 configuration with depth and stencil";
    return false;
  }
  const EGLint size[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
  c.surface = eglCreatePbufferSurface(display, config, size);
  c.context = eglCreateContext(display, config, EGL_NO_CONTEXT, nullptr);
  if (c.surface == EGL_NO_SURFACE || c.context == EGL_NO_CONTEXT ||
      !eglMakeCurrent(display, c.surface, c.surface, c.context)) {
    error = "no OpenGL context on an offscreen surface";
    return false;
  }
  return true;
}

// rgb: width * height * 3 bytes, top row first.
bool writePng(const std::string& path, int width, int height, const std::vector<unsigned char>& rgb) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = png && info && !setjmp(png_jmpbuf(png));
  if (ok) {
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) png_write_row(png, &rgb[std::size_t(y) * std::size_t(width) * 3]);
    png_write_end(png, nullptr);
  }
  png_destroy_write_struct(&png, &info);
  return std::fclose(file) == 0 && ok;
}

std::int32_t fixedTime(void* context) { return *static_cast<std::int32_t*>(context); }

}  // namespace

int main(int argc, char** argv) {
  int width = 800, height = 600, passes = 1;
  std::int32_t timeMs = 0;
  std::string output;
  for (int k = 1; k + 1 < argc; k += 2) {
    const std::string option = argv[k], value = argv[k + 1];
    if (option == "--size" && std::sscanf(value.c_str(), "%dx%d", &width, &height) == 2 && width > 0 && height > 0)
      continue;
    if (option == "--passes" && (passes = std::atoi(value.c_str())) >= 0) continue;
    if (option == "--time") {
      timeMs = std::atoi(value.c_str());
      continue;
    }
    if (option == "-o") {
      output = value;
      continue;
    }
    return fail("usage: scene_png [--size WxH] [--passes N] [--time MS] -o OUT.png");
  }
  if (output.empty()) return fail("usage: scene_png [--size WxH] [--passes N] [--time MS] -o OUT.png");

  std::string error;
  Context context;
  if (!makeContext(context, width, height, error)) return fail(error);
  kavelo::prepareFreshContext();
  kavelo::setViewProjection(width, height);
  kavelo::host::setClockSource(fixedTime, &timeMs);
  for (int k = 0; k < passes; ++k) gra_function();
  glFinish();

  // OpenGL reads rows bottom first; the PNG has them top first.
  std::vector<unsigned char> bottomUp(std::size_t(width) * std::size_t(height) * 3), rgb(bottomUp.size());
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, bottomUp.data());
  const std::size_t row = std::size_t(width) * 3;
  for (int y = 0; y < height; ++y)
    std::memcpy(&rgb[std::size_t(y) * row], &bottomUp[std::size_t(height - 1 - y) * row], row);
  if (!writePng(output, width, height, rgb)) return fail("cannot write " + output);
  return 0;
}
