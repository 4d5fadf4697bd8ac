// A compiled export draws exactly what the player draws: every test scene is exported at build
// time in both forms (exact and compact), compiled into an export runner, and its image after
// the same passes at the same clock reading is compared pixel for pixel with the player's.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "png/png_image.h"
#include "core/gra_recorder.h"
#include "headless/headless_renderer.h"
#include "scenes.h"
#include "tests/support/saved.h"

using kavelo::test::succeeded;

namespace kavelo::test {
namespace {

namespace fs = std::filesystem;

// A 4:3 view reaches x = 1.33 on either side, enough for the scenes, which draw out to about 1.3.
constexpr int kWidth = 240, kHeight = 180;

struct Rendering {
  const char* scene;
  // Only the image after the last of these passes is compared.
  int passes;
  std::int32_t timeMs;
};

// The pass counts are chosen for what a scene does in each pass. In "control", passes 1, 3 and 5
// draw one, two and three counted quads, pass 2 draws what follows the yield, and by pass 7 the
// count has reached 3 and the scene no longer starts over. At 2500 ms the clock turns the quad in
// "registers" by 2500 * 0.036 = 90 degrees.
const Rendering kRenderings[] = {
    {"shapes", 1, 0},   {"registers", 1, 0},   {"registers", 1, 2500}, {"control", 1, 0},    {"control", 2, 0},
    {"control", 3, 0},  {"control", 5, 0},     {"control", 7, 0},      {"lists", 1, 0},      {"lists", 2, 0},
    {"textures", 1, 0}, {"textures", 2, 0},    {"mixed", 1, 0},        {"mixed", 2, 0},      {"mixed", 3, 0},
    {"mixed", 4, 0},    {"mixed", 5, 0},       {"stl_smooth", 1, 0},   {"stl_smooth", 2, 0}, {"stl_flat", 1, 0},
    {"stl_flat", 2, 0}, {"obj_normals", 1, 0}, {"obj_normals", 2, 0},  {"obj_rabbit", 1, 0}, {"obj_rabbit", 2, 0},
};

std::string readText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class ExportMatchesPlayer : public ::testing::Test {
 protected:
  void SetUp() override {
    Failure failure;
    renderer_ = HeadlessRenderer::create(kWidth, kHeight, &failure);
    // Skipping here leaves out the test body, but TearDown still runs.
    if (!renderer_) GTEST_SKIP() << "no OpenGL context: " << failure.text;
    dir_ = fs::temp_directory_path() / ("kavelo_export_match_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // The path is empty when SetUp skipped before choosing a directory.
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  std::unique_ptr<HeadlessRenderer> renderer_;
  fs::path dir_;
};

TEST_F(ExportMatchesPlayer, EveryScenePixelForPixel) {
  // Collects the scenes that were compared, for the completeness check at the end.
  std::set<std::string> rendered;
  // The suffix selects the runner program: export_runner_lists holds the exact form and
  // export_runner_lists_compact the compact one.
  for (const char* form : {"", "_compact"}) {
    for (const Rendering& r : kRenderings) {
      SCOPED_TRACE(std::string(r.scene) + form + ", " + std::to_string(r.passes) + " passes at " +
                   std::to_string(r.timeMs) + " ms");
      const Scene* scene = findScene(r.scene);
      ASSERT_NE(scene, nullptr);
      rendered.insert(r.scene);

      GraRecorder program;
      scene->build(program);
      RenderOptions options;
      options.passes = r.passes;
      options.timeMs = r.timeMs;
      RenderResult player;
      const auto notRendered = renderProgram(*renderer_, &program, options, player);
      ASSERT_FALSE(notRendered) << notRendered->text;
      ASSERT_TRUE(player.ok()) << passStopText(player.stop.stop);

      const fs::path png = dir_ / "export.png", log = dir_ / "export.txt";
      const std::string command = std::string(KAVELO_EXPORT_RUNNER_DIR) + "/export_runner_" + r.scene + form +
                                  " --size " + std::to_string(kWidth) + "x" + std::to_string(kHeight) + " --passes " +
                                  std::to_string(r.passes) + " --time " + std::to_string(r.timeMs) + " -o " +
                                  png.string() + " > " + log.string();
      // Every run writes to the same two files, so a failed runner must end the test before an
      // older picture is read as its result.
      ASSERT_EQ(std::system(command.c_str()), 0) << command;
      Image exported;
      ASSERT_TRUE(succeeded(readPng(png.string(), exported)));
      ASSERT_EQ(exported.width, kWidth);
      ASSERT_EQ(exported.height, kHeight);
      ASSERT_EQ(exported.channels, 3);

      long differing = 0;
      std::set<std::uint32_t> colours;
      for (int k = 0; k < kWidth * kHeight; ++k) {
        // The player's image has four bytes per pixel and the PNG three, hence the different
        // strides; alpha is not compared.
        const unsigned char* p = &player.image.pixels[std::size_t(k) * 4];
        const unsigned char* e = &exported.pixels[std::size_t(k) * 3];
        if (p[0] != e[0] || p[1] != e[1] || p[2] != e[2]) ++differing;
        colours.insert(std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2]);
      }
      EXPECT_EQ(differing, 0);
      // Two blank pictures would match as well, so at least three colours are required.
      EXPECT_GE(colours.size(), 3u) << "the scene should draw something";

      // The runner reports the timer on standard output, and only if the scene set one:
      // "registers" gives "timer: 40 ms", while a negative interval means an empty log.
      const std::string timer =
          renderer_->timerInterval() >= 0 ? "timer: " + std::to_string(renderer_->timerInterval()) + " ms\n" : "";
      EXPECT_EQ(readText(log), timer);
    }
  }
  // A scene added to kScenes without an entry in kRenderings fails here instead of going untested.
  for (int k = 0; k < kSceneCount; ++k) EXPECT_EQ(rendered.count(kScenes[k].name), 1u) << kScenes[k].name;
}

}  // namespace
}  // namespace kavelo::test
