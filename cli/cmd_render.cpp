// kavelo-cli render IN -o OUT.png: plays a program without a display, exactly as a view shows a
// new program, and writes what it drew as a PNG.
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>

#include "png/png_image.h"
#include "cli/cli_messages.h"
#include "cli/cli_document.h"
#include "cli/commands.h"
#include "headless/headless_renderer.h"

namespace kavelo::cli {

namespace {

struct RenderArguments {
  std::string input, output, size = "800x600";
  int passes = 1;
  std::int32_t timeMs = 0;
  bool registers = false, flat = false;
  std::uint64_t maxInstructions = kDefaultInstructionBudget;
  unsigned timeLimit = 8;
};

// "WxH" with both sides positive.
bool parseSize(const std::string& text, int& width, int& height) {
  const auto x = text.find_first_of("xX");
  if (x == std::string::npos) return false;
  const char* begin = text.data();
  const char* end = begin + text.size();
  auto w = std::from_chars(begin, begin + x, width);
  auto h = std::from_chars(begin + x + 1, end, height);
  return w.ec == std::errc() && w.ptr == begin + x && h.ec == std::errc() && h.ptr == end && width > 0 &&
         height > 0;
}

std::string floatText(float v) {
  char buffer[32];
  auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
  return std::string(buffer, r.ptr);
}

void printRegisters(const GlPlayer& player) {
  const auto& ints = player.intValue();
  const auto& floats = player.floatValue();
  std::printf("intValue: %u registers\n", ints.count());
  for (nat k = 0; k < ints.count(); ++k) std::printf("intValue[%u] = %d\n", k, ints.read(k));
  std::printf("floatValue: %u registers\n", floats.count());
  for (nat k = 0; k < floats.count(); ++k) std::printf("floatValue[%u] = %s\n", k, floatText(floats.read(k)).c_str());
}

// What the screen shows: the colour channels without alpha.
Image withoutAlpha(const Image& rgba) {
  Image rgb{rgba.width, rgba.height, 3, {}};
  rgb.pixels.reserve(std::size_t(rgba.width) * rgba.height * 3);
  for (std::size_t k = 0; k + 3 < rgba.pixels.size(); k += 4)
    rgb.pixels.insert(rgb.pixels.end(), rgba.pixels.begin() + std::ptrdiff_t(k), rgba.pixels.begin() + std::ptrdiff_t(k + 3));
  return rgb;
}

// Mesa's software rasterizer starts a thread per core and glibc gives each thread a malloc arena
// of 64 MB of address space: on 16 cores a render reserves 2.5 GB for a one-frame picture. Two
// arenas keep it near 0.5 GB, so the command runs under a 1 GB address-space limit. Called
// before the first thread starts.
void limitMallocArenas() { mallopt(M_ARENA_MAX, 2); }

// The watchdog of a render: the instruction budget bounds loops, not the work each instruction
// asks of the rasterizer (a loop of full-screen clears or dense spheres runs for hours within
// it). When the limit passes, the message is written and the process ends; nothing is written
// to the output.
char watchdogMessage[512];
std::size_t watchdogLength = 0;

void watchdogExpired(int) {
  [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, watchdogMessage, watchdogLength);
  ::_exit(kExitFailed);
}

void startWatchdog(const std::string& input, unsigned seconds) {
  if (seconds == 0) return;
  const int n = std::snprintf(watchdogMessage, sizeof watchdogMessage,
                              "kavelo-cli: %s: rendering stopped after %u s (--time-limit); the program draws too long\n",
                              input.c_str(), seconds);
  watchdogLength = n < 0 ? 0 : std::min(std::size_t(n), sizeof watchdogMessage - 1);
  struct sigaction action = {};
  action.sa_handler = watchdogExpired;
  ::sigaction(SIGALRM, &action, nullptr);
  ::alarm(seconds);
}

// A name that ends in .png, or one with no extension at all (written as PNG).
bool pngName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  const bool noExtension = dot == std::string::npos || (slash != std::string::npos && dot < slash);
  return noExtension || io::hasExtension(path, "png");
}

int runRender(const RenderArguments& a) {
  int width = 0, height = 0;
  if (!parseSize(a.size, width, height)) {
    reportError("", "--size wants WIDTHxHEIGHT with both sides positive, not \"" + a.size + "\"");
    return kExitNoInput;
  }
  // The image library writes PNG only: another extension is refused before any work.
  if (!pngName(a.output)) {
    reportError(a.output, "render writes PNG images only (the name must end in .png)");
    return kExitNoInput;
  }
  io::OpenOptions load = openOptions(a.input, true);
  load.flat = a.flat;
  const io::Opened loaded = io::open(a.input, load);
  if (!loaded.ok()) return openFailed(loaded);
  if (a.flat && loaded.format == io::FileFormat::Obj) reportError(a.input, "warning: --flat has no effect on an OBJ mesh");
  if (!loaded.warning.empty()) reportError("", "warning: " + loaded.warning);
  std::string error;
  startWatchdog(a.input, a.timeLimit);
  limitMallocArenas();
  auto renderer = HeadlessRenderer::create(width, height, &error);
  if (!renderer) {
    reportError(a.input, "no OpenGL context: " + error);
    return kExitNoInput;
  }
  RenderOptions options;
  options.passes = a.passes;
  options.timeMs = a.timeMs;
  options.instructionBudget = a.maxInstructions;
  RenderResult result;
  if (!renderProgram(*renderer, loaded.program.get(), options, result, &error)) {
    reportError(a.input, "no OpenGL context: " + error);
    return kExitNoInput;
  }
  int status = kExitOk;
  if (!result.ok()) {
    // Word offsets mean something in a file; an imported mesh is a program in memory.
    const long long word = result.failure.at && loaded.format == io::FileFormat::Gra
                               ? (long long)(result.failure.at - loaded.program->programStart())
                               : -1;
    reportError(a.input, "pass " + std::to_string(result.passesRun) + " stopped" +
                             (word >= 0 ? " at word " + std::to_string(word) : std::string()) + ": " +
                             passStopText(result.failure.stop));
    status = kExitFailed;
  }
  if (!writePng(a.output, withoutAlpha(result.image), &error)) {
    reportError(a.output, error);
    return kExitFailed;
  }
  if (a.registers) printRegisters(*result.player);
  return status;
}

}  // namespace

void addRenderCommand(CLI::App& app, int& exitCode) {
  auto* cmd = app.add_subcommand("render", "Play a program without a display and write the image as PNG");
  static RenderArguments args;
  cmd->add_option("IN", args.input, "The program to play (.gra), or a mesh to import (.stl, .obj)")->required();
  cmd->add_option("-o,--output", args.output, "The PNG file to write")->required();
  cmd->add_option("--size", args.size, "Image size WIDTHxHEIGHT")->capture_default_str();
  cmd->add_option("--passes", args.passes, "Passes of the program, as repaints of a view")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  cmd->add_option("--time", args.timeMs, "Playback clock reading in milliseconds")
      ->check(CLI::NonNegativeNumber)
      ->capture_default_str();
  cmd->add_flag("--flat", args.flat, "STL: shade each facet with the file's facet normal");
  cmd->add_flag("--registers", args.registers, "Print the integer and float registers after the last pass");
  cmd->add_option("--max-instructions", args.maxInstructions,
                  "Instructions a pass may execute before a loop stops it")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  cmd->add_option("--time-limit", args.timeLimit, "Seconds the render may take before it is stopped (0: no limit)")
      ->capture_default_str();
  cmd->callback([&exitCode] { exitCode = runRender(args); });
}

}  // namespace kavelo::cli
