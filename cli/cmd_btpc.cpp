// kavelo-cli btpc decode IN -o OUT, btpc encode IN.png -o OUT.btpc: the texture image codec on
// files.
#include <cstdio>

#include "btpc/texture_decode.h"
#include "btpc/btpc_encoder.h"
#include "cli/cli_document.h"
#include "cli/cli_messages.h"
#include "cli/commands.h"
#include "cli/time_limit.h"
#include "png/texture_image.h"
#include "core/limits.h"
#include "core/replacing_file.h"
#include "io/input_file.h"
#include "png/png_image.h"

namespace kavelo::cli {
namespace {

// Compares without regard to case, but only s is lowered, so tail must be given in lower case:
// "OUT.PNG" ends with ".png", while a tail of ".PNG" would match nothing.
bool endsWith(const std::string& s, const std::string& tail) {
  if (s.size() < tail.size()) return false;
  for (std::size_t i = 0; i < tail.size(); ++i)
    if (std::tolower((unsigned char)s[s.size() - tail.size() + i]) != tail[i]) return false;
  return true;
}

// Writes bytes under a temporary name next to path, then renames it over path.
std::optional<Failure> writeWholeFile(const std::string& path, const std::vector<unsigned char>& bytes) {
  ReplacingFile file(path);
  file.write(bytes.data(), bytes.size());
  return file.commit();
}

void addDecode(CLI::App& btpc, int& exitCode) {
  auto* cmd = btpc.add_subcommand("decode",
                                  "Decode a btpc stream as a texture upload reads it; OUT.png gets an RGB PNG, any "
                                  "other OUT the blue-green-red bytes");
  // Static because the parser keeps references to these variables and runs the callback after this
  // function has returned. For the same reason exitCode, captured by reference, must outlive the
  // parse.
  static std::string input, output;
  cmd->add_option("IN", input, "The btpc stream")->required();
  cmd->add_option("-o,--output", output, "The file to write")->required();
  static unsigned timeLimit = kDefaultTimeLimit;
  cmd->add_option("--time-limit", timeLimit, "Seconds the command may take before it is stopped (0: no limit)")
      ->capture_default_str();
  cmd->callback([&exitCode] {
    // Started before the file is read, so reading counts towards the limit as well as decoding.
    startTimeLimit(input, timeLimit, "decoding", "the image takes too long");
    std::vector<unsigned char> bytes;
    if (const auto failure = io::readWholeFile(input, kMaxBtpcFileBytes, bytes)) {
      reportFailure(*failure);
      exitCode = kExitNoInput;
      return;
    }
    // What a texture upload reads: 3 bytes per pixel, a grey image widened to grey.
    btpc::DecodedImage image;
    if (auto failure = btpc::decodeTexture(bytes.data(), bytes.size(), image)) {
      // decodeTexture sees only bytes in memory, so the file name is filled in here for the
      // message. A file that cannot be read exits with 2, one that cannot be decoded with 1.
      failure->file = input;
      reportFailure(*failure);
      exitCode = kExitFailed;
      return;
    }
    const int nx = image.width, ny = image.height;
    const unsigned char* data = image.pixels.get();
    // The decoded image has 3 bytes per pixel by now, so the raw copy takes exactly 3 * nx * ny
    // bytes. The product is formed in size_t because an int would overflow above 715827882 pixels.
    const std::optional<Failure> failure =
        endsWith(output, ".png")
            ? writePng(output, textureImage(data, nx, ny))
            : writeWholeFile(output, std::vector<unsigned char>(data, data + 3 * std::size_t(nx) * std::size_t(ny)));
    if (failure) {
      reportFailure(*failure);
      exitCode = kExitFailed;
      return;
    }
    // The 3 is what was written, not what the stream holds: a grey stream prints 3 too.
    std::printf("%d %d 3\n", nx, ny);
    exitCode = kExitOk;
  });
}

void addEncode(CLI::App& btpc, int& exitCode) {
  auto* cmd = btpc.add_subcommand("encode", "Encode a PNG as a btpc stream (lossless unless --quantizer is above 1)");
  static std::string input, output;
  static int levels = 4, quantizer = 1;
  static bool gray = false;
  cmd->add_option("IN", input, "The PNG image")->required();
  cmd->add_option("-o,--output", output, "The btpc file to write")->required();
  // The ranges are checked while parsing, so the callback sees only levels from 0 to 9 and
  // quantizers from 1 to 255.
  cmd->add_option("--levels", levels, "Resolution levels, 0 to 9")->check(CLI::Range(0, 9))->capture_default_str();
  cmd->add_option("--quantizer", quantizer, "Quantizer of every band, 1 (lossless) to 255")
      ->check(CLI::Range(1, 255))
      ->capture_default_str();
  cmd->add_flag("--gray", gray, "Code one grey plane (colour images are reduced to their luminance)");
  cmd->callback([&exitCode] {
    if (const auto failure = io::checkInputFile(input)) {
      reportFailure(*failure);
      exitCode = kExitNoInput;
      return;
    }
    Image image;
    if (const auto failure = readPng(input, image)) {
      reportFailure(*failure);
      exitCode = kExitNoInput;
      return;
    }
    // Texture pixels hold blue, green, red; a grey source or --gray gives one plane.
    const int planes = gray || image.channels == 1 ? 1 : 3;
    const std::size_t count = std::size_t(image.width) * std::size_t(image.height);
    std::vector<unsigned char> pixels(count * std::size_t(planes));
    for (std::size_t i = 0; i < count; ++i) {
      // A grey source made planes 1 above, so one byte per pixel fits the buffer with or without
      // --gray.
      if (image.channels == 1) {
        pixels[i] = image.pixels[i];
        continue;
      }
      // Every source that is not grey is read as 3 interleaved bytes per pixel.
      const unsigned char* rgb = &image.pixels[3 * i];
      if (planes == 1) {
        // The weights add up to 1000, and the 500 rounds to nearest: white gives 255500 / 1000 =
        // 255, so the result cannot exceed a byte, and pure red gives 76745 / 1000 = 76.
        pixels[i] = (unsigned char)((299 * rgb[0] + 587 * rgb[1] + 114 * rgb[2] + 500) / 1000);
      } else {
        // Red and blue change places: a PNG pixel 10, 20, 30 is stored as 30, 20, 10.
        pixels[3 * i] = rgb[2];
        pixels[3 * i + 1] = rgb[1];
        pixels[3 * i + 2] = rgb[0];
      }
    }
    BtpcEncodeOptions options;
    options.levels = levels;
    // Built from the same levels as options.levels; the two must change together.
    options.quantizers = uniformQuantizers(levels, quantizer);
    std::vector<unsigned char> stream;
    if (auto failure = encodeBtpc(pixels.data(), image.width, image.height, planes, options, stream, nullptr)) {
      failure->file = input;
      reportFailure(*failure);
      exitCode = kExitFailed;
      return;
    }
    // Reached only with a complete stream, so a failed encode never touches the output.
    if (const auto failure = writeWholeFile(output, stream)) {
      reportFailure(*failure);
      exitCode = kExitFailed;
      return;
    }
    std::printf("%d %d %d %zu\n", image.width, image.height, planes, stream.size());
    exitCode = kExitOk;
  });
}

}  // namespace

void addBtpcCommand(CLI::App& app, int& exitCode) {
  auto* btpc = app.add_subcommand("btpc", "Decode and encode btpc texture images");
  // A bare "btpc" is refused by the parser; decode or encode must follow, and its callback sets
  // exitCode.
  btpc->require_subcommand(1);
  addDecode(*btpc, exitCode);
  addEncode(*btpc, exitCode);
}

}  // namespace kavelo::cli
