// kavelo-cli btpc decode/encode and textures, run as a user runs them.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "btpc/btpc_encoder.h"
#include "png/png_image.h"
#include "core/gra_writer.h"
#include "support/cli_runner.h"
#include "support/saved.h"

using namespace kavelo;
using namespace kavelo::test;

namespace {

// Runs the command-line tool as a separate process on files in a temporary directory and checks
// its exit codes, its printed text and the files it leaves behind. Tests make their inputs first,
// from seeded noise, then run commands in sequence, since a decode or render reads what an earlier
// step wrote. Expected results come from the source pixels or from calling the encoder in-process.
// PNG images hold red first while textures and raw output hold blue first, so bgr() stands between
// the two wherever they are compared.
CliRun cli(const std::string& args, const TempDir& dir) { return runCommand(KAVELO_CLI, args, dir); }

// Takes raw generator values modulo 256 rather than a standard distribution, whose results may
// differ between libraries, so a seed gives the same image everywhere.
Image randomImage(int w, int h, int channels, unsigned seed) {
  std::mt19937 rng(seed);
  Image image{w, h, channels, {}};
  for (int i = 0; i < w * h * channels; ++i) image.pixels.push_back((unsigned char)(rng() % 256));
  return image;
}

// Blue-green-red texture pixels of an RGB image.
std::vector<std::uint8_t> bgr(const Image& rgb) {
  std::vector<std::uint8_t> out(rgb.pixels.size());
  // Steps a whole pixel at a time and reads up to i + 2, so the image must have three channels.
  for (std::size_t i = 0; i < out.size(); i += 3) {
    out[i] = rgb.pixels[i + 2];
    out[i + 1] = rgb.pixels[i + 1];
    out[i + 2] = rgb.pixels[i];
  }
  return out;
}

TEST(BtpcCli, EncodeThenDecodeIsLosslessByDefault) {
  TempDir dir;
  // Unequal sides make a swap of width and height show up in the printed size, and noise makes any
  // lost bit visible in the pixels.
  const Image source = randomImage(37, 23, 3, 1);
  ASSERT_TRUE(succeeded(writePng(dir.file("in.png"), source)));

  CliRun r = cli("btpc encode " + dir.file("in.png") + " -o " + dir.file("in.btpc"), dir);
  ASSERT_EQ(r.code, 0) << r.err;
  r = cli("btpc decode " + dir.file("in.btpc") + " -o " + dir.file("out.png"), dir);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "37 23 3\n");
  Image back;
  ASSERT_TRUE(succeeded(readPng(dir.file("out.png"), back)));
  EXPECT_EQ(back.pixels, source.pixels);

  // Any other output name gets the decoder's bytes: blue, green, red.
  r = cli("btpc decode " + dir.file("in.btpc") + " -o " + dir.file("out.raw"), dir);
  ASSERT_EQ(r.code, 0) << r.err;
  // The comparison covers the length too: 37 * 23 * 3 = 2553 bytes, with no header or row padding.
  EXPECT_EQ(readBytes(dir.file("out.raw")), bgr(source));
}

