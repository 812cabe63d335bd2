# The front-end's includes run one way, as frontend/CMakeLists.txt links
# its rooms; and the check finds an include against the links, a source in
# no room, and a room linking one declared after it.
set(ROOM_CHECK ${PROJECT_SOURCE_DIR}/frontend/check_room_includes.cmake)
set(ROOM_FIXTURES ${CMAKE_CURRENT_SOURCE_DIR}/rooms)
add_test(NAME frontend_rooms_include_one_way
  COMMAND ${CMAKE_COMMAND} -DFRONTEND=${PROJECT_SOURCE_DIR}/frontend -P ${ROOM_CHECK})
add_test(NAME frontend_rooms_check_finds_an_include_against_the_links
  COMMAND ${CMAKE_COMMAND} -DFRONTEND=${ROOM_FIXTURES}/upward -P ${ROOM_CHECK})
set_tests_properties(frontend_rooms_check_finds_an_include_against_the_links PROPERTIES
  PASS_REGULAR_EXPRESSION "^base/low.h: #include \"scene/high.h\": room base does not link room scene\nstray/loose.h: not in a room declared in CMakeLists.txt\n.*one way \\(2 found\\)")
add_test(NAME frontend_rooms_check_finds_a_link_to_a_later_room
  COMMAND ${CMAKE_COMMAND} -DFRONTEND=${ROOM_FIXTURES}/backward -P ${ROOM_CHECK})
set_tests_properties(frontend_rooms_check_finds_a_link_to_a_later_room PROPERTIES
  PASS_REGULAR_EXPRESSION "^CMakeLists.txt: room base links room scene, which is not declared before it\n.*one way \\(1 found\\)")
