# Installs the host kit into a fresh prefix, then configures, builds and runs a separate project
# that finds it with find_package(KaveloHost) and compiles an exported scene.
# -DBUILD_DIR -DUSER_PROJECT -DSCENE -DWORK_DIR -DGENERATOR [-DUSER_FLAGS] [-DUSER_FLAGS: compile and link flags]
file(REMOVE_RECURSE ${WORK_DIR})
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${ARGN}\n${out}")
  endif()
endfunction()
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --component KaveloHost --prefix ${WORK_DIR}/prefix)
if(NOT EXISTS "${WORK_DIR}/prefix/include/kavelo-host/gl\\gl.h")
  message(FATAL_ERROR "gl\\gl.h was not installed under its own name")
endif()
run(${CMAKE_COMMAND} -S ${USER_PROJECT} -B ${WORK_DIR}/build -G ${GENERATOR}
    -DCMAKE_PREFIX_PATH=${WORK_DIR}/prefix -DSCENE=${SCENE}
    "-DCMAKE_CXX_FLAGS=${USER_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${USER_FLAGS}")
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build)
run(${WORK_DIR}/build/user_program)
