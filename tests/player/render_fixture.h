// A headless renderer shared by the drawing tests, and pixel probes on what it read back.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

#include "core/gra_recorder.h"
#include "headless/headless_renderer.h"

namespace kavelo::test {

using Rgba = std::array<int, 4>;

// The pixel at column x, row y counted from the top.
inline Rgba pixelAt(const Image& image, int x, int y) {
  const unsigned char* p = image.pixels.data() + (std::size_t(y) * image.width + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

inline ::testing::AssertionResult near(const Rgba& got, const Rgba& want, int tolerance = 2) {
  for (int k = 0; k < 3; ++k)
    if (std::abs(got[k] - want[k]) > tolerance)
      return ::testing::AssertionFailure() << "got (" << got[0] << ", " << got[1] << ", " << got[2] << ") want ("
                                           << want[0] << ", " << want[1] << ", " << want[2] << ")";
  return ::testing::AssertionSuccess();
}

// Every test draws into the same 64 × 64 renderer; each rendering starts on a fresh context.
class RenderTest : public ::testing::Test {
 protected:
  static constexpr int kSize = 64;
  static void SetUpTestSuite() {
    Failure failure;
    renderer_ = HeadlessRenderer::create(kSize, kSize, &failure);
    ASSERT_TRUE(renderer_) << failure.text;
  }
  static void TearDownTestSuite() { renderer_.reset(); }

  // Renders program; the context stays current, so a test can also ask OpenGL about its state.
  RenderResult render(GraphicInterface& program, RenderOptions options = {}) {
    RenderResult result;
    const auto failure = renderProgram(*renderer_, &program, options, result);
    EXPECT_FALSE(failure) << failure->text;
    EXPECT_TRUE(result.ok()) << passStopText(result.stop.stop);
    return result;
  }
  Rgba probe(GraphicInterface& program, int x, int y) { return pixelAt(render(program).image, x, y); }

  // A quad covering x0..x1, y0..y1 at depth z.
  static void quad(GraphicInterface& p, float x0, float y0, float x1, float y1, float z = 0) {
    p.beginQuads();
    p.vertex3f(x0, y0, z);
    p.vertex3f(x1, y0, z);
    p.vertex3f(x1, y1, z);
    p.vertex3f(x0, y1, z);
    p.end();
  }
  static void clearTo(GraphicInterface& p, float r, float g, float b) {
    p.clearColor(r, g, b, 1);
    p.clearColorBuffer();
  }

  static std::unique_ptr<HeadlessRenderer> renderer_;
};

inline std::unique_ptr<HeadlessRenderer> RenderTest::renderer_;

}  // namespace kavelo::test
