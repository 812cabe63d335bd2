# The viewer page: the viewer's sources bundled with three.js by esbuild
# (from viewer/node_modules, installed by `npm ci` in scripts/install-deps)
# and compiled into the tool, so morvane itself needs no Node at run time.
set(MORVANE_VIEWER_DIR ${PROJECT_SOURCE_DIR}/viewer)
find_program(MORVANE_NODE node)
if(NOT MORVANE_NODE OR NOT EXISTS ${MORVANE_VIEWER_DIR}/node_modules/esbuild OR NOT EXISTS ${MORVANE_VIEWER_DIR}/node_modules/three)
  message(FATAL_ERROR "morvane's viewer page is built with Node.js, esbuild and three.js from "
    "viewer/node_modules, which are missing: run scripts/install-deps (it installs nodejs and npm "
    "and runs `npm ci` in viewer/), or configure with -DMORVANE_BUILD_FRONTEND=OFF")
endif()

file(GLOB MORVANE_VIEWER_SOURCES CONFIGURE_DEPENDS ${MORVANE_VIEWER_DIR}/src/*.js)
set(MORVANE_VIEWER_OUT ${CMAKE_CURRENT_BINARY_DIR}/viewer)
add_custom_command(
  OUTPUT ${MORVANE_VIEWER_OUT}/viewer_page.cpp ${MORVANE_VIEWER_OUT}/viewer.js
  COMMAND ${CMAKE_COMMAND} -E make_directory ${MORVANE_VIEWER_OUT}
  COMMAND ${MORVANE_NODE} build.js ${MORVANE_VIEWER_OUT}
  DEPENDS ${MORVANE_VIEWER_SOURCES} ${MORVANE_VIEWER_DIR}/page.html ${MORVANE_VIEWER_DIR}/build.js
    ${MORVANE_VIEWER_DIR}/package-lock.json
  WORKING_DIRECTORY ${MORVANE_VIEWER_DIR}
  COMMENT "Bundling the viewer page"
  VERBATIM)
# A library of its own, so that every build of the scene writer's sources
# (the tool's, the fuzz harness's) links the same page.
add_library(morvane_viewer_page STATIC ${MORVANE_VIEWER_OUT}/viewer_page.cpp)
target_include_directories(morvane_viewer_page PRIVATE ${PROJECT_SOURCE_DIR}/frontend)
target_link_libraries(morvane_page PRIVATE morvane_viewer_page)