TEST(BtpcCli, GreyAndLossyEncodings) {
  TempDir dir;
  const Image colour = randomImage(20, 11, 3, 2);
  ASSERT_TRUE(succeeded(writePng(dir.file("c.png"), colour)));
  CliRun r = cli("btpc encode " + dir.file("c.png") + " -o " + dir.file("g.btpc") + " --gray --levels 2", dir);
  ASSERT_EQ(r.code, 0) << r.err;
  r = cli("btpc decode " + dir.file("g.btpc") + " -o " + dir.file("g.png"), dir);
  ASSERT_EQ(r.code, 0) << r.err;
  // A grey stream is written as the player uploads it: 3 bytes per pixel, grey RGB.
  EXPECT_EQ(r.out, "20 11 3\n");
  Image grey;
  ASSERT_TRUE(succeeded(readPng(dir.file("g.png"), grey)));
  EXPECT_EQ(grey.channels, 3);
  // Must stop the test on a mismatch, because the loop below reads three bytes at each step.
  ASSERT_EQ(grey.pixels.size(), std::size_t(20 * 11 * 3));
  for (std::size_t i = 0; i < grey.pixels.size(); i += 3) {
    EXPECT_EQ(grey.pixels[i], grey.pixels[i + 1]) << i;
    EXPECT_EQ(grey.pixels[i], grey.pixels[i + 2]) << i;
  }

  r = cli("btpc encode " + dir.file("c.png") + " -o " + dir.file("q.btpc") + " --levels 6 --quantizer 9", dir);
  ASSERT_EQ(r.code, 0) << r.err;
  r = cli("btpc decode " + dir.file("q.btpc") + " -o " + dir.file("q.raw"), dir);
  ASSERT_EQ(r.code, 0) << r.err;
  // The decoded bytes are those the encoder reconstructs.
  BtpcEncodeOptions o;
  o.levels = 6;
  // The level count and quantizer repeat the flags given to the command above; if either differs,
  // the two reconstructions no longer correspond.
  o.quantizers = uniformQuantizers(6, 9);
  std::vector<unsigned char> stream, recon;
  const std::vector<std::uint8_t> pixels = bgr(colour);
  ASSERT_TRUE(succeeded(encodeBtpc(pixels.data(), 20, 11, 3, o, stream, &recon)));
  EXPECT_EQ(readBytes(dir.file("q.raw")), recon);
}

TEST(BtpcCli, FailuresAndTheirExitCodes) {
  TempDir dir;
  // As long as the magic "btpc 4." and different only in its sixth byte.
  writeBytes(dir.file("bad.btpc"), {'b', 't', 'p', 'c', ' ', '5', '.'});
  CliRun r = cli("btpc decode " + dir.file("bad.btpc") + " -o " + dir.file("x.png"), dir);
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("bad.btpc"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir.file("x.png")));
  // An input that is absent exits with 2, whereas one that is present but does not decode exits
  // with 1.
  EXPECT_EQ(cli("btpc decode " + dir.file("missing.btpc") + " -o " + dir.file("x.png"), dir).code, 2);
  EXPECT_EQ(cli("btpc encode " + dir.file("bad.btpc") + " -o " + dir.file("x.btpc"), dir).code, 2);
  EXPECT_EQ(cli("btpc encode " + dir.file("bad.btpc") + " -o " + dir.file("x.btpc") + " --quantizer 0", dir).code, 2);
}

TEST(BtpcCli, TexturesAreWrittenInProgramOrder) {
  TempDir dir;
  const Image raw = randomImage(5, 3, 3, 3), packed = randomImage(64, 32, 3, 4);
  const std::vector<std::uint8_t> rawPixels = bgr(raw), packedPixels = bgr(packed);
  BtpcEncodeOptions o;
  std::vector<unsigned char> stream;
  ASSERT_TRUE(succeeded(encodeBtpc(packedPixels.data(), 64, 32, 3, o, stream, nullptr)));
  {
    // The scene is closed, and the writer destroyed at the end of this block, before the command
    // opens the file.
    GraWriter writer(dir.file("scene.gra"), "");
    writer.buildMipmapsBtpc(std::int32_t(stream.size()), stream.data());
    // A command that is not a texture takes no number: the raw texture after it is still
    // texture-001.
    writer.clearColorBuffer();
    writer.buildMipmaps(5, 3, rawPixels.data());
    const std::uint8_t junk[] = {1, 2, 3, 4, 5, 6, 7, 8};
    writer.buildMipmapsBtpc(8, junk);
    ASSERT_TRUE(saved(writer.close()));
  }
  const std::string out = dir.file("tex");
  CliRun r = cli("textures " + dir.file("scene.gra") + " -o " + out, dir);
  EXPECT_EQ(r.code, 1);  // the third texture is not a btpc stream
  // The textures before the bad one are still written and listed; the failed one is named on the
  // error stream only.
  EXPECT_EQ(r.out, out + "/texture-000.png 64 32 btpc 3\n" + out + "/texture-001.png 5 3 raw\n");
  EXPECT_NE(r.err.find("texture-002.png"), std::string::npos) << r.err;
  Image first, second;
  ASSERT_TRUE(succeeded(readPng(out + "/texture-000.png", first)));
  ASSERT_TRUE(succeeded(readPng(out + "/texture-001.png", second)));
  EXPECT_EQ(first.pixels, packed.pixels);
  EXPECT_EQ(second.pixels, raw.pixels);
  EXPECT_FALSE(std::filesystem::exists(out + "/texture-002.png"));

  EXPECT_EQ(cli("textures " + dir.file("missing.gra") + " -o " + out, dir).code, 2);
}

