# Installs the build into a scratch prefix and uses it as its consumers do:
# a program built against the library through find_package and through
# pkg-config, with g++ and with clang++; the library's sources taken in by
# add_subdirectory; and the installed tool run from its prefix. Every
# program built here runs in a clean environment (no LD_LIBRARY_PATH), so
# each must find the library by its own run path.
file(REMOVE_RECURSE ${WORK_DIR})
set(PREFIX ${WORK_DIR}/prefix)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed: ${ARGN}\n${out}\n${err}")
  endif()
  set(LAST_OUTPUT "${out}" PARENT_SCOPE)
endfunction()

function(run_clean)
  run(env -i ${ARGN})
  set(LAST_OUTPUT "${LAST_OUTPUT}" PARENT_SCOPE)
endfunction()

function(expect_consumer_ok how program)
  run_clean(${program})
  if(NOT LAST_OUTPUT STREQUAL "consumer ok\n")
    message(FATAL_ERROR "${how} consumer printed: ${LAST_OUTPUT}")
  endif()
endfunction()

set(COMPILERS g++ clang++)
foreach(compiler ${COMPILERS})
  find_program(path_of_${compiler} ${compiler})
  if(NOT path_of_${compiler})
    message(FATAL_ERROR "${compiler} is missing: run scripts/install-deps")
  endif()
endforeach()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX})
file(GLOB_RECURSE PC_FILE ${PREFIX}/*/morvane.pc)
get_filename_component(PC_DIR ${PC_FILE} DIRECTORY)
get_filename_component(LIB_DIR ${PC_DIR} DIRECTORY)
set(ENV{PKG_CONFIG_PATH} ${PC_DIR})
run(pkg-config --cflags --libs morvane)
string(STRIP "${LAST_OUTPUT}" PC_FLAGS)
separate_arguments(PC_FLAGS UNIX_COMMAND "${PC_FLAGS}")

foreach(compiler ${COMPILERS})
  # find_package(morvane), with the consumer's standard left to the
  # compiler's default: the library's target asks for what its headers need.
  set(consumer_dir ${WORK_DIR}/consumer-${compiler})
  run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/install/consumer -B ${consumer_dir}
      -DCMAKE_PREFIX_PATH=${PREFIX} -DCMAKE_CXX_COMPILER=${path_of_${compiler}})
  run(${CMAKE_COMMAND} --build ${consumer_dir})
  expect_consumer_ok("find_package (${compiler})" ${consumer_dir}/consumer)

  # pkg-config --cflags --libs morvane
  set(pc_consumer ${WORK_DIR}/pc-consumer-${compiler})
  run(${path_of_${compiler}} -std=c++17 ${SOURCE_DIR}/tests/install/consumer/main.cpp ${PC_FLAGS}
      -Wl,-rpath,${LIB_DIR} -o ${pc_consumer})
  expect_consumer_ok("pkg-config (${compiler})" ${pc_consumer})
endforeach()

# add_subdirectory(morvane), with no options given: the library alone.
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/install/subproject -B ${WORK_DIR}/subproject
    -DMORVANE_SOURCE_DIR=${SOURCE_DIR})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/subproject)
expect_consumer_ok("add_subdirectory" ${WORK_DIR}/subproject/consumer)

# The installed tool, when built: it loads the library from its own prefix
# and finds the bundled PDK stacks there.
if(EXISTS ${PREFIX}/bin/morvane)
  run_clean(LD_TRACE_LOADED_OBJECTS=1 ${PREFIX}/bin/morvane)
  string(REGEX MATCH "libmorvane\\.so\\.[0-9]+ => ([^ \n]+)" loaded "${LAST_OUTPUT}")
  get_filename_component(loaded_dir "${CMAKE_MATCH_1}" DIRECTORY)
  get_filename_component(loaded_dir "${loaded_dir}" REALPATH)
  get_filename_component(installed_dir "${LIB_DIR}" REALPATH)
  if(NOT loaded_dir STREQUAL installed_dir)
    message(FATAL_ERROR "the installed tool does not load the library from ${LIB_DIR}:\n${LAST_OUTPUT}")
  endif()
  foreach(stack freepdk45 gf180mcu ihp-sg13g2 sky130)
    if(NOT EXISTS ${PREFIX}/share/morvane/pdk/${stack}.txt)
      message(FATAL_ERROR "the bundled stack ${stack} is not installed")
    endif()
  endforeach()
  run_clean(${PREFIX}/bin/morvane --list-pdks)
  if(NOT LAST_OUTPUT MATCHES "^freepdk45 .*sky130 ")
    message(FATAL_ERROR "the installed tool lists: ${LAST_OUTPUT}")
  endif()
  set(scene ${WORK_DIR}/example.glb)
  run_clean(${PREFIX}/bin/morvane -c ${SOURCE_DIR}/examples/scene.txt
            ${SOURCE_DIR}/examples/example.gds -o ${scene})
  file(READ ${scene} magic LIMIT 4 HEX)
  if(NOT magic STREQUAL "676c5446")  # "glTF"
    message(FATAL_ERROR "the installed tool wrote no binary glTF scene to ${scene}")
  endif()
endif()
