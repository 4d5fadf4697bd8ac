kavelo_bench(core_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/core_bench.cpp LIBS kavelo_core)
target_compile_options(core_bench PRIVATE -Wno-mismatched-new-delete)
