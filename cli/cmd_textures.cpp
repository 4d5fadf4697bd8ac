// kavelo-cli textures IN.gra -o DIR: every texture of a program, raw and btpc-compressed, as
// DIR/texture-NNN.png in program order.
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "btpc/texture_decode.h"
#include "cli/cli_document.h"
#include "cli/cli_messages.h"
#include "cli/commands.h"
#include "cli/time_limit.h"
#include "png/texture_image.h"
#include "core/instruction_encoder.h"
#include "png/png_image.h"

namespace kavelo::cli {
namespace {

// A writing target that visits every instruction once and keeps only the textures.
class TextureCollector final : public InstructionEncoder {
 public:
  explicit TextureCollector(std::filesystem::path dir) : dir_(std::move(dir)) {}

  void buildMipmaps(std::int32_t width, std::int32_t height, const bit8* pixels) override {
    const std::string name = nextName();
    if (width < 1 || height < 1) {
      fail(name, "raw " + std::to_string(width) + " x " + std::to_string(height) + ": empty, not written");
      return;
    }
    // Straight from the program's words: a raw texture may be most of a large file.
    if (const auto failure = writeBgrPng(name, pixels, width, height)) {
      fail(*failure);
      return;
    }
    std::printf("%s %d %d raw\n", name.c_str(), width, height);
  }

  void buildMipmapsBtpc(std::int32_t size, const bit8* stream) override {
    const std::string name = nextName();
    // Written as the player uploads it: 3 bytes per pixel (a grey stream as grey RGB); a stream
    // it uploads nothing for (two planes, or one that cannot be decoded) is not written.
    btpc::DecodedImage image;
    int planes = 0;
    if (btpc::decodeTexture(stream, size < 0 ? 0 : std::size_t(size), image, kBtpcMaxPixels, &planes)) {
      fail(name, "btpc stream of " + std::to_string(size) + " bytes rejected, not written");
      return;
    }
    write(name, textureImage(image.pixels.get(), image.width, image.height), "btpc " + std::to_string(planes));
  }

  int failures() const { return failures_; }

 protected:
  void instruction(const nat*, nat) override {}
  void payloadInstruction(const PayloadInstruction&) override {}

 private:
  std::string nextName() {
    char name[32];
    std::snprintf(name, sizeof name, "texture-%03d.png", count_++);
    return (dir_ / name).string();
  }
  void write(const std::string& path, const Image& image, const std::string& kind) {
    if (const auto failure = writePng(path, image)) {
      fail(*failure);
      return;
    }
    std::printf("%s %d %d %s\n", path.c_str(), image.width, image.height, kind.c_str());
  }
  void fail(const std::string& path, const std::string& text) {
    reportError(path, text);
    ++failures_;
  }
  void fail(const Failure& failure) {
    reportFailure(failure);
    ++failures_;
  }

  std::filesystem::path dir_;
  int count_ = 0, failures_ = 0;
};

}  // namespace

void addTexturesCommand(CLI::App& app, int& exitCode) {
  auto* cmd =
      app.add_subcommand("textures", "Write every texture of a .gra program as DIR/texture-NNN.png, in program order");
  static std::string path, dir;
  cmd->add_option("IN", path, "The .gra file")->required();
  cmd->add_option("-o,--output", dir, "The folder to write into (made when missing)")->required();
  static unsigned timeLimit = kDefaultTimeLimit;
  cmd->add_option("--time-limit", timeLimit, "Seconds the command may take before it is stopped (0: no limit)")
      ->capture_default_str();
  cmd->callback([&exitCode] {
    const io::Opened opened = openInput(path, openOptions(path, false), exitCode);
    if (!opened.ok()) return;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
      reportError(dir, "cannot make the folder: " + ec.message());
      exitCode = kExitFailed;
      return;
    }
    // Each texture may take a quarter of a second to decode and more to compress again.
    startTimeLimit(path, timeLimit, "writing textures", "the textures take too long");
    TextureCollector collector(dir);
    const PassOutcome outcome = opened.program->playPass(collector);
    std::fflush(stdout);
    exitCode = passExitCode(path, *opened.program, outcome);
    if (exitCode == kExitOk && collector.failures() != 0) exitCode = kExitFailed;
  });
}

}  // namespace kavelo::cli
