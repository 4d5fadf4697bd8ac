// export_scene NAME OUT.cpp [--compact]: records a test scene and exports it as C++ through the
// document library, in the exact form or the compact one.
#include <cstdio>
#include <string>

#include "core/gra_recorder.h"
#include "io/document.h"
#include "scenes.h"

int main(int argc, char** argv) {
  const bool compact = argc == 4 && std::string(argv[3]) == "--compact";
  if (argc != 3 && !compact) {
    std::fprintf(stderr, "usage: %s NAME OUT.cpp [--compact]\n", argv[0]);
    return 2;
  }
  const kavelo::test::Scene* scene = kavelo::test::findScene(argv[1]);
  if (!scene) {
    std::fprintf(stderr, "%s: no scene %s\n", argv[0], argv[1]);
    return 2;
  }
  GraRecorder program;
  scene->build(program);
  const kavelo::CppForm form = compact ? kavelo::CppForm::Compact : kavelo::CppForm::Exact;
  if (const auto failure = kavelo::io::save(program, argv[2], kavelo::io::FileFormat::Cpp, argv[1], form)) {
    std::fprintf(stderr, "%s: %s\n", argv[0], failure->message().c_str());
    return 1;
  }
  return 0;
}
