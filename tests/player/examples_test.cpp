// The example scenes: each listing parses, plays without a fault and draws what it promises.
#include <fstream>
#include <sstream>

#include "core/listing.h"
#include "render_fixture.h"

namespace kavelo::test {
namespace {

std::string readExample(const std::string& name) {
  std::ifstream in(std::string(KAVELO_SOURCE_DIR) + "/examples/" + name + ".lst");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class Examples : public ::testing::Test {
 protected:
  static constexpr int kSize = 300;  // one unit is 150 pixels; the centre is (150, 150)
  static void SetUpTestSuite() {
    Failure failure;
    renderer_ = HeadlessRenderer::create(kSize, kSize, &failure);
    ASSERT_TRUE(renderer_) << failure.text;
  }
  static void TearDownTestSuite() { renderer_.reset(); }

  Image render(const std::string& name, std::int32_t timeMs, GlPlayer::TimeOfDaySource timeOfDay = nullptr,
               int* timer = nullptr) {
    GraRecorder program;
    const auto parse = parseListing(readExample(name), program);
    EXPECT_FALSE(parse) << name << ":" << parse->place.index << ": " << parse->text;
    RenderOptions options;
    options.passes = 2;
    options.timeMs = timeMs;
    options.timeOfDay = timeOfDay;
    RenderResult result;
    const auto failure = renderProgram(*renderer_, &program, options, result);
    EXPECT_FALSE(failure) << failure->text;
    EXPECT_TRUE(result.ok()) << name << ": " << passStopText(result.stop.stop);
    if (timer) *timer = renderer_->timerInterval();
    return result.image;
  }
  // The pixel at (x, y) in units, y up, as the view's projection places them.
  static Rgba at(const Image& image, double x, double y) {
    return pixelAt(image, int(kSize / 2 + x * kSize / 2), int(kSize / 2 - y * kSize / 2));
  }

  static std::unique_ptr<HeadlessRenderer> renderer_;
};
std::unique_ptr<HeadlessRenderer> Examples::renderer_;

TEST_F(Examples, SpinningCubeTurnsWithTheClockAndAsksForRepaints) {
  int timer = 0;
  Image still = render("spinning-cube", 0, nullptr, &timer);
  EXPECT_EQ(timer, 20);
  Image later = render("spinning-cube", 500);
  const Rgba background{20, 20, 31, 255};
  EXPECT_FALSE(near(at(still, 0, 0), background, 4));
  EXPECT_TRUE(near(at(still, 0.9, 0.9), background, 4));
  EXPECT_NE(still.pixels, later.pixels);
}

TEST_F(Examples, AnalogueClockShowsTheTimeOfDay) {
  int timer = 0;
  // 03:00:00: the hour hand points right, minute and second hands up.
  Image three = render(
      "analogue-clock", 0,
      [] {
        return GlPlayer::TimeOfDay{15, 0, 0};
      },
      &timer);
  EXPECT_EQ(timer, 250);
  const Rgba hand{25, 25, 25, 255}, face{247, 245, 235, 255}, secondHand{204, 25, 25, 255};
  EXPECT_TRUE(near(at(three, 0.3, 0), hand, 6));
  EXPECT_TRUE(near(at(three, -0.3, 0), face, 6));
  EXPECT_TRUE(near(at(three, 0, 0.5), secondHand, 6));
  EXPECT_TRUE(near(at(three, 0, -0.5), face, 6));
  // 09:30:45: the second hand points left, the minute hand down.
  Image later = render("analogue-clock", 0, [] { return GlPlayer::TimeOfDay{9, 30, 45}; });
  EXPECT_TRUE(near(at(later, -0.5, 0), secondHand, 6));
  EXPECT_TRUE(near(at(later, -0.039, -0.5), hand, 6));  // 184.5 degrees clockwise from up
  EXPECT_TRUE(near(at(later, 0, 0.5), face, 6));
}

TEST_F(Examples, StencilKeepsTheStripesInsideTheDisk) {
  Image image = render("stencil-blend-lists", 0);
  const Rgba stripe{255, 217, 51, 255};
  // Stripes every 0.16 from -0.96: the one at y = -0.64 shows inside the disk (radius 0.8) only.
  EXPECT_TRUE(near(at(image, -0.7, -0.645), {31, 31, 36, 255}, 4));
  EXPECT_TRUE(near(at(image, 0.44, -0.645), stripe, 4));
  EXPECT_TRUE(near(at(image, 0.5, -0.56), {13, 13, 77, 255}, 4));  // the disk between stripes
  // Blended square over the disk's dark blue: half red.
  const Rgba red = at(image, -0.6, 0.55);
  EXPECT_NEAR(red[0], 0.5 * 230 + 0.5 * 31, 4);
}

TEST_F(Examples, TexturedQuadShowsItsTexture) {
  Image image = render("textured-quad", 0);
  const Rgba centre = at(image, 0.01, 0.01);
  EXPECT_FALSE(near(centre, {0, 0, 0, 255}, 10));
  EXPECT_TRUE(near(at(image, 0.85, 0.85), {0, 0, 0, 255}));
  // The checker's yellow and blue both cover a good part of the quad.
  int yellow = 0, blue = 0;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      const Rgba p = pixelAt(image, x, y);
      yellow += near(p, {240, 200, 60, 255}, 30);
      blue += near(p, {40, 70, 160, 255}, 30);
    }
  EXPECT_GT(yellow, kSize * kSize / 20);
  EXPECT_GT(blue, kSize * kSize / 20);
}

}  // namespace
}  // namespace kavelo::test
