// Whole pictures against the baselines in tests/baselines: each example scene at fixed clock
// readings and passes, imported meshes with smooth and flat shading, and a compiled export in
// both forms. A difference leaves actual.png and diff.png in BUILD/tests/baselines/NAME/;
// scripts/update-baselines.sh renews the baselines on purpose.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "headless/headless_renderer.h"
#include "io/document.h"
#include "support/picture_compare.h"
#include "support/test_support.h"
#include "tests/support/saved.h"

using kavelo::test::succeeded;

namespace kavelo::test {
namespace {

constexpr int kWidth = 160, kHeight = 120;
// The same Mesa may round an edge pixel differently on another processor's vector width.
constexpr PictureTolerance kTolerance{2, 0.002};

const std::string kBaselines = std::string(KAVELO_SOURCE_DIR) + "/tests/baselines";
const std::string kOutput = std::string(KAVELO_BINARY_DIR) + "/tests/baselines";

GlPlayer::TimeOfDay quarterPastNine() { return {9, 15, 30}; }

struct Picture {
  const char* baseline;
  std::string file;
  bool flat;
  int passes;
  std::int32_t timeMs;
};

void PrintTo(const Picture& p, std::ostream* os) { *os << p.baseline; }

const std::string kExamples = std::string(KAVELO_BINARY_DIR) + "/examples/";
const std::string kMeshes = std::string(KAVELO_MESH_FIXTURES) + "/";

const Picture kPictures[] = {
    {"example-spinning-cube-0ms", kExamples + "spinning-cube.gra", false, 2, 0},
    {"example-spinning-cube-500ms", kExamples + "spinning-cube.gra", false, 2, 500},
    {"example-analogue-clock", kExamples + "analogue-clock.gra", false, 2, 0},
    {"example-stencil-blend-lists", kExamples + "stencil-blend-lists.gra", false, 2, 0},
    {"example-textured-quad", kExamples + "textured-quad.gra", false, 2, 0},
    {"mesh-torus-smooth", kMeshes + "stl-binary-solid-header-torus.stl", false, 1, 0},
    {"mesh-torus-flat", kMeshes + "stl-binary-solid-header-torus.stl", true, 1, 0},
    {"mesh-fandisk-obj", kMeshes + "obj-vn-fandisk.obj", false, 1, 0},
};

class PictureBaselines : public ::testing::TestWithParam<Picture> {
 protected:
  static void SetUpTestSuite() {
    Failure failure;
    renderer_ = HeadlessRenderer::create(kWidth, kHeight, &failure);
    ASSERT_TRUE(renderer_) << failure.text;
  }
  static void TearDownTestSuite() { renderer_.reset(); }
  static std::unique_ptr<HeadlessRenderer> renderer_;
};
std::unique_ptr<HeadlessRenderer> PictureBaselines::renderer_;

TEST_P(PictureBaselines, MatchesItsBaseline) {
  const Picture& p = GetParam();
  ASSERT_TRUE(std::filesystem::exists(p.file)) << p.file;
  io::OpenOptions open;
  open.flat = p.flat;
  io::Opened opened = io::open(p.file, open);
  ASSERT_TRUE(opened.program) << (opened.failure ? opened.failure->message() : p.file);
  RenderOptions options;
  options.passes = p.passes;
  options.timeMs = p.timeMs;
  options.timeOfDay = quarterPastNine;
  RenderResult result;
  const auto failure = renderProgram(*renderer_, opened.program.get(), options, result);
  ASSERT_FALSE(failure) << failure->text;
  ASSERT_TRUE(result.ok()) << passStopText(result.stop.stop);
  EXPECT_TRUE(matchesBaseline(result.image, p.baseline, kBaselines, kOutput, kTolerance));
}

INSTANTIATE_TEST_SUITE_P(Scenes, PictureBaselines, ::testing::ValuesIn(kPictures),
                         [](const ::testing::TestParamInfo<Picture>& info) {
                           std::string name = info.param.baseline;
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

// A compiled export, exact and compact, draws the baseline of its scene (the "mixed" test scene:
// vertex data among state changes, lists, registers and resume points).
TEST(ExportBaselines, BothFormsMatchTheBaseline) {
  TempDir dir;
  for (const char* form : {"", "_compact"}) {
    SCOPED_TRACE(form);
    const std::string png = dir.file(std::string("export") + form + ".png");
    const std::string command = std::string(KAVELO_EXPORT_RUNNER_DIR) + "/export_runner_mixed" + form + " --size " +
                                std::to_string(kWidth) + "x" + std::to_string(kHeight) + " --passes 3 --time 0 -o " +
                                png + " > " + dir.file("log.txt");
    ASSERT_EQ(std::system(("timeout 60 " + command).c_str()), 0) << command;
    Image picture;
    ASSERT_TRUE(succeeded(readPng(png, picture)));
    EXPECT_TRUE(matchesBaseline(picture, "export-mixed", kBaselines, kOutput, kTolerance));
  }
}

}  // namespace
}  // namespace kavelo::test
