// import_peak_probe IMPORTER FILE: one import in a process of its own; prints the faces read,
// the process's peak resident memory in KiB and the wall time of the import alone in ms.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/import_runners.h"

int main(int argc, char** argv) {
  using namespace kavelo::bench;
  Importer importer;
  if (argc == 2 && std::string(argv[1]) == "--idle") return 0;  // the baseline of an empty run
  if (argc != 3 || !importerFromName(argv[1], importer)) {
    std::fprintf(stderr, "usage: import_peak_probe kavelo|assimp|tinyobj FILE\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  const std::int64_t faces = importOnce(importer, argv[2]);
  const std::chrono::duration<double, std::milli> importTime = std::chrono::steady_clock::now() - start;
  // VmHWM belongs to this program's own address space; the peak that getrusage reports also
  // counts the address space the process was spawned from.
  long peakKiB = -1;
  if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, status))
      if (std::strncmp(line, "VmHWM:", 6) == 0) peakKiB = std::atol(line + 6);
    std::fclose(status);
  }
  std::printf("%lld %ld %.3f\n", static_cast<long long>(faces), peakKiB, importTime.count());
  return faces < 0 ? 1 : 0;
}
