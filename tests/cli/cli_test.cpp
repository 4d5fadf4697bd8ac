// kavelo-cli as a user runs it: exit codes, standard output and error lines.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "png/png_image.h"
#include "support/cli_runner.h"
#include "tests/support/saved.h"

using namespace kavelo::test;

namespace {

CliRun cli(const std::string& args, const TempDir& dir) { return runCommand(KAVELO_CLI, args, dir); }

void writeText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

}  // namespace

// --version answers without a command, from the project version.
TEST(Cli, Version) {
  TempDir dir;
  const CliRun r = cli("--version", dir);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, std::string("kavelo-cli ") + KAVELO_PROJECT_VERSION + "\n");
}

// A thumbnail is square at the size asked for; an animation writes one picture a pass, each at
// its own clock reading (the program clears to green from 100 ms on).
TEST(Cli, ThumbnailAndAnimationPictures) {
  TempDir dir;
  writeText(dir.file("tri.stl"),
            "solid t\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\n"
            "endfacet\nendsolid t\n");
  CliRun r = cli("thumbnail -s 40 " + dir.file("tri.stl") + " " + dir.file("t.png"), dir);
  ASSERT_EQ(r.code, 0) << r.err;
  kavelo::Image image;
  ASSERT_TRUE(succeeded(kavelo::readPng(dir.file("t.png"), image)));
  EXPECT_EQ(image.width, 40);
  EXPECT_EQ(image.height, 40);

  writeText(dir.file("clock.lst"),
            "label\nclockToInt 0\nclearColor 1 0 0 1\nifInt 0 5 100\nclearColor 0 1 0 1\nendIf\n"
            "clearColorBuffer\n");
  ASSERT_EQ(cli("asm " + dir.file("clock.lst") + " -o " + dir.file("clock.gra"), dir).code, 0);
  r = cli("render " + dir.file("clock.gra") + " -o " + dir.file("f-%02d.png") + " --frames 3 --interval 50 --size 4x4",
          dir);
  ASSERT_EQ(r.code, 0) << r.err;
  const int greenAt[] = {0, 0, 255};
  for (int k = 0; k < 3; ++k) {
    ASSERT_TRUE(succeeded(kavelo::readPng(dir.file("f-0" + std::to_string(k) + ".png"), image)));
    EXPECT_EQ(image.pixels[1], greenAt[k]) << "frame " << k;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("f-03.png")));
}

TEST(Cli, DumpExitCodes) {
  TempDir dir;
  const std::string good = dir.file("good.gra"), cut = dir.file("cut.gra"), flags = dir.file("flags.gra");
  writeBytes(good, graImage({1, 0, 0, 0, 0, 0x3f800000}));
  writeBytes(cut, graImage({1, 2, 86, 0}));  // normal3f without its operands
  writeBytes(flags, graImage({1}, 2));

  CliRun r = cli("dump " + good, dir);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "clearColorBuffer\nclearColor 0 0 0 1\n");

  r = cli("dump " + cut, dir);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "clearColorBuffer\nclearDepthBuffer\n");
  EXPECT_NE(r.err.find("cut.gra: stopped at word 2"), std::string::npos) << r.err;

  r = cli("dump " + dir.file("missing.gra"), dir);
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("Can't to open file " + dir.file("missing.gra") + ": No such file or directory"),
            std::string::npos)
      << r.err;

  r = cli("dump " + flags, dir);
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("Unknown flags. Continue?"), std::string::npos) << r.err;
  EXPECT_EQ(cli("--force dump " + flags, dir).code, 0);

  EXPECT_EQ(cli("dump", dir).code, 2);  // usage error
  EXPECT_EQ(cli("dump --help", dir).code, 0);
}

TEST(Cli, AsmRejectsBadListingsAndWritesNothing) {
  TempDir dir;
  const std::string listing = dir.file("scene.lst"), out = dir.file("scene.gra");
  writeText(listing, "clearColorBuffer\nvertex3f 1 2\n");
  CliRun r = cli("asm " + listing + " -o " + out, dir);
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("scene.lst:2: missing operand 'z' of vertex3f"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(out));

  writeText(listing, "clearColorBuffer\nvertex3f 1 2 3\n");
  r = cli("asm " + listing + " -o " + dir.file("no/such/dir/x.gra"), dir);
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("x.gra"), std::string::npos) << r.err;

  ASSERT_EQ(cli("asm " + listing + " -o " + out, dir).code, 0);
  EXPECT_EQ(readBytes(out), graImage({1, 89, 0x3f800000, 0x40000000, 0x40400000}));
  r = cli("dump " + out, dir);
  EXPECT_EQ(r.out, "clearColorBuffer\nvertex3f 1 2 3\n");
}

TEST(Cli, AsmWritesAsItParsesAndStillLeavesNothingOnABadLine) {
  TempDir dir;
  const std::string listing = dir.file("big.lst"), out = dir.file("big.gra");
  std::string text;
  for (int k = 0; k < 200000; ++k) text += "vertex3f 1 2 3\n";  // 3 MB, beyond the read block
  writeText(listing, text + "vertex3f 1 2\n");
  writeText(out, "kept");
  CliRun r = cli("asm " + listing + " -o " + out, dir);
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("big.lst:200001: missing operand 'z' of vertex3f"), std::string::npos) << r.err;
  EXPECT_EQ(readBytes(out), std::vector<unsigned char>({'k', 'e', 'p', 't'}));

  // An endless line (NUL bytes, as /dev/zero gives) is refused once it outgrows what it can hold.
  writeText(listing, std::string(3 << 20, '\0'));
  r = cli("asm " + listing + " -o " + out, dir);
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("big.lst:1: line too long"), std::string::npos) << r.err;

  writeText(listing, text);
  ASSERT_EQ(cli("asm " + listing + " -o " + out, dir).code, 0);
  EXPECT_EQ(readBytes(out).size(), 18u + 200000u * 16u);  // header, "Kavelo", version, the vertices
}

TEST(Cli, ConvertAndInfo) {
  TempDir dir;
  const std::string in = dir.file("in.gra"), out = dir.file("out.gra");
  writeBytes(in, graImage({1, 1, 7, 3}, 1, "Other"));
  ASSERT_EQ(cli("convert " + in + " " + out, dir).code, 0);
  EXPECT_EQ(readBytes(out), graImage({1, 1, 7, 3}));
  // --compact is the form of a C++ export; a .gra file is written as always, with a remark.
  CliRun compact = cli("convert " + in + " " + out + " --compact", dir);
  EXPECT_EQ(compact.code, 0);
  EXPECT_NE(compact.err.find("--compact has no effect on a .gra file"), std::string::npos) << compact.err;
  EXPECT_EQ(readBytes(out), graImage({1, 1, 7, 3}));
  CliRun r = cli("info " + in, dir);
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("flags: 1\ntext length: 5\nversion: 4\nwords: 4\ninstructions: 3\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("clearColorBuffer"), std::string::npos);
  EXPECT_NE(r.out.find("enableLight"), std::string::npos);
  // A file whose pass cannot finish is not converted: no half program reaches the output.
  writeBytes(in, graImage({1, 188, 0}));
  r = cli("convert " + in + " " + dir.file("half.gra"), dir);
  EXPECT_EQ(r.code, 1);
  EXPECT_FALSE(std::filesystem::exists(dir.file("half.gra")));
}
