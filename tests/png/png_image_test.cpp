/*
 * Checks that images survive being written as PNG and read back, through files and through memory,
 * and that failures come back as values with a reason. Most tests make an image with pattern,
 * write or encode it, read it into a second image and compare the two. Files go to the system's
 * temporary folder, and the tests that write them remove them at the end.
 */
#include "png/png_image.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tests/support/saved.h"

namespace kavelo {
namespace {

using test::succeeded;

// The failure's text; "" when the call succeeded.
std::string reason(const std::optional<Failure>& failure) { return failure ? failure->text : ""; }

std::string tempPath(const std::string& name) {
  // The process number keeps test runs that go on at the same time from using each other's files.
  return (std::filesystem::temp_directory_path() / ("kavelo-png-" + std::to_string(getpid()) + "-" + name)).string();
}

Image pattern(int width, int height, int channels) {
  Image image{width, height, channels, {}};
  // Neighbouring bytes differ, so swapped channels or shifted rows show up. The i / 7 term keeps
  // the values from repeating after 256 bytes, as i * 37 alone would.
  for (int i = 0; i < width * height * channels; ++i) image.pixels.push_back((unsigned char)(i * 37 + i / 7));
  return image;
}

TEST(PngImage, RoundTripsGreyAndRgbThroughFileAndMemory) {
  for (int channels : {1, 3}) {
    for (auto [w, h] : {std::pair{1, 1}, {5, 3}, {17, 40}}) {
      Image source = pattern(w, h, channels);
      std::string path = tempPath("rt.png");
      ASSERT_TRUE(succeeded(writePng(path, source)));
      Image back;
      ASSERT_TRUE(succeeded(readPng(path, back)));
      EXPECT_EQ(back.width, w);
      EXPECT_EQ(back.height, h);
      EXPECT_EQ(back.channels, channels);
      EXPECT_EQ(back.pixels, source.pixels);
      std::filesystem::remove(path);

      std::vector<unsigned char> bytes;
      ASSERT_TRUE(succeeded(encodePng(source, bytes)));
      Image fromMemory;
      ASSERT_TRUE(succeeded(readPngMemory(bytes.data(), bytes.size(), fromMemory)));
      EXPECT_EQ(fromMemory.pixels, source.pixels);
    }
  }
}

TEST(PngImage, BlueGreenRedRowsAreWrittenAsTheirRgbImage) {
  for (auto [w, h] : {std::pair{1, 1}, {5, 3}, {17, 40}}) {
    const Image bgr = pattern(w, h, 3);
    std::string path = tempPath("bgr.png");
    ASSERT_TRUE(succeeded(writeBgrPng(path, bgr.pixels.data(), w, h)));
    Image back;
    ASSERT_TRUE(succeeded(readPng(path, back)));
    ASSERT_EQ(back.pixels.size(), bgr.pixels.size());
    EXPECT_EQ(back.width, w);
    EXPECT_EQ(back.height, h);
    for (std::size_t i = 0; i < bgr.pixels.size(); i += 3) {
      // The first and third bytes of a pixel trade places and the middle one stays.
      ASSERT_EQ(back.pixels[i], bgr.pixels[i + 2]) << i;
      ASSERT_EQ(back.pixels[i + 1], bgr.pixels[i + 1]) << i;
      ASSERT_EQ(back.pixels[i + 2], bgr.pixels[i]) << i;
    }
    std::filesystem::remove(path);
  }
  // With a width of 0 the null pointer must be refused with a reason, not read.
  EXPECT_EQ(reason(writeBgrPng(tempPath("empty.png"), nullptr, 0, 1)), "empty image");
  const auto unwritten = writeBgrPng("/nonexistent-folder/x.png", pattern(1, 1, 3).pixels.data(), 1, 1);
  ASSERT_TRUE(unwritten);
  EXPECT_EQ(unwritten->kind, FailureKind::CannotWrite);
  EXPECT_EQ(unwritten->file, "/nonexistent-folder/x.png");
  EXPECT_FALSE(unwritten->text.empty());
}

TEST(PngImage, RgbaIsReadBackAsRgbComposedOnBlack) {
  // One opaque and one fully transparent pixel: over black the first keeps 10, 20, 30 and the
  // second becomes 0, 0, 0, whatever its colour.
  Image source{2, 1, 4, {10, 20, 30, 255, 200, 100, 50, 0}};
  std::vector<unsigned char> bytes;
  ASSERT_TRUE(succeeded(encodePng(source, bytes)));
  Image back;
  ASSERT_TRUE(succeeded(readPngMemory(bytes.data(), bytes.size(), back)));
  EXPECT_EQ(back.channels, 3);
  EXPECT_EQ(back.pixels, (std::vector<unsigned char>{10, 20, 30, 0, 0, 0}));

  const std::string path = tempPath("rgba.png");
  ASSERT_TRUE(succeeded(writePng(path, source)));
  Image fromFile;
  ASSERT_TRUE(succeeded(readPng(path, fromFile)));
  EXPECT_EQ(fromFile.pixels, back.pixels);
  std::filesystem::remove(path);
}

TEST(PngImage, FailuresComeBackWithAReason) {
  Image image;
  const auto missing = readPng(tempPath("missing.png"), image);
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->file, tempPath("missing.png"));
  EXPECT_NE(reason(missing), "");

  const unsigned char junk[] = "not a png at all";
  EXPECT_NE(reason(readPngMemory(junk, sizeof junk, image)), "");

  // A truncated file: the header is fine, the pixel data is missing.
  std::vector<unsigned char> bytes;
  ASSERT_TRUE(succeeded(encodePng(pattern(64, 64, 3), bytes)));
  // Cutting the data in half must give a failure, not a partly filled image reported as success.
  EXPECT_NE(reason(readPngMemory(bytes.data(), bytes.size() / 2, image)), "");

  // 2 x 2 pixels of 3 channels need 12 bytes, and there are 3.
  Image bad{2, 2, 3, {1, 2, 3}};
  const auto badWrite = writePng(tempPath("bad.png"), bad);
  EXPECT_EQ(reason(badWrite), "pixel count does not match the image size");
  ASSERT_TRUE(badWrite);
  EXPECT_EQ(badWrite->file, tempPath("bad.png"));
  Image twoChannels = pattern(2, 2, 2);
  EXPECT_FALSE(succeeded(encodePng(twoChannels, bytes)));

  const auto unwritten = writePng("/nonexistent-dir/x.png", pattern(2, 2, 3));
  ASSERT_TRUE(unwritten);
  EXPECT_EQ(unwritten->kind, FailureKind::CannotWrite);
  EXPECT_NE(reason(unwritten), "");
}

TEST(PngImage, WritingReplacesAnExistingFileWithoutLeavingTemporaries) {
  std::filesystem::path dir = tempPath("dir");
  std::filesystem::create_directories(dir);
  std::string path = (dir / "out.png").string();
  ASSERT_TRUE(succeeded(writePng(path, pattern(3, 3, 3))));
  // The second image differs in size and channels, so the width of 4 read below proves that the
  // new file took the old one's place.
  ASSERT_TRUE(succeeded(writePng(path, pattern(4, 2, 1))));
  Image back;
  ASSERT_TRUE(succeeded(readPng(path, back)));
  EXPECT_EQ(back.width, 4);
  // A single entry in the folder means that no helper file was left beside the image.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kavelo
