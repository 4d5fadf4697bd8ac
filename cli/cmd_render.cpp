// kavelo-cli render IN -o OUT.png: plays a program without a display, exactly as a view shows a
// new program, and writes what it drew as a PNG (or one PNG a pass, for an animation).
// kavelo-cli thumbnail -s SIZE IN OUT.png: the first picture of a program or mesh, square, for
// file managers; bounded in time so that no file can hang the file manager.
#include <malloc.h>
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>

#include "png/png_image.h"
#include "cli/cli_messages.h"
#include "cli/cli_document.h"
#include "cli/commands.h"
#include "cli/frame_names.h"
#include "cli/time_limit.h"
#include "headless/headless_renderer.h"

namespace kavelo::cli {

namespace {

struct RenderArguments {
  std::string input, output, size = "800x600";
  int passes = 1;
  std::int32_t timeMs = 0;
  bool registers = false, flat = false, verbose = false;
  unsigned threads = 0;  // of a mesh import; 0: the import chooses
  std::uint64_t maxInstructions = kDefaultInstructionBudget;
  unsigned timeLimit = kDefaultTimeLimit;
  int frames = 0;                // an animation of this many passes, one picture each; 0: one picture
  std::int32_t intervalMs = 40;  // the clock's step between the passes of an animation
};

// "WxH" with both sides positive.
bool parseSize(const std::string& text, int& width, int& height) {
  const auto x = text.find_first_of("xX");
  if (x == std::string::npos) return false;
  const char* begin = text.data();
  const char* end = begin + text.size();
  auto w = std::from_chars(begin, begin + x, width);
  auto h = std::from_chars(begin + x + 1, end, height);
  return w.ec == std::errc() && w.ptr == begin + x && h.ec == std::errc() && h.ptr == end && width > 0 && height > 0;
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
    rgb.pixels.insert(rgb.pixels.end(), rgba.pixels.begin() + std::ptrdiff_t(k),
                      rgba.pixels.begin() + std::ptrdiff_t(k + 3));
  return rgb;
}

// Writes what the screen shows of rgba as a PNG; false, with the reason reported, when it fails.
bool writePicture(const std::string& path, const Image& rgba) {
  const auto failure = writePng(path, withoutAlpha(rgba));
  if (!failure) return true;
  reportFailure(*failure);
  return false;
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
void startWatchdog(const std::string& input, unsigned seconds) {
  startTimeLimit(input, seconds, "rendering", "the program draws too long");
}

// A name that ends in .png, or one with no extension at all (written as PNG).
bool pngName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  const bool noExtension = dot == std::string::npos || (slash != std::string::npos && dot < slash);
  return noExtension || io::hasExtension(path, "png");
}

// "kavelo-cli: FILE: pass N stopped at word W: why", for the pass that stopped.
void reportStoppedPass(const std::string& input, const io::Opened& loaded, const RenderResult& result) {
  // Word offsets mean something in a file; an imported mesh is a program in memory.
  const long long word = result.stop.at && loaded.format == io::FileFormat::Gra
                             ? (long long)(result.stop.at - loaded.program->programStart())
                             : -1;
  reportError(input, "pass " + std::to_string(result.passesRun) + " stopped" +
                         (word >= 0 ? " at word " + std::to_string(word) : std::string()) + ": " +
                         passStopText(result.stop.stop));
}

using Clock = std::chrono::steady_clock;
double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// The time of each phase of a rendering, for --verbose.
struct RenderPhases {
  double open = 0, context = 0, draw = 0, write = 0;
};

std::string milliseconds(double seconds) {
  if (seconds < 0) return "-";  // done within the phase before
  char text[32];
  std::snprintf(text, sizeof text, "%.1f ms", seconds * 1e3);
  return text;
}

// --verbose: "kavelo-cli: open 480.2 ms (read ..., parse ..., weld ..., record ...), context ...,
// draw ..., write ..." on standard error; the import's phases only for a mesh.
void reportPhases(const io::Opened& loaded, const RenderPhases& t) {
  std::string open = milliseconds(t.open);
  if (loaded.format != io::FileFormat::Gra) {
    const ImportPhases& p = loaded.phases;
    open += " (read " + milliseconds(p.read) + ", parse " + milliseconds(p.parse) + ", weld " + milliseconds(p.weld) +
            ", record " + milliseconds(p.record) + ", " + std::to_string(p.threads) + " thread" +
            (p.threads == 1 ? "" : "s") + ")";
  }
  std::fprintf(stderr, "kavelo-cli: open %s, context %s, draw %s, write %s\n", open.c_str(),
               milliseconds(t.context).c_str(), milliseconds(t.draw).c_str(), milliseconds(t.write).c_str());
}

// When the time limit starts: after opening (render: a large mesh may take its time to import),
// or before (thumbnail: nothing may hold up a file manager).
enum class LimitFrom { Drawing, Opening };

// Opens the input and plays it in a width × height context; the exit code when either fails.
std::optional<int> renderInput(const std::string& input, bool flat, unsigned threads, int width, int height,
                               unsigned timeLimit, LimitFrom limitFrom, const RenderOptions& options,
                               io::Opened& loaded, RenderResult& result, RenderPhases* phases = nullptr) {
  if (limitFrom == LimitFrom::Opening) startWatchdog(input, timeLimit);
  // A mesh import takes long enough for the driver to load meanwhile; joined before the
  // renderer is made (or on return). A program's context is made before its file is read: the
  // driver then has its memory before a large program takes what is left, and a program too
  // large for what is left fails to load, where the driver would crash short of memory. A failed
  // context is reported after the input opened, so that an input that cannot be opened says so.
  io::FileFormat format = io::FileFormat::Gra;
  std::jthread display;
  const bool mesh = !io::detectFormat(input, format) && format != io::FileFormat::Gra;
  if (mesh) display = std::jthread([] { HeadlessRenderer::openDisplayAhead(); });
  Failure failure;
  std::unique_ptr<HeadlessRenderer> renderer;
  Clock::time_point start;
  const auto makeRenderer = [&] {
    limitMallocArenas();
    start = Clock::now();
    renderer = HeadlessRenderer::create(width, height, &failure);
    if (phases) phases->context = since(start);
  };
  if (!mesh) makeRenderer();
  io::OpenOptions load = openOptions(input, true);
  load.flat = flat;
  load.threads = threads;
  int failed = kExitOk;
  start = Clock::now();
  loaded = openInput(input, load, failed);
  if (phases) phases->open = since(start);
  if (!loaded.ok()) return failed;
  if (flat && loaded.format == io::FileFormat::Obj) reportError(input, "warning: --flat has no effect on an OBJ mesh");
  if (!loaded.warning.empty()) reportError("", "warning: " + loaded.warning);
  if (limitFrom == LimitFrom::Drawing) startWatchdog(input, timeLimit);
  if (display.joinable()) display.join();
  if (mesh) makeRenderer();
  start = Clock::now();
  if (renderer) {
    RenderOptions fresh = options;
    fresh.rendererIsFresh = true;
    if (auto rendered = renderProgram(*renderer, loaded.program.get(), fresh, result)) failure = *rendered;
  }
  if (!renderer || !failure.text.empty()) {
    reportError(input, "no OpenGL context: " + failure.text);
    return kExitNoInput;
  }
  if (phases) phases->draw = since(start);
  return std::nullopt;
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
  std::optional<FrameNames> frameNames;
  if (a.frames > 0) {
    frameNames = FrameNames::parse(a.output);
    if (!frameNames) {
      reportError(a.output, "--frames wants an output name with one frame number in it, such as frame-%04d.png");
      return kExitNoInput;
    }
  }
  RenderOptions options;
  options.passes = a.frames > 0 ? a.frames : a.passes;
  options.timeMs = a.timeMs;
  options.instructionBudget = a.maxInstructions;
  bool framesWritten = true;
  if (frameNames) {
    options.frameIntervalMs = a.intervalMs;
    options.onFrame = [&](int pass, const Image& rgba) {
      return framesWritten = writePicture(frameNames->name(unsigned(pass)), rgba);
    };
  }
  io::Opened loaded;
  RenderResult result;
  RenderPhases phases;
  if (auto failed = renderInput(a.input, a.flat, a.threads, width, height, a.timeLimit, LimitFrom::Drawing, options,
                                loaded, result, &phases))
    return *failed;
  int status = kExitOk;
  if (!result.ok()) {
    reportStoppedPass(a.input, loaded, result);
    status = kExitFailed;
  }
  const auto writeStart = Clock::now();
  if (frameNames ? !framesWritten : !writePicture(a.output, result.image)) return kExitFailed;
  phases.write = frameNames ? -1 : since(writeStart);  // frames are written while drawing
  if (a.verbose) reportPhases(loaded, phases);
  if (a.registers) printRegisters(*result.player);
  return status;
}

struct ThumbnailArguments {
  std::string input, output;
  int size = 128;
  unsigned timeLimit = 5;
};

// The largest thumbnail side: file managers ask for 128 to 1024.
constexpr int kMaxThumbnailSide = 4096;

int runThumbnail(const ThumbnailArguments& a) {
  if (a.size < 1 || a.size > kMaxThumbnailSide) {
    reportError("", "-s wants a size from 1 to " + std::to_string(kMaxThumbnailSide));
    return kExitNoInput;
  }
  if (!pngName(a.output)) {
    reportError(a.output, "thumbnail writes PNG images only (the name must end in .png)");
    return kExitNoInput;
  }
  io::Opened loaded;
  RenderResult result;
  if (auto failed = renderInput(a.input, false, 0, a.size, a.size, a.timeLimit, LimitFrom::Opening, {}, loaded, result))
    return *failed;
  if (!result.ok()) {
    reportStoppedPass(a.input, loaded, result);
    return kExitFailed;
  }
  return writePicture(a.output, result.image) ? kExitOk : kExitFailed;
}

}  // namespace

void addRenderCommand(CLI::App& app, int& exitCode) {
  auto* cmd = app.add_subcommand("render", "Play a program without a display and write the image as PNG");
  static RenderArguments args;
  cmd->add_option("IN", args.input, "The program to play (.gra), or a mesh to import (.stl, .obj)")->required();
  cmd->add_option("-o,--output", args.output, "The PNG file to write")->required();
  cmd->add_option("--size", args.size, "Image size WIDTHxHEIGHT")->capture_default_str();
  auto* passes = cmd->add_option("--passes", args.passes, "Passes of the program, as repaints of a view")
                     ->check(CLI::PositiveNumber)
                     ->capture_default_str();
  cmd->add_option("--time", args.timeMs, "Playback clock reading in milliseconds")
      ->check(CLI::NonNegativeNumber)
      ->capture_default_str();
  cmd->add_flag("--flat", args.flat, "STL: shade each facet with the file's facet normal");
  cmd->add_option("--threads", args.threads,
                  "Threads a mesh import runs on (0: for an STL file as many as its size pays for, for an OBJ file "
                  "every core; 1: one)")
      ->capture_default_str();
  cmd->add_flag("--registers", args.registers, "Print the integer and float registers after the last pass");
  cmd->add_flag("--verbose", args.verbose, "Print the time of each phase on standard error");
  cmd->add_option("--max-instructions", args.maxInstructions, "Instructions a pass may execute before a loop stops it")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  cmd->add_option("--time-limit", args.timeLimit, "Seconds the render may take before it is stopped (0: no limit)")
      ->capture_default_str();
  cmd->add_option("--frames", args.frames,
                  "An animation: this many passes, one PNG each, named by OUT's frame number (frame-%04d.png)")
      ->check(CLI::PositiveNumber)
      ->excludes(passes);
  cmd->add_option("--interval", args.intervalMs, "Milliseconds the clock moves on between the frames of an animation")
      ->check(CLI::NonNegativeNumber)
      ->capture_default_str();
  cmd->callback([&exitCode] { exitCode = runRender(args); });
}

void addThumbnailCommand(CLI::App& app, int& exitCode) {
  auto* cmd = app.add_subcommand("thumbnail", "Write the first picture of a program or mesh as a square PNG");
  static ThumbnailArguments args;
  cmd->add_option("-s,--size", args.size, "Side of the square picture in pixels")->capture_default_str();
  cmd->add_option("IN", args.input, "The program (.gra) or mesh (.stl, .obj)")->required();
  cmd->add_option("OUT", args.output, "The PNG file to write")->required();
  cmd->add_option("--time-limit", args.timeLimit, "Seconds the thumbnail may take before it is stopped (0: no limit)")
      ->capture_default_str();
  cmd->callback([&exitCode] { exitCode = runThumbnail(args); });
}

}  // namespace kavelo::cli
