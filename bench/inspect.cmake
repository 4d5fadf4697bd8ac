kavelo_bench(inspect_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/inspect_bench.cpp LIBS kavelo_inspect)
