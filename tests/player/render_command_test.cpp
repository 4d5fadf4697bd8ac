// kavelo-cli render, run as a separate process without any display: images, registers and the
// exit codes 0 (drawn), 1 (a pass stopped early; the image is still written), 2 (no input).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "png/png_image.h"
#include "core/gra_writer.h"
#include "tests/support/saved.h"

namespace {

using kavelo::test::saved;
using kavelo::test::succeeded;

namespace fs = std::filesystem;

// A status of -1 means no exit code was obtained: the pipe could not be opened, or the process did
// not exit normally. It matches none of the codes the tests expect.
struct CliRun {
  int status = -1;
  std::string out;
};

// Runs kavelo-cli with arguments, with DISPLAY and WAYLAND_DISPLAY removed.
CliRun cli(const std::string& arguments) {
  // The shell splits this string, so arguments are passed unquoted and a path containing a space
  // would break apart. Standard error is dropped; out receives standard output only.
  const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY " + std::string(KAVELO_BINARY_DIR) +
                              "/cli/kavelo-cli " + arguments + " 2>/dev/null";
  CliRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
  // The loop above reads to end of file first, since closing the pipe while the child still writes
  // could end it with SIGPIPE and change its status.
  const int status = pclose(pipe);
  // pclose returns a wait status rather than the exit code, so exit code 2 has to be extracted
  // with WEXITSTATUS.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

class RenderCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time apart. Tests within one process
    // reuse the name, which works because TearDown removes the directory after each.
    dir_ = fs::temp_directory_path() / ("kavelo-render-" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  // These are read from the build tree, so the .gra examples must exist there before the tests
  // run.
  static std::string example(const std::string& name) {
    return std::string(KAVELO_BINARY_DIR) + "/examples/" + name + ".gra";
  }
  fs::path dir_;
};

TEST_F(RenderCommand, DrawsAnExampleAtTheDefaultSize) {
  const CliRun run = cli("render " + example("stencil-blend-lists") + " -o " + path("a.png"));
  ASSERT_EQ(run.status, 0);
  kavelo::Image image;
  ASSERT_TRUE(succeeded(kavelo::readPng(path("a.png"), image)));
  EXPECT_EQ(image.width, 800);
  EXPECT_EQ(image.height, 600);
  EXPECT_EQ(image.channels, 3);
  // Row 0 is the top of the view: the background there, the disk's stripes in the middle.
  EXPECT_EQ(image.pixels[0], 31);
}

TEST_F(RenderCommand, FixedClockAndRegisters) {
  const CliRun run = cli("render " + example("spinning-cube") + " -o " + path("c.png") +
                         " --size 64x48 --passes 3 --time 1000 --registers");
  ASSERT_EQ(run.status, 0);
  // The register line must directly follow the heading, and its 1000 is the value given to --time.
  EXPECT_NE(run.out.find("intValue: 16 registers\nintValue[0] = 1000\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("floatValue[0] = 90\n"), std::string::npos) << run.out;
  kavelo::Image image;
  ASSERT_TRUE(succeeded(kavelo::readPng(path("c.png"), image)));
  EXPECT_EQ(image.width, 64);
  EXPECT_EQ(image.height, 48);
}

TEST_F(RenderCommand, AnEndlessLoopStopsAtTheBudgetWithTheImageWritten) {
  {
    GraWriter writer(path("loop.gra"), "Kavelo");
    // The clear comes before the loop, so green is already drawn when the 1000 instructions run
    // out.
    writer.clearColor(0, 1, 0, 1);
    writer.clearColorBuffer();
    writer.doLoop();
    writer.whileInt(0, 0, 0);
    ASSERT_TRUE(saved(writer.close()));
  }
  const CliRun run = cli("render " + path("loop.gra") + " -o " + path("l.png") + " --size 8x8 --max-instructions 1000");
  EXPECT_EQ(run.status, 1);
  kavelo::Image image;
  ASSERT_TRUE(succeeded(kavelo::readPng(path("l.png"), image)));
  EXPECT_EQ(image.pixels[1], 255);  // green
}

TEST_F(RenderCommand, AnUnassignedOpcodeStopsThePass) {
  {
    // The block closes the stream, flushing all 20 bytes before the command opens the file.
    std::ofstream f(path("bad.gra"), std::ios::binary);
    const std::uint32_t words[] = {0, 0, 4, 1, 61};  // flags, text length, version; clearColorBuffer, 61
    f.write(reinterpret_cast<const char*>(words), sizeof words);
  }
  EXPECT_EQ(cli("render " + path("bad.gra") + " -o " + path("b.png") + " --size 8x8").status, 1);
  EXPECT_TRUE(fs::exists(path("b.png")));
}

TEST_F(RenderCommand, InputsThatCannotBeLoaded) {
  EXPECT_EQ(cli("render " + path("missing.gra") + " -o " + path("m.png")).status, 2);
  EXPECT_FALSE(fs::exists(path("m.png")));
  {
    std::ofstream f(path("short.gra"), std::ios::binary);
    // Three bytes do not fill even the first 32-bit header word.
    f << "abc";
  }
  EXPECT_EQ(cli("render " + path("short.gra") + " -o " + path("s.png")).status, 2);
  EXPECT_EQ(cli("render " + example("spinning-cube") + " -o " + path("z.png") + " --size 0x5").status, 2);
  EXPECT_EQ(cli("render " + example("spinning-cube") + " -o " + path("z.png") + " --size 64").status, 2);
  // Both bad sizes, a zero width and a missing height, name z.png, so this one check covers both
  // runs.
  EXPECT_FALSE(fs::exists(path("z.png")));
}

}  // namespace
