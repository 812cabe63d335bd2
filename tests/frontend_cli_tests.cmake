# The morvane tool as a user runs it: the command line, its exit status and
# its one-line errors; the example kept in step with its generator; and the
# scenes it writes checked by the Khronos glTF validator.

set(CLI_WORK ${CMAKE_CURRENT_BINARY_DIR}/cli)
set(EXAMPLES ${PROJECT_SOURCE_DIR}/examples)

function(morvane_cli_test name)
  cmake_parse_arguments(T "" "STATUS;STDERR_LINES;STDERR_REGEX;STDOUT_REGEX;OUTPUT" "ARGS" ${ARGN})
  set(defines -DWORK_DIR=${CLI_WORK}/${name} -DEXPECT_STATUS=${T_STATUS})
  foreach(option STDERR_LINES STDERR_REGEX STDOUT_REGEX)
    if(DEFINED T_${option})
      list(APPEND defines "-D${option}=${T_${option}}")
    endif()
  endforeach()
  if(DEFINED T_OUTPUT)
    list(APPEND defines -DOUTPUT=${CLI_WORK}/${name}/${T_OUTPUT})
  endif()
  # The arguments travel as one |-separated string; the script splits them.
  string(REPLACE ";" "|" arguments "${T_ARGS}")
  add_test(NAME frontend_cli_${name}
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:morvane_cli> "-DARGUMENTS=${arguments}"
      ${defines}
      -P ${CMAKE_CURRENT_SOURCE_DIR}/cli/run_check.cmake)
endfunction()

morvane_cli_test(help STATUS 0 ARGS --help
  STDOUT_REGEX "LAYOUT.*--output.*--config.*--process.*--top.*--write-process.*--max-instances.*--verbose")
morvane_cli_test(version STATUS 0 ARGS --version STDOUT_REGEX "^morvane ${PROJECT_VERSION}\n$")
morvane_cli_test(usage_error STATUS fail STDERR_LINES 1 STDERR_REGEX "^morvane: LAYOUT is required")
morvane_cli_test(bad_limit STATUS fail STDERR_LINES 1 STDERR_REGEX "^morvane: .*max-instances"
  ARGS ${EXAMPLES}/example.gds --max-instances 0)
foreach(figure 99999999999999999999 1e30 3.5 -5)
  morvane_cli_test(limit_beyond_reach_${figure} STATUS fail STDERR_LINES 1
    STDERR_REGEX "^morvane: --max-instances: must be a whole number from 1 to 9223372036854775807, not ${figure} \\(see morvane --help\\)\n$"
    ARGS ${EXAMPLES}/example.gds --max-instances ${figure})
endforeach()
foreach(figure 0 -2 2.5)
  morvane_cli_test(jobs_beyond_reach_${figure} STATUS fail STDERR_LINES 1 OUTPUT example.glb
    STDERR_REGEX "^morvane: --jobs: must be a whole number from 1 to 4294967295, not ${figure} \\(see morvane --help\\)\n$"
    ARGS ${EXAMPLES}/example.gds --jobs ${figure})
endforeach()
morvane_cli_test(bad_depth STATUS fail STDERR_LINES 1 STDERR_REGEX "^morvane: .*depth"
  ARGS ${EXAMPLES}/example.gds --depth -1)
morvane_cli_test(missing_layout STATUS fail STDERR_LINES 1 OUTPUT absent.glb
  STDERR_REGEX "^morvane: absent.gds: no such file\n$" ARGS absent.gds)
morvane_cli_test(directory_layout STATUS fail STDERR_LINES 1 OUTPUT scene.glb
  STDERR_REGEX "^morvane: ${EXAMPLES}: is a directory, not a file\n$" ARGS ${EXAMPLES} -o scene.glb)
morvane_cli_test(missing_output_folder STATUS fail STDERR_LINES 1
  STDERR_REGEX "^morvane: missing/scene.glb: cannot write there: folder missing: No such file"
  ARGS -c ${EXAMPLES}/scene.txt ${EXAMPLES}/example.gds -o missing/scene.glb)
# Instanced copies are told, with what to do for a viewer that misses them;
# a scene that instances nothing, and the page, which draws every copy, say
# nothing.
morvane_cli_test(example STATUS 0 STDERR_LINES 1 OUTPUT example.glb
  STDERR_REGEX "^morvane: example.glb: a viewer without EXT_mesh_gpu_instancing \\(Blender's own glTF importer, f3d\\) misses 65 copies of arrays and repeated references, drawing the first of each set only: for such a viewer write the scene with --expand-arrays, or import it into Blender with morvane's add-on morvane_gltf_instances.py\n$"
  ARGS -c ${EXAMPLES}/scene.txt ${EXAMPLES}/example.gds)
morvane_cli_test(example_expanded STATUS 0 STDERR_LINES 0 OUTPUT example.glb
  ARGS -c ${EXAMPLES}/scene.txt ${EXAMPLES}/example.gds --expand-arrays)
morvane_cli_test(example_page STATUS 0 STDERR_LINES 0 OUTPUT example.html
  ARGS -c ${EXAMPLES}/scene.txt ${EXAMPLES}/example.gds -o example.html)
morvane_cli_test(example_made_process STATUS 0 STDERR_LINES 2 OUTPUT scene.gltf
  STDERR_REGEX "no process description given; using one made from the 7 layer/datatype pairs"
  ARGS ${EXAMPLES}/example.gds -o scene.gltf --write-process process.txt --pdk none)
morvane_cli_test(help_stacks STATUS 0 ARGS --help
  STDOUT_REGEX "--list-pdks.*--process.*--pdk.*--stack.*--layer-properties")
morvane_cli_test(list_pdks STATUS 0 STDERR_LINES 0 ARGS --list-pdks
  STDOUT_REGEX "^freepdk45 +FreePDK45[^\n]*\ngf180mcu +[^\n]+\nihp-sg13g2 +[^\n]+\nnangate45 +FreePDK45[^\n]*\nsky130 +SkyWater SKY130\n$")
morvane_cli_test(pdk_and_process STATUS fail STDERR_LINES 1 OUTPUT example.glb
  STDERR_REGEX "^morvane: --process excludes --pdk" ARGS ${EXAMPLES}/example.gds --pdk sky130 -p p.txt)
morvane_cli_test(pdk_named STATUS 0 STDERR_LINES 2 OUTPUT example.glb
  STDERR_REGEX "example.gds: not drawn, as the process description leaves them out: 2/0 \\(2 shapes\\), 3/0 \\(1 shape\\), texts of layer 63 \\(6 texts\\)\n"
  ARGS ${EXAMPLES}/example.gds --pdk ihp-sg13g2)

# The kept example is what its generator writes.
add_test(NAME example_gds_up_to_date
  COMMAND ${CMAKE_COMMAND} -DGENERATOR=$<TARGET_FILE:make_example>
    -DKEPT=${EXAMPLES}/example.gds -DFRESH=${CLI_WORK}/example.gds
    -P ${CMAKE_CURRENT_SOURCE_DIR}/cli/compare_example.cmake)

# Every corpus file (with the process description made for it) and the
# example, binary and JSON, through the Khronos validator: zero errors.
# Skipped when the validator is not installed (scripts/install-deps).
add_test(NAME frontend_scenes_validate
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/validator/validate_scenes.sh $<TARGET_FILE:morvane_cli>
    ${EXAMPLES} ${MORVANE_CORPUS_DIR} ${CLI_WORK}/validation)
set_tests_properties(frontend_scenes_validate PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 1800)
