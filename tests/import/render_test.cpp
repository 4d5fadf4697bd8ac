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
    "stl-ascii-crlf-cube-pro2stl.stl",
    "stl-ascii-crlf-tray-bottom.stl",
    "stl-ascii-crlf-two-solids-multibody.stl",
    "stl-ascii-two-solids-exponents.stl",
    "stl-ascii-solid-then-empty-solid.stl",
    "stl-ascii-spider.stl",
    "stl-ascii-tab-name-sphere-with-hole.stl",
    "stl-ascii-quoted-name-bwb.stl",
    "stl-ascii-utf8-name-moon.stl",
    "stl-binary-solid-header-rear-case.stl",
    "stl-binary-solid-header-torus.stl",
    "stl-binary-solid-header-trailing-byte-halfdonut.stl",
    "stl-binary-spider.stl",
    "stl-binary-3dsmax.stl",
    "stl-binary-color-header-xyz-cube.stl",
    "stl-binary-zero-header-counter.stl",
    "obj-vn-fandisk.obj",
    "obj-crlf-vn-groups.obj",
    "obj-crlf-trailing-blank-cube.obj",
    "obj-vtn-capsule.obj",
    "obj-vtn-groups-materials-spider.obj",
    "obj-polygons-rabbit.obj",
    "obj-crlf-quads-quadknot.obj",
    "obj-crlf-line-continuation-wallhole.obj",
    "obj-polygon-66.obj",
    "obj-polygon-936-longline.obj",
    "obj-negative-mixed-cornell-box.obj",
    "obj-negative-vtn-quads.obj",
    "obj-negative-vt-relative-sphere.obj",
    "obj-no-final-newline-box.obj",
    "obj-leading-dot-numbers.obj",
    "obj-ring-with-slit.obj",
    "obj-vertex-w-component.obj",
    "obj-vt-quads-spot.obj",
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
  kavelo::Failure failure;
  auto renderer = kavelo::HeadlessRenderer::create(kSize, kSize, &failure);
  if (!renderer) GTEST_SKIP() << "no headless OpenGL: " << failure.text;
  for (const char* name : kSamples) {
    const std::string path = meshFixture(name);
    const bool stl = std::string(name).find(".stl") != std::string::npos;
    ImportResult r = stl ? importStl(path, false) : importObj(path);
    ASSERT_TRUE(r.ok()) << name << ": " << r.failure->detail();
    GraRecorder tilted;
    tilted.rotate(35, 1, 0, 0);
    tilted.rotate(25, 0, 1, 0);
    ASSERT_TRUE(r.program->play(tilted));
    kavelo::RenderResult rendered;
    const auto notRendered = kavelo::renderProgram(*renderer, &tilted, {}, rendered);
    ASSERT_FALSE(notRendered) << notRendered->text;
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

const unsigned char* pixel(const kavelo::Image& image, int x, int y) {
  return image.pixels.data() + (std::size_t(y) * image.width + x) * 4;
}

// What the default view shows of a program, turned first by degrees about the y axis.
bool renderTurned(kavelo::HeadlessRenderer& renderer, GraphicInterface& program, float degrees, kavelo::Image& out) {
  GraRecorder turned;
  turned.rotate(degrees, 0, 1, 0);
  if (!program.play(turned)) return false;
  kavelo::RenderResult rendered;
  if (kavelo::renderProgram(renderer, &turned, {}, rendered) || !rendered.ok()) return false;
  out = rendered.image;
  return true;
}

// The light of an imported mesh leaves a face turned straight at the viewer short of white,
// so that relief stays readable, and a face at 60 degrees clearly darker.
TEST(ImportLighting, FacesKeepTheirShadeShortOfWhite) {
  constexpr int kSize = 64;
  kavelo::Failure failure;
  auto renderer = kavelo::HeadlessRenderer::create(kSize, kSize, &failure);
  if (!renderer) GTEST_SKIP() << "no headless OpenGL: " << failure.text;
  kavelo::test::TempDir dir;
  const std::string stl = dir.file("square.stl"), obj = dir.file("square.obj");
  kavelo::test::writeText(stl,
                          "solid s\nfacet normal 0 0 1\nouter loop\nvertex -1 -1 0\nvertex 1 -1 0\nvertex 1 1 0\n"
                          "endloop\nendfacet\nfacet normal 0 0 1\nouter loop\nvertex -1 -1 0\nvertex 1 1 0\n"
                          "vertex -1 1 0\nendloop\nendfacet\nendsolid s\n");
  kavelo::test::writeText(obj, "v -1 -1 0\nv 1 -1 0\nv 1 1 0\nv -1 1 0\nf 1 2 3 4\n");
  for (const std::string& path : {stl, obj}) {
    for (bool flat : {false, true}) {
      ImportResult r = path == stl ? importStl(path, flat) : importObj(path);
      ASSERT_TRUE(r.ok()) << r.failure->detail();
      kavelo::Image straight, turned;
      ASSERT_TRUE(renderTurned(*renderer, *r.program, 0, straight));
      ASSERT_TRUE(renderTurned(*renderer, *r.program, 60, turned));
      const int front = pixel(straight, kSize / 2, kSize / 2)[1];
      const int sixty = pixel(turned, kSize / 2, kSize / 2)[1];
      EXPECT_LT(front, 0.9 * 255) << path;
      EXPECT_GT(front, 0.6 * 255) << path;
      EXPECT_LT(sixty, 0.7 * front) << path;
      EXPECT_GT(sixty, 0) << path;
    }
  }
}

// A ring written as one face, with a slit of no width from the outer to the inner circle: its
// hole stays empty (drawn as a convex polygon, the face filled the whole disc).
TEST(ImportLighting, AConcaveFaceIsDrawnWithItsHole) {
  constexpr int kSize = 96;
  kavelo::Failure failure;
  auto renderer = kavelo::HeadlessRenderer::create(kSize, kSize, &failure);
  if (!renderer) GTEST_SKIP() << "no headless OpenGL: " << failure.text;
  ImportResult r = importObj(meshFixture("obj-ring-with-slit.obj"));
  ASSERT_TRUE(r.ok()) << r.failure->detail();
  kavelo::Image image;
  ASSERT_TRUE(renderTurned(*renderer, *r.program, 0, image));
  // The ring's box (4 × 4) fits a diagonal of 2 into the view's height of 2: the outer radius
  // comes out at 0.71 of half the view, the inner at 0.35.
  const int c = kSize / 2, half = kSize / 2;
  for (int d = -4; d <= 4; ++d) {
    EXPECT_EQ(pixel(image, c + d, c)[1], 0) << "inside the hole at " << d;
    EXPECT_EQ(pixel(image, c, c + d)[1], 0) << "inside the hole at " << d;
  }
  for (int sign : {-1, 1}) {
    EXPECT_GT(pixel(image, c + sign * int(0.53 * half), c)[1], 0) << "on the ring";
    EXPECT_GT(pixel(image, c, c + sign * int(0.53 * half))[1], 0) << "on the ring";
    EXPECT_EQ(pixel(image, c + sign * int(0.85 * half), c)[1], 0) << "outside the ring";
  }
}

}  // namespace
