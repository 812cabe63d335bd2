# The viewer page in headless Chromium (playwright-core from viewer/, the
# system's chromium), on pages written by this build's morvane from the
# example and from corpus layouts. The optimised build only: the page's
# bytes are checked in both builds by frontend_scene_test, and the browser
# adds nothing for the sanitizers to see. A file's tests fall into parts,
# each an entry of its own (its own browser and folder), run in parallel.
if(NOT MORVANE_SANITIZE)
  foreach(part example layouts compressed corpus)
    add_test(NAME viewer_${part}_browser
      COMMAND ${MORVANE_NODE} ${CMAKE_CURRENT_SOURCE_DIR}/viewer/viewer_test.js
        $<TARGET_FILE:morvane_cli> ${PROJECT_SOURCE_DIR} ${MORVANE_CORPUS_DIR}
        ${CMAKE_CURRENT_BINARY_DIR}/viewer-pages/${part})
    set_tests_properties(viewer_${part}_browser PROPERTIES TIMEOUT 300
      ENVIRONMENT MORVANE_TEST_PART=${part})
  endforeach()
  # What each frame draws of copies of known sizes, and the tools on them.
  foreach(part sizes search tools)
    add_test(NAME viewer_detail_${part}_browser
      COMMAND ${MORVANE_NODE} ${CMAKE_CURRENT_SOURCE_DIR}/viewer/detail_test.js
        $<TARGET_FILE:morvane_cli> ${PROJECT_SOURCE_DIR}
        ${CMAKE_CURRENT_BINARY_DIR}/viewer-detail/${part})
    set_tests_properties(viewer_detail_${part}_browser PROPERTIES TIMEOUT 300
      ENVIRONMENT MORVANE_TEST_PART=${part})
  endforeach()
  # The example without a configuration, as three.js alone draws it.
  add_test(NAME bare_viewer_browser
    COMMAND ${MORVANE_NODE} ${CMAKE_CURRENT_SOURCE_DIR}/viewer/bare_viewer_test.js
      $<TARGET_FILE:morvane_cli> ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR}/bare-viewer)
  set_tests_properties(bare_viewer_browser PROPERTIES TIMEOUT 300)
  # Names and texts that are markup or script, in every place the page
  # shows one.
  add_test(NAME viewer_names_browser
    COMMAND ${MORVANE_NODE} ${CMAKE_CURRENT_SOURCE_DIR}/viewer/names_test.js
      $<TARGET_FILE:morvane_cli> ${CMAKE_CURRENT_BINARY_DIR}/viewer-names)
  set_tests_properties(viewer_names_browser PROPERTIES TIMEOUT 300)
  # The viewer's logic that needs no page, in plain Node.
  foreach(module scene_index budget search)
    add_test(NAME viewer_${module}_node
      COMMAND ${MORVANE_NODE} --disable-warning=MODULE_TYPELESS_PACKAGE_JSON
        ${CMAKE_CURRENT_SOURCE_DIR}/viewer/${module}_test.mjs)
    set_tests_properties(viewer_${module}_node PROPERTIES TIMEOUT 60)
  endforeach()
endif()
