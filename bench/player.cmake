# The player's benchmarks: frame time of a large scene drawn immediately and through a display
# list (software rasteriser, no display), and the virtual machine's cost per instruction.
kavelo_bench(player_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/player_frame_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/player_vm_bench.cpp
  LIBS kavelo_render)

# Display lists that call each other in a long chain: the cost of keeping calls acyclic.
kavelo_bench(player_lists_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/player_lists_bench.cpp LIBS kavelo_render)
