// import_peak_probe IMPORTER FILE: one import in a process of its own; prints the faces read.
// The benchmark reads the process's peak resident memory when it ends.
#include <cstdio>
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
  const std::int64_t faces = importOnce(importer, argv[2]);
  std::printf("%lld\n", static_cast<long long>(faces));
  return faces < 0 ? 1 : 0;
}
