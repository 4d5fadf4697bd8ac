// export_scene NAME OUT.cpp: records a test scene and exports it as C++ through the saver.
#include <cstdio>

#include "cli/program_saver.h"
#include "core/gra_recorder.h"
#include "scenes.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s NAME OUT.cpp\n", argv[0]);
    return 2;
  }
  const kavelo::test::Scene* scene = kavelo::test::findScene(argv[1]);
  if (!scene) {
    std::fprintf(stderr, "%s: no scene %s\n", argv[0], argv[1]);
    return 2;
  }
  GraRecorder program;
  scene->build(program);
  const kavelo::SaveOutcome saved = kavelo::saveProgram(program, argv[2], argv[1]);
  if (!saved.ok) {
    std::fprintf(stderr, "%s: %s\n", argv[0], saved.message().c_str());
    return 1;
  }
  return 0;
}
