#include "png/png_image.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace kavelo {
namespace {

std::string tempPath(const std::string& name) {
  return (std::filesystem::temp_directory_path() / ("kavelo-png-" + std::to_string(getpid()) + "-" + name)).string();
}

Image pattern(int width, int height, int channels) {
  Image image{width, height, channels, {}};
  for (int i = 0; i < width * height * channels; ++i) image.pixels.push_back((unsigned char)(i * 37 + i / 7));
  return image;
}

TEST(PngImage, RoundTripsGreyAndRgbThroughFileAndMemory) {
  for (int channels : {1, 3}) {
    for (auto [w, h] : {std::pair{1, 1}, {5, 3}, {17, 40}}) {
      Image source = pattern(w, h, channels);
      std::string path = tempPath("rt.png"), error;
      ASSERT_TRUE(writePng(path, source, &error)) << error;
      Image back;
      ASSERT_TRUE(readPng(path, back, &error)) << error;
      EXPECT_EQ(back.width, w);
      EXPECT_EQ(back.height, h);
      EXPECT_EQ(back.channels, channels);
      EXPECT_EQ(back.pixels, source.pixels);
      std::filesystem::remove(path);

      std::vector<unsigned char> bytes;
      ASSERT_TRUE(encodePng(source, bytes, &error)) << error;
      Image fromMemory;
      ASSERT_TRUE(readPngMemory(bytes.data(), bytes.size(), fromMemory, &error)) << error;
      EXPECT_EQ(fromMemory.pixels, source.pixels);
    }
  }
}

TEST(PngImage, BlueGreenRedRowsAreWrittenAsTheirRgbImage) {
  for (auto [w, h] : {std::pair{1, 1}, {5, 3}, {17, 40}}) {
    const Image bgr = pattern(w, h, 3);
    std::string path = tempPath("bgr.png"), error;
    ASSERT_TRUE(writeBgrPng(path, bgr.pixels.data(), w, h, &error)) << error;
    Image back;
    ASSERT_TRUE(readPng(path, back, &error)) << error;
    ASSERT_EQ(back.pixels.size(), bgr.pixels.size());
    EXPECT_EQ(back.width, w);
    EXPECT_EQ(back.height, h);
    for (std::size_t i = 0; i < bgr.pixels.size(); i += 3) {
      ASSERT_EQ(back.pixels[i], bgr.pixels[i + 2]) << i;
      ASSERT_EQ(back.pixels[i + 1], bgr.pixels[i + 1]) << i;
      ASSERT_EQ(back.pixels[i + 2], bgr.pixels[i]) << i;
    }
    std::filesystem::remove(path);
  }
  std::string error;
  EXPECT_FALSE(writeBgrPng(tempPath("empty.png"), nullptr, 0, 1, &error));
  EXPECT_EQ(error, "empty image");
  EXPECT_FALSE(writeBgrPng("/nonexistent-folder/x.png", pattern(1, 1, 3).pixels.data(), 1, 1, &error));
  EXPECT_FALSE(error.empty());
}

TEST(PngImage, RgbaIsReadBackAsRgbComposedOnBlack) {
  Image source{2, 1, 4, {10, 20, 30, 255, 200, 100, 50, 0}};
  std::vector<unsigned char> bytes;
  std::string error;
  ASSERT_TRUE(encodePng(source, bytes, &error)) << error;
  Image back;
  ASSERT_TRUE(readPngMemory(bytes.data(), bytes.size(), back, &error)) << error;
  EXPECT_EQ(back.channels, 3);
  EXPECT_EQ(back.pixels, (std::vector<unsigned char>{10, 20, 30, 0, 0, 0}));
}

TEST(PngImage, FailuresComeBackWithAReason) {
  std::string error;
  Image image;
  EXPECT_FALSE(readPng(tempPath("missing.png"), image, &error));
  EXPECT_FALSE(error.empty());

  const unsigned char junk[] = "not a png at all";
  error.clear();
  EXPECT_FALSE(readPngMemory(junk, sizeof junk, image, &error));
  EXPECT_FALSE(error.empty());

  // A truncated file: the header is fine, the pixel data is missing.
  std::vector<unsigned char> bytes;
  ASSERT_TRUE(encodePng(pattern(64, 64, 3), bytes, &error));
  error.clear();
  EXPECT_FALSE(readPngMemory(bytes.data(), bytes.size() / 2, image, &error));
  EXPECT_FALSE(error.empty());

  Image bad{2, 2, 3, {1, 2, 3}};
  error.clear();
  EXPECT_FALSE(writePng(tempPath("bad.png"), bad, &error));
  EXPECT_FALSE(error.empty());
  Image twoChannels = pattern(2, 2, 2);
  EXPECT_FALSE(encodePng(twoChannels, bytes, &error));

  error.clear();
  EXPECT_FALSE(writePng("/nonexistent-dir/x.png", pattern(2, 2, 3), &error));
  EXPECT_FALSE(error.empty());
}

TEST(PngImage, WritingReplacesAnExistingFileWithoutLeavingTemporaries) {
  std::filesystem::path dir = tempPath("dir");
  std::filesystem::create_directories(dir);
  std::string path = (dir / "out.png").string(), error;
  ASSERT_TRUE(writePng(path, pattern(3, 3, 3), &error)) << error;
  ASSERT_TRUE(writePng(path, pattern(4, 2, 1), &error)) << error;
  Image back;
  ASSERT_TRUE(readPng(path, back, &error)) << error;
  EXPECT_EQ(back.width, 4);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kavelo
