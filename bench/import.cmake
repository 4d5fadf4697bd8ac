# Mesh import against assimp and tinyobjloader, on the same files in one run. assimp and
# tinyobjloader are linked only here (scripts/install-deps.sh --bench installs them).
find_package(assimp CONFIG QUIET)
find_package(tinyobjloader CONFIG QUIET)
find_package(Python3 COMPONENTS Interpreter QUIET)

if(NOT assimp_FOUND OR NOT tinyobjloader_FOUND OR NOT Python3_Interpreter_FOUND)
  message(WARNING "bench_import needs assimp, tinyobjloader and python3 (scripts/install-deps.sh --bench); not built")
else()
  set(KAVELO_IMPORT_BENCH_DATA ${CMAKE_CURRENT_BINARY_DIR}/import-data)

  # One import in a fresh process, so that its peak resident memory is its own.
  add_executable(import_peak_probe
    ${CMAKE_CURRENT_LIST_DIR}/import_peak_probe.cpp
    ${CMAKE_CURRENT_LIST_DIR}/import_runners.cpp)
  kavelo_warnings(import_peak_probe)
  target_link_libraries(import_peak_probe PRIVATE kavelo_import assimp::assimp tinyobjloader::tinyobjloader)

  # The large meshes are generated into KAVELO_IMPORT_BENCH_DATA on the first run.
  kavelo_bench(bench_import
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/import_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/import_runners.cpp
    LIBS kavelo_import assimp::assimp tinyobjloader::tinyobjloader)
  add_dependencies(bench_import import_peak_probe)
  target_compile_definitions(bench_import PRIVATE
    KAVELO_IMPORT_BENCH_DATA="${KAVELO_IMPORT_BENCH_DATA}"
    KAVELO_PYTHON="${Python3_EXECUTABLE}"
    KAVELO_PEAK_PROBE="$<TARGET_FILE:import_peak_probe>")
endif()
