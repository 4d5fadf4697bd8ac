// The main function of an export runner: a compiled export linked with this file renders its
// gra_function without a display, in the same context set-up as kavelo-cli render, so the two
// images can be compared.
//
//   RUNNER [--size WxH] [--passes N] [--time MS] -o OUT.png
//
// Every pass is one call of gra_function; clock() in the export reads MS throughout, as
// clockToInt does in kavelo-cli render --time MS. The image is written as RGB, top row first.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

#include "png/png_image.h"
#include "kavelo_host.h"
#include "headless/headless_renderer.h"

void gra_function();

namespace {

bool parseInt(const char* text, int& value) {
  const char* end = text + std::strlen(text);
  auto r = std::from_chars(text, end, value);
  return r.ec == std::errc() && r.ptr == end;
}

bool parseSize(const std::string& text, int& width, int& height) {
  const auto x = text.find_first_of("xX");
  return x != std::string::npos && parseInt(text.substr(0, x).c_str(), width) &&
         parseInt(text.substr(x + 1).c_str(), height) && width > 0 && height > 0;
}

std::int32_t fixedTime(void* context) { return *static_cast<std::int32_t*>(context); }

int usage(const char* program, const std::string& why) {
  std::fprintf(stderr, "%s: %s\nusage: %s [--size WxH] [--passes N] [--time MS] -o OUT.png\n", program, why.c_str(),
               program);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int width = 800, height = 600, passes = 1;
  std::int32_t timeMs = 0;
  std::string output;
  for (int k = 1; k < argc; ++k) {
    const std::string option = argv[k];
    if (k + 1 >= argc) return usage(argv[0], "missing value of " + option);
    const char* value = argv[++k];
    if (option == "--size") {
      if (!parseSize(value, width, height)) return usage(argv[0], "--size wants WIDTHxHEIGHT");
    } else if (option == "--passes") {
      if (!parseInt(value, passes) || passes < 0) return usage(argv[0], "--passes wants a count");
    } else if (option == "--time") {
      if (!parseInt(value, timeMs)) return usage(argv[0], "--time wants milliseconds");
    } else if (option == "-o") {
      output = value;
    } else {
      return usage(argv[0], "unknown option " + option);
    }
  }
  if (output.empty()) return usage(argv[0], "no output file (-o)");

  kavelo::Failure failure;
  auto renderer = kavelo::HeadlessRenderer::create(width, height, &failure);
  if (renderer) {
    if (auto reset = renderer->reset()) failure = *reset;
  }
  if (!renderer || !failure.text.empty()) {
    std::fprintf(stderr, "%s: no OpenGL context: %s\n", argv[0], failure.text.c_str());
    return 2;
  }
  kavelo::host::setClockSource(fixedTime, &timeMs);
  for (int k = 0; k < passes; ++k) gra_function();

  const kavelo::Image rgba = renderer->readPixels();
  kavelo::Image rgb{rgba.width, rgba.height, 3, {}};
  rgb.pixels.reserve(std::size_t(rgba.width) * std::size_t(rgba.height) * 3);
  for (std::size_t k = 0; k + 3 < rgba.pixels.size(); k += 4)
    rgb.pixels.insert(rgb.pixels.end(), rgba.pixels.begin() + std::ptrdiff_t(k),
                      rgba.pixels.begin() + std::ptrdiff_t(k + 3));
  if (const auto failure = kavelo::writePng(output, rgb)) {
    std::fprintf(stderr, "%s: %s\n", argv[0], failure->message().c_str());
    return 1;
  }
  if (renderer->timerInterval() >= 0) std::printf("timer: %d ms\n", renderer->timerInterval());
  return 0;
}
