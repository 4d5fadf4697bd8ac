// Every command against the exit codes the README promises: 0 done; 1 the input was read but the
// work failed (nothing half written); 2 the input cannot be loaded, or a usage error.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/cli_runner.h"

using namespace kavelo::test;

namespace {

struct Case {
  std::string args;  // "{d}" stands for the test's folder
  int code;
  std::string err;      // what standard error must contain ("" : anything)
  std::string notMade;  // a file that must not exist afterwards ("" : none)
};

std::string expand(std::string text, const std::string& dir) {
  for (std::size_t at; (at = text.find("{d}")) != std::string::npos;) text.replace(at, 3, dir);
  return text;
}

void writeText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// A 2 x 2 RGB picture.
const std::vector<std::uint8_t> kPng = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00,
    0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x02, 0x00, 0x00, 0x00, 0xfd, 0xd4, 0x9a, 0x73, 0x00, 0x00, 0x00, 0x13, 0x49,
    0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0x38, 0x91, 0x62, 0x04, 0x44, 0x0c, 0x5c, 0x22, 0x72, 0x40, 0x04, 0x00, 0x1f,
    0x6c, 0x03, 0x35, 0xe8, 0x0f, 0xa7, 0x08, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

const char* const kTriangleStl =
    "solid t\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\n"
    "endfacet\nendsolid t\n";

}  // namespace

