// A .gra file of any content rendered on Mesa by the headless renderer, with the render limits
// (a fresh context for every input, two passes, a small instruction budget): the real OpenGL path,
// where display lists nest, hold memory and call each other. Built without the sanitizers, which
// Mesa's software rasteriser would slow down a hundred times (scripts/fuzz.sh builds it apart).
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "core/gra_file.h"
#include "fuzz/fuzz_support.h"
#include "headless/headless_renderer.h"

namespace {

GlPlayer::TimeOfDay noon() { return {12, 0, 0}; }

kavelo::HeadlessRenderer& renderer() {
  static std::unique_ptr<kavelo::HeadlessRenderer> r = [] {
    kavelo::Failure failure;
    auto made = kavelo::HeadlessRenderer::create(64, 64, &failure);
    if (!made) {
      std::fprintf(stderr, "fuzz_render: no OpenGL context: %s\n", failure.text.c_str());
      std::abort();
    }
    return made;
  }();
  return *r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kavelo::fuzz::QuietMessages quiet;
  kavelo::fuzz::InputFile input(data, size);
  GraFile program(input.path(), kavelo::fuzz::answerYes);
  kavelo::RenderOptions options;
  options.passes = 2;
  // As in the stub player target: the budget counts instructions, not their work, so it is kept
  // small enough that a loop of the costliest instructions ends well inside the timeout.
  options.instructionBudget = 20000;
  options.timeOfDay = noon;
  kavelo::RenderResult result;
  if (kavelo::renderProgram(renderer(), &program, options, result)) std::abort();
  return 0;
}
