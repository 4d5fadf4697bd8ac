# Installs the host kit into a fresh prefix, exports an example scene in the compact form, builds
# the two example programs of examples/host against the kit, runs the headless one and compares
# its picture with kavelo-cli render's, pixel for pixel (both decoded to raw bytes through a
# lossless btpc round trip, as the command line offers no other PNG reader).
# -DBUILD_DIR -DCLI -DEXAMPLES -DLISTING -DWORK_DIR -DGENERATOR [-DUSER_FLAGS]
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out TIMEOUT 300)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${ARGN}\n${out}")
  endif()
endfunction()
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --component KaveloHost --prefix ${WORK_DIR}/prefix)
run(${CLI} asm ${LISTING} -o ${WORK_DIR}/scene.gra)
run(${CLI} convert ${WORK_DIR}/scene.gra ${WORK_DIR}/scene.cpp --compact)
foreach(example window headless)
  run(${CMAKE_COMMAND} -S ${EXAMPLES}/${example} -B ${WORK_DIR}/${example} -G ${GENERATOR}
      -DCMAKE_PREFIX_PATH=${WORK_DIR}/prefix -DSCENE=${WORK_DIR}/scene.cpp
      "-DCMAKE_CXX_FLAGS=${USER_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${USER_FLAGS}")
  run(${CMAKE_COMMAND} --build ${WORK_DIR}/${example})
endforeach()
if(NOT EXISTS ${WORK_DIR}/window/scene_window)
  message(FATAL_ERROR "the window example was not built")
endif()
set(view --size 160x120 --passes 2 --time 700)
run(${WORK_DIR}/headless/scene_png ${view} -o ${WORK_DIR}/example.png)
run(${CLI} render ${WORK_DIR}/scene.gra ${view} -o ${WORK_DIR}/player.png)
foreach(picture example player)
  run(${CLI} btpc encode ${WORK_DIR}/${picture}.png -o ${WORK_DIR}/${picture}.btpc)
  run(${CLI} btpc decode ${WORK_DIR}/${picture}.btpc -o ${WORK_DIR}/${picture}.raw)
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK_DIR}/example.raw ${WORK_DIR}/player.raw
  RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  message(FATAL_ERROR "the headless example's picture differs from kavelo-cli render's")
endif()
