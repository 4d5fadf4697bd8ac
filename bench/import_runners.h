// One import of a file by Kavelo, assimp or tinyobjloader, for the benchmarks.
#pragma once

#include <cstdint>
#include <string>

namespace kavelo::bench {

// Kavelo imports on every core; KaveloOneThread is the same import on one thread.
enum class Importer { Kavelo, KaveloOneThread, Assimp, TinyObj };

const char* importerName(Importer importer);
bool importerFromName(const std::string& name, Importer& importer);

// Imports path once and returns the faces read; -1 when the import failed.
std::int64_t importOnce(Importer importer, const std::string& path);

}  // namespace kavelo::bench
