# Installs the built library into a scratch prefix and builds a consumer
# against it twice: through find_package and through pkg-config; then builds
# it once more with the library's sources taken in by add_subdirectory.
file(REMOVE_RECURSE ${WORK_DIR})
set(PREFIX ${WORK_DIR}/prefix)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed: ${ARGN}\n${out}\n${err}")
  endif()
  set(LAST_OUTPUT "${out}" PARENT_SCOPE)
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX})

# find_package(morvane)
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/install/consumer -B ${WORK_DIR}/consumer
    -DCMAKE_PREFIX_PATH=${PREFIX})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/consumer)
run(${WORK_DIR}/consumer/consumer)
if(NOT LAST_OUTPUT MATCHES "consumer ok")
  message(FATAL_ERROR "find_package consumer printed: ${LAST_OUTPUT}")
endif()

# pkg-config --cflags --libs morvane
file(GLOB_RECURSE PC_FILE ${PREFIX}/*/morvane.pc)
get_filename_component(PC_DIR ${PC_FILE} DIRECTORY)
set(ENV{PKG_CONFIG_PATH} ${PC_DIR})
run(pkg-config --cflags --libs morvane)
string(STRIP "${LAST_OUTPUT}" PC_FLAGS)
separate_arguments(PC_FLAGS UNIX_COMMAND "${PC_FLAGS}")
run(c++ -std=c++17 ${SOURCE_DIR}/tests/install/consumer/main.cpp ${PC_FLAGS} -o ${WORK_DIR}/pc_consumer)
get_filename_component(LIB_DIR ${PC_DIR} DIRECTORY)
set(ENV{LD_LIBRARY_PATH} ${LIB_DIR})
run(${WORK_DIR}/pc_consumer)
if(NOT LAST_OUTPUT MATCHES "consumer ok")
  message(FATAL_ERROR "pkg-config consumer printed: ${LAST_OUTPUT}")
endif()

# add_subdirectory(morvane)
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/install/subproject -B ${WORK_DIR}/subproject
    -DMORVANE_SOURCE_DIR=${SOURCE_DIR} -DMORVANE_BUILD_FRONTEND=OFF)
run(${CMAKE_COMMAND} --build ${WORK_DIR}/subproject --target consumer)
run(${WORK_DIR}/subproject/consumer)
if(NOT LAST_OUTPUT MATCHES "consumer ok")
  message(FATAL_ERROR "add_subdirectory consumer printed: ${LAST_OUTPUT}")
endif()

# The bundled PDK stacks go with the tool, which finds them there (it
# finds the library through LD_LIBRARY_PATH, set above).
if(EXISTS ${PREFIX}/bin/morvane)
  foreach(stack freepdk45 gf180mcu ihp-sg13g2 sky130)
    if(NOT EXISTS ${PREFIX}/share/morvane/pdk/${stack}.txt)
      message(FATAL_ERROR "the bundled stack ${stack} is not installed")
    endif()
  endforeach()
  run(${PREFIX}/bin/morvane --list-pdks)
  if(NOT LAST_OUTPUT MATCHES "^freepdk45 .*sky130 ")
    message(FATAL_ERROR "the installed tool lists: ${LAST_OUTPUT}")
  endif()
endif()