TEST(ExitCodes, EveryCommandKeepsTheTable) {
  TempDir dir;
  writeBytes(dir.file("good.gra"), graImage({1}));        // clearColorBuffer
  writeBytes(dir.file("cut.gra"), graImage({1, 86, 0}));  // normal3f without its operands
  writeBytes(dir.file("header.gra"), graImage({}));       // a header and no words
  writeBytes(dir.file("flags.gra"), graImage({1}, 2));
  writeBytes(dir.file("picture.png"), kPng);
  writeText(dir.file("good.lst"), "clearColorBuffer\n");
  writeText(dir.file("bad.lst"), "vertex3f 1 2\n");
  std::string nine;
  for (int k = 0; k < 9; ++k) nine += "doLoop\n";
  writeText(dir.file("nine.lst"), nine);  // parses, but a pass stops at the ninth nested loop
  writeText(dir.file("mesh.txt"), "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");  // an OBJ by its contents
  writeText(dir.file("part"), kTriangleStl);
  writeText(dir.file("bad.obj"), "v 0 0 0\nf 1 2 3\n");
  std::filesystem::create_directory(dir.file("folder.gra"));

  const std::vector<Case> cases = {
      // info and dump agree on every file.
      {"info {d}/good.gra", 0, "", ""},
      {"dump {d}/good.gra", 0, "", ""},
      {"info {d}/cut.gra", 1, "stopped at word 1", ""},
      {"dump {d}/cut.gra", 1, "stopped at word 1", ""},
      {"info {d}/header.gra", 2, "the file holds no instructions", ""},
      {"dump {d}/header.gra", 2, "the file holds no instructions", ""},
      {"info {d}/flags.gra", 2, "Unknown flags. Continue? No", ""},
      {"dump {d}/flags.gra", 2, "Unknown flags (declined)", ""},
      {"info {d}/missing.gra", 2, "Can't to open file {d}/missing.gra: No such file or directory", ""},
      {"dump {d}/folder.gra", 2, "Can't to open file {d}/folder.gra: Is a directory", ""},
      {"info {d}/part", 2, "{d}/part: the file is an STL mesh, not a .gra program; convert or render reads it", ""},
      {"dump {d}/mesh.txt", 2, "an OBJ mesh, not a .gra program; convert or render reads it", ""},
      {"textures {d}/part -o {d}/t", 2, "an STL mesh", ""},
      {"textures {d}/good.gra -o {d}/t", 0, "", ""},
      {"textures {d}/cut.gra -o {d}/t", 1, "stopped at word 1", ""},
      // asm writes a whole program or nothing.
      {"asm {d}/good.lst -o {d}/asm.gra", 0, "", ""},
      {"asm {d}/bad.lst -o {d}/bad.gra", 1, "bad.lst:1: missing operand", "{d}/bad.gra"},
      {"asm {d}/nine.lst -o {d}/nine.gra", 1, "more than 8 nested loops; nothing written", "{d}/nine.gra"},
      {"asm {d}/missing.lst -o {d}/m.gra", 2, "Can't to open file {d}/missing.lst: No such file or directory",
       "{d}/m.gra"},
      {"asm {d}/folder.gra -o {d}/f.gra", 2, "Is a directory", "{d}/f.gra"},
      {"asm {d}/good.lst -o {d}/no/such/x.gra", 1, "x.gra", ""},
      // convert: meshes by their contents; the output's format known before any work.
      {"convert {d}/good.gra {d}/c.cpp", 0, "", ""},
      {"convert {d}/mesh.txt {d}/mesh.gra", 0, "", ""},
      {"convert {d}/part {d}/part.gra", 0, "", ""},
      {"convert {d}/mesh.txt {d}/flat.gra --flat", 0, "--flat has no effect on an OBJ mesh", ""},
      {"convert {d}/cut.gra {d}/cut2.gra", 1, "nothing written", "{d}/cut2.gra"},
      {"convert {d}/good.gra {d}/no/such/x.gra", 1, "cannot create the file", ""},
      {"convert {d}/bad.obj {d}/bad.gra", 2, "bad.obj: line 2: vertex index", "{d}/bad.gra"},
      {"convert {d}/missing.obj {d}/m.gra", 2, "Can't to open file", "{d}/m.gra"},
      {"convert {d}/good.gra {d}/out.txt", 2, "unknown output format", "{d}/out.txt"},
      {"convert {d}/good.gra {d}/out", 2, "unknown output format", "{d}/out"},
      // render writes PNG only, and says so before any work.
      {"render {d}/good.gra -o {d}/r.png", 0, "", ""},
      {"render {d}/good.gra -o {d}/r.jpg", 2, "PNG images only", "{d}/r.jpg"},
      {"render {d}/missing.gra -o {d}/r.jpg", 2, "PNG images only", "{d}/r.jpg"},
      {"render {d}/bad.obj -o {d}/bad.png", 2, "line 2: vertex index", "{d}/bad.png"},
      {"render {d}/mesh.txt -o {d}/mesh.png --flat", 0, "--flat has no effect on an OBJ mesh", ""},
      {"render {d}/header.gra -o {d}/h.png", 2, "the file holds no instructions", "{d}/h.png"},
      {"render {d}/cut.gra -o {d}/cut.png", 1, "pass 1 stopped at word 1", ""},
      {"render {d}/good.gra -o {d}/r.png --size 0x0", 2, "--size", ""},
      // An animation: one picture a pass, named by a frame number the name must hold.
      {"render {d}/good.gra -o {d}/f-%02d.png --frames 2 --size 8x8", 0, "", ""},
      {"render {d}/good.gra -o {d}/f.png --frames 2", 2, "one frame number", "{d}/f.png"},
      {"render {d}/good.gra -o {d}/f-%s%d.png --frames 2", 2, "one frame number", ""},
      {"render {d}/good.gra -o {d}/f-%d.png --frames 2 --passes 2", 2, "excludes", ""},
      // thumbnail: as render, for file managers.
      {"thumbnail -s 16 {d}/part {d}/part.png", 0, "", ""},
      {"thumbnail {d}/good.gra {d}/t.png", 0, "", ""},
      {"thumbnail -s 0 {d}/good.gra {d}/t0.png", 2, "-s wants a size", "{d}/t0.png"},
      {"thumbnail -s 16 {d}/good.gra {d}/t.jpg", 2, "PNG images only", "{d}/t.jpg"},
      {"thumbnail -s 16 {d}/missing.gra {d}/m.png", 2, "Can't to open file", "{d}/m.png"},
      {"thumbnail -s 16 {d}/folder.gra {d}/m.png", 2, "Is a directory", "{d}/m.png"},
      {"thumbnail -s 16 {d}/cut.gra {d}/tcut.png", 1, "pass 1 stopped at word 1", "{d}/tcut.png"},
      {"thumbnail {d}/good.gra {d}/thumb.png", 0, "", ""},
      {"thumbnail {d}/part {d}/part.png", 0, "", ""},
      {"thumbnail {d}/folder.gra {d}/f.png", 2, "Is a directory", "{d}/f.png"},
      {"thumbnail {d}/bad.obj {d}/b.png", 2, "line 2: vertex index", "{d}/b.png"},
      {"thumbnail {d}/good.gra {d}/thumb.jpg", 2, "PNG images only", "{d}/thumb.jpg"},
      {"thumbnail {d}/cut.gra {d}/cut.png", 1, "stopped at word 1", ""},
      // btpc: the input read whole only when it is a regular file.
      {"btpc encode {d}/picture.png -o {d}/p.btpc", 0, "", ""},
      {"btpc decode {d}/p.btpc -o {d}/p.png", 0, "", ""},
      {"btpc decode {d}/good.gra -o {d}/g.png", 1, "not a btpc stream", "{d}/g.png"},
      {"btpc decode {d}/missing.btpc -o {d}/m.png", 2, "Can't to open file {d}/missing.btpc: No such file", ""},
      {"btpc decode {d}/folder.gra -o {d}/m.png", 2, "Is a directory", ""},
      {"btpc encode {d}/missing.png -o {d}/m.btpc", 2, "No such file or directory", ""},
      {"btpc encode {d}/good.gra -o {d}/m.btpc", 2, "", "{d}/m.btpc"},
      // usage errors
      {"info", 2, "", ""},
      {"frobnicate", 2, "", ""},
  };
  for (const Case& c : cases) {
    const std::string args = expand(c.args, dir.path());
    const CliRun r = runCommand("timeout 20 " KAVELO_CLI, args, dir);
    EXPECT_EQ(r.code, c.code) << args << "\n" << r.err;
    EXPECT_NE(r.err.find(expand(c.err, dir.path())), std::string::npos) << args << "\n" << r.err;
    if (!c.notMade.empty()) {
      EXPECT_FALSE(std::filesystem::exists(expand(c.notMade, dir.path()))) << args;
    }
  }
}
