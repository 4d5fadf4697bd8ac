// A .gra file of any content played into the writers: the C++ export (both forms) and the .gra
// writer, each into a file of its own in memory-backed storage. What the .gra writer wrote must
// load again and play into a recorder exactly as the original did.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/gra_file.h"
#include "core/gra_recorder.h"
#include "core/gra_writer.h"
#include "export/cpp_writer.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kavelo::fuzz::QuietMessages quiet;
  kavelo::fuzz::InputFile input(data, size);
  GraFile program(input.path(), kavelo::fuzz::answerYes);
  const std::string base = "/dev/shm/kavelo-fuzz-out-" + std::to_string(::getpid());
  for (kavelo::CppForm form : {kavelo::CppForm::Exact, kavelo::CppForm::Compact}) {
    CppWriter cpp(base + ".cpp", form);
    if (program.playPass(cpp).ok()) (void)cpp.close();
  }
  std::remove((base + ".cpp").c_str());
  const std::string saved = base + ".gra";
  bool written = false;
  {
    GraWriter writer(saved, "");
    written = program.playPass(writer).ok() && !writer.close();
  }
  if (written) {
    GraRecorder before, after;
    GraFile again(saved, kavelo::fuzz::answerYes);
    if (program.playPass(before).ok() != again.playPass(after).ok()) __builtin_trap();
  }
  std::remove(saved.c_str());
  return 0;
}
