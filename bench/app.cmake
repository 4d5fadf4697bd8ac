# The viewer's paint: one pass, flush and buffer swap in the real view (needs an X server:
# run under xvfb-run).
if(TARGET kavelo_app)
  find_package(Qt6 REQUIRED COMPONENTS Widgets Gui OpenGL Svg)
  kavelo_bench(app_paint_bench SOURCES app_paint_bench.cpp LIBS kavelo_app)
  target_compile_definitions(app_paint_bench PRIVATE KAVELO_BINARY_DIR="${PROJECT_BINARY_DIR}")
  add_dependencies(app_paint_bench examples)
endif()
