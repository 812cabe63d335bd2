# The Blender add-on (blender/) in Blender's background mode, on scenes
# written by this build's morvane. The optimised build only: Blender adds
# nothing for the sanitizers to see.
if(NOT MORVANE_SANITIZE)
  add_test(NAME blender_instances
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/blender/blender_instances_test.sh
      $<TARGET_FILE:morvane_cli> ${PROJECT_SOURCE_DIR} ${MORVANE_CORPUS_DIR}
      ${CMAKE_CURRENT_BINARY_DIR}/blender-scenes)
  set_tests_properties(blender_instances PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
endif()
