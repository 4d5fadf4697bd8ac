// Every real sample that imports, drawn as a view draws a new program, seen from a tilted
// camera (thin plates would otherwise be seen edge-on): the model is lit, centred and fills
// the view (the fit transform scales its box diagonal to 2, the view's height).
// obj-number-formats.obj is left out: its one face has no area.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "import/mesh_import.h"
#include "import_fixture.h"
#include "headless/headless_renderer.h"

namespace {

using kavelo::test::meshFixture;

const char* kSamples[] = {
    "stl-ascii-crlf-cube-pro2stl.stl", "stl-ascii-crlf-tray-bottom.stl", "stl-ascii-crlf-two-solids-multibody.stl",
    "stl-ascii-two-solids-exponents.stl", "stl-ascii-solid-then-empty-solid.stl", "stl-ascii-spider.stl",
    "stl-ascii-tab-name-sphere-with-hole.stl", "stl-ascii-quoted-name-bwb.stl", "stl-ascii-utf8-name-moon.stl",
    "stl-binary-solid-header-rear-case.stl", "stl-binary-solid-header-torus.stl",
    "stl-binary-solid-header-trailing-byte-halfdonut.stl", "stl-binary-spider.stl", "stl-binary-3dsmax.stl",
    "stl-binary-color-header-xyz-cube.stl", "stl-binary-zero-header-counter.stl", "obj-vn-fandisk.obj",
    "obj-crlf-vn-groups.obj", "obj-crlf-trailing-blank-cube.obj", "obj-vtn-capsule.obj",
    "obj-vtn-groups-materials-spider.obj", "obj-polygons-rabbit.obj", "obj-crlf-quads-quadknot.obj",
    "obj-crlf-line-continuation-wallhole.obj", "obj-polygon-66.obj", "obj-polygon-936-longline.obj",
    "obj-negative-mixed-cornell-box.obj", "obj-negative-vtn-quads.obj", "obj-negative-vt-relative-sphere.obj",
    "obj-no-final-newline-box.obj", "obj-leading-dot-numbers.obj",
    "obj-vertex-w-component.obj", "obj-vt-quads-spot.obj",
};

struct Coverage {
  int lit = 0;  // pixels that are not the black of the cleared view
  int minX = 1 << 30, minY = 1 << 30, maxX = -1, maxY = -1;
};

Coverage coverage(const kavelo::Image& image) {
  Coverage c;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const unsigned char* p = image.pixels.data() + (std::size_t(y) * image.width + x) * 4;
      if (p[0] + p[1] + p[2] == 0) continue;
      ++c.lit;
      c.minX = std::min(c.minX, x);
      c.maxX = std::max(c.maxX, x);
      c.minY = std::min(c.minY, y);
      c.maxY = std::max(c.maxY, y);
    }
  return c;
}

TEST(SampleRendering, EachModelIsLitAndFillsTheView) {
  constexpr int kSize = 96;
  std::string error;
  auto renderer = kavelo::HeadlessRenderer::create(kSize, kSize, &error);
  if (!renderer) GTEST_SKIP() << "no headless OpenGL: " << error;
  for (const char* name : kSamples) {
    const std::string path = meshFixture(name);
    const bool stl = std::string(name).find(".stl") != std::string::npos;
    ImportResult r = stl ? importStl(path, false) : importObj(path);
    ASSERT_TRUE(r.ok()) << name << ": " << r.failureText();
    GraRecorder tilted;
    tilted.rotate(35, 1, 0, 0);
    tilted.rotate(25, 0, 1, 0);
    ASSERT_TRUE(r.program->play(tilted));
    kavelo::RenderResult rendered;
    ASSERT_TRUE(kavelo::renderProgram(*renderer, &tilted, {}, rendered, &error)) << error;
    ASSERT_TRUE(rendered.ok()) << name;
    const Coverage c = coverage(rendered.image);
    const int width = c.maxX - c.minX + 1, height = c.maxY - c.minY + 1;
    // The box diagonal becomes the view's height, so the larger side of the drawing spans at
    // least a third of it whatever the model's proportions, and the model is centred.
    EXPECT_GE(std::max(width, height), kSize / 3) << name << ": " << width << " x " << height;
    if (r.faceCount > 1) {
      EXPECT_GE(c.lit, kSize * kSize / 40) << name;
    }
    EXPECT_NEAR((c.minX + c.maxX) / 2.0, kSize / 2.0, kSize / 6.0) << name;
    EXPECT_NEAR((c.minY + c.maxY) / 2.0, kSize / 2.0, kSize / 6.0) << name;
  }
}

}  // namespace
