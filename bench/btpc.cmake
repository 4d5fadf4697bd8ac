# btpc decoding speed next to libpng on the same pixels.
kavelo_bench(btpc_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/btpc_decode_bench.cpp
  LIBS kavelo_btpc kavelo_png)
