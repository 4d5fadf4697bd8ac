# Mesh import: number readers, STL and OBJ readers, the mesh-to-program builder.
add_library(kavelo_import STATIC
  ${CMAKE_CURRENT_LIST_DIR}/byte_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/number_readers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stl_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mesh_collector.cpp
  ${CMAKE_CURRENT_LIST_DIR}/obj_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/obj_builder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mesh_program.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stl_import.cpp
  ${CMAKE_CURRENT_LIST_DIR}/obj_import.cpp
  ${CMAKE_CURRENT_LIST_DIR}/import_result.cpp)
target_include_directories(kavelo_import PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(kavelo_import PUBLIC kavelo_core kavelo_streams)
kavelo_warnings(kavelo_import)
