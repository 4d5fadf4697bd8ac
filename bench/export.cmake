# The C++ export: text per second for a large mesh, and what g++ takes to compile an export.
kavelo_bench(export_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/export_bench.cpp LIBS kavelo_export)
target_compile_definitions(export_bench PRIVATE KAVELO_CXX_COMPILER="${CMAKE_CXX_COMPILER}")
