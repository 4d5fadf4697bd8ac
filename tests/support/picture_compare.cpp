/*
 * Checks a rendered picture against a stored PNG and reports the result as a gtest assertion. Both
 * pictures are first reduced to three channels, so one byte offset addresses the same sample in
 * each. Missing baselines, unequal sizes and too many differing pixels fail, and each of these
 * failures leaves image files whose paths end the message. In update mode the picture becomes the
 * baseline and nothing is compared.
 */
#include "support/picture_compare.h"

#include <cstdlib>
#include <filesystem>

namespace kavelo::test {
namespace {

namespace fs = std::filesystem;

Image toRgb(const Image& picture) {
  if (picture.channels == 3) return picture;
  Image rgb{picture.width, picture.height, 3, {}};
  rgb.pixels.reserve(std::size_t(picture.width) * std::size_t(picture.height) * 3);
  const std::size_t pixels = std::size_t(picture.width) * std::size_t(picture.height);
  // Gray repeats its one sample three times. With four channels pixel 2 starts at byte 8, so 8, 9
  // and 10 are copied and alpha at 11 is skipped.
  for (std::size_t k = 0; k < pixels; ++k)
    for (int c = 0; c < 3; ++c)
      rgb.pixels.push_back(picture.channels == 1 ? picture.pixels[k]
                                                 : picture.pixels[k * std::size_t(picture.channels) + std::size_t(c)]);
  return rgb;
}

// Returns a fragment starting with "; " for the caller to append to its failure message. diff is
// null when the pixels were never compared.
std::string writeEvidence(const Image& actual, const Image* diff, const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  std::string written = (dir / "actual.png").string();
  if (const auto failure = writePng(written, actual)) return "; could not write " + written + ": " + failure->text;
  if (diff) {
    const std::string diffPath = (dir / "diff.png").string();
    if (const auto failure = writePng(diffPath, *diff)) return "; could not write " + diffPath + ": " + failure->text;
    written += " and " + diffPath;
  }
  return "; see " + written;
}

}  // namespace

::testing::AssertionResult matchesBaseline(const Image& picture, const std::string& name,
                                           const std::string& baselineDir, const std::string& outputDir,
                                           PictureTolerance tolerance) {
  const Image actual = toRgb(picture);
  const fs::path baselinePath = fs::path(baselineDir) / (name + ".png");
  const fs::path evidence = fs::path(outputDir) / name;

  const char* update = std::getenv("KAVELO_UPDATE_BASELINES");
  // The null test comes first because a std::string must not be built from a null pointer. Values
  // other than exactly "1" leave the comparison on.
  if (update && std::string(update) == "1") {
    if (const auto failure = writePng(baselinePath.string(), actual))
      return ::testing::AssertionFailure() << "could not write " << baselinePath << ": " << failure->text;
    return ::testing::AssertionSuccess() << "baseline written";
  }

  Image baseline;
  if (const auto failure = readPng(baselinePath.string(), baseline))
    return ::testing::AssertionFailure() << "no baseline " << baselinePath << " (" << failure->text
                                         << "; scripts/update-baselines.sh makes it)"
                                         << writeEvidence(actual, nullptr, evidence);
  baseline = toRgb(baseline);
  // Must precede the loop below, which indexes both pixel arrays with offsets bounded by actual
  // alone.
  if (baseline.width != actual.width || baseline.height != actual.height)
    return ::testing::AssertionFailure() << name << ": the picture is " << actual.width << "x" << actual.height
                                         << ", the baseline " << baseline.width << "x" << baseline.height
                                         << writeEvidence(actual, nullptr, evidence);

  Image diff{actual.width, actual.height, 3, std::vector<unsigned char>(actual.pixels.size())};
  long differing = 0;
  int largest = 0;
  for (std::size_t k = 0; k < actual.pixels.size(); k += 3) {
    int worst = 0;
    // The bytes promote to int before subtraction, so 10 - 13 gives -3 and abs makes it 3.
    for (std::size_t c = 0; c < 3; ++c)
      worst = std::max(worst, std::abs(actual.pixels[k + c] - baseline.pixels[k + c]));
    largest = std::max(largest, worst);
    // With a tolerance of 2, a worst difference of 2 passes and 3 counts the pixel once, however
    // many channels exceed it.
    if (worst > tolerance.channel) {
      ++differing;
      diff.pixels[k] = 255, diff.pixels[k + 1] = 0, diff.pixels[k + 2] = 0;
    } else {
      // Quartering caps the copy at 63, so pure red stands out.
      for (std::size_t c = 0; c < 3; ++c) diff.pixels[k + c] = static_cast<unsigned char>(actual.pixels[k + c] / 4);
    }
  }
  // Rounds down: a share of 0.001 of 640x480 is 307.2, so 307 pixels may differ. The default share
  // of 0 allows none.
  const long allowed = long(tolerance.pixelShare * double(actual.width) * double(actual.height));
  if (differing > allowed)
    return ::testing::AssertionFailure() << name << ": " << differing << " pixels differ by more than "
                                         << tolerance.channel << " in a channel (at most " << allowed
                                         << " may; the largest difference is " << largest << ")"
                                         << writeEvidence(actual, &diff, evidence);
  std::error_code ec;
  fs::remove_all(evidence, ec);  // what an earlier failure left
  return ::testing::AssertionSuccess();
}

}  // namespace kavelo::test