// A quad covering the view, textured by one texture given raw or as a btpc stream.
void texturedScene(const std::string& path, const std::vector<std::uint8_t>& bgrPixels, int w, int h,
                   const std::vector<unsigned char>* stream) {
  GraWriter writer(path, "");
  writer.clearColor(0.f, 0.f, 0.f, 1.f);
  writer.clearColorBuffer();
  writer.enableTexture2D();
  // With a stream, the pixels and size arguments go unused, so callers may pass an empty vector.
  if (stream)
    writer.buildMipmapsBtpc(std::int32_t(stream->size()), stream->data());
  else
    writer.buildMipmaps(w, h, bgrPixels.data());
  writer.beginQuads();
  // The texture coordinate comes before its vertex because, as in OpenGL, a vertex takes the
  // coordinate current at that moment.
  writer.texCoord2f(0.f, 0.f), writer.vertex2f(-1.f, -1.f);
  writer.texCoord2f(1.f, 0.f), writer.vertex2f(1.f, -1.f);
  writer.texCoord2f(1.f, 1.f), writer.vertex2f(1.f, 1.f);
  writer.texCoord2f(0.f, 1.f), writer.vertex2f(-1.f, 1.f);
  writer.end();
  // A failed ASSERT returns from this helper only, which is why it must return void; the calling
  // test carries on.
  ASSERT_TRUE(saved(writer.close()));
}

TEST(BtpcCli, RenderedBtpcTextureMatchesTheSamePixelsUploadedRaw) {
  TempDir dir;
  const std::vector<std::uint8_t> pixels = bgr(randomImage(64, 32, 3, 8));
  BtpcEncodeOptions o;
  o.levels = 4;
  o.quantizers = uniformQuantizers(4, 6);  // lossy: the raw scene carries the decoded pixels
  std::vector<unsigned char> stream, decoded;
  ASSERT_TRUE(succeeded(encodeBtpc(pixels.data(), 64, 32, 3, o, stream, &decoded)));
  texturedScene(dir.file("btpc.gra"), {}, 64, 32, &stream);
  texturedScene(dir.file("raw.gra"), decoded, 64, 32, nullptr);
  for (const char* name : {"btpc", "raw"}) {
    // At 96x64 the 64x32 texture is stretched by 1.5 across and 2 down, so the comparison also
    // covers scaled sampling.
    CliRun r = cli(std::string("render ") + dir.file(std::string(name) + ".gra") + " -o " +
                       dir.file(std::string(name) + ".png") + " --size 96x64",
                   dir);
    ASSERT_EQ(r.code, 0) << r.err;
  }
  Image a, b;
  ASSERT_TRUE(succeeded(readPng(dir.file("btpc.png"), a)));
  ASSERT_TRUE(succeeded(readPng(dir.file("raw.png"), b)));
  EXPECT_EQ(a.pixels, b.pixels);
  // The texture shows: the image is not a single colour.
  EXPECT_NE(std::count(a.pixels.begin(), a.pixels.end(), a.pixels[0]), std::ptrdiff_t(a.pixels.size()));
}

}  // namespace
