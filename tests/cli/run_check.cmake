# Runs the morvane tool once and checks how it ended, as a user would see it.
#   -DPROGRAM=<file>         the tool
#   -DARGUMENTS=<a|b|c>      its arguments, separated by |
#   -DWORK_DIR=<dir>         emptied, then the working directory
#   -DEXPECT_STATUS=<0|fail> exit status 0, or anything else
#   -DSTDERR_LINES=<n>       exact number of lines on standard error
#   -DSTDERR_REGEX=<regex>   standard error must match
#   -DSTDOUT_REGEX=<regex>   standard output must match
#   -DOUTPUT=<file>          must exist after a success, must not after a failure
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
string(REPLACE "|" ";" arguments "${ARGUMENTS}")
execute_process(COMMAND ${PROGRAM} ${arguments}
  WORKING_DIRECTORY ${WORK_DIR}
  RESULT_VARIABLE status
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err)

function(fail what)
  message(FATAL_ERROR "${what}\nstatus: ${status}\nstdout:\n${out}\nstderr:\n${err}")
endfunction()

if(EXPECT_STATUS STREQUAL "0" AND NOT status EQUAL 0)
  fail("expected success")
elseif(EXPECT_STATUS STREQUAL "fail" AND (status EQUAL 0 OR NOT status MATCHES "^[0-9]+$"))
  fail("expected a non-zero exit status")
endif()
if(DEFINED STDERR_LINES)
  string(REGEX MATCHALL "\n" newlines "${err}")
  list(LENGTH newlines lines)
  if(NOT lines EQUAL STDERR_LINES)
    fail("expected ${STDERR_LINES} line(s) on standard error, got ${lines}")
  endif()
endif()
if(DEFINED STDERR_REGEX AND NOT err MATCHES "${STDERR_REGEX}")
  fail("standard error does not match: ${STDERR_REGEX}")
endif()
if(DEFINED STDOUT_REGEX AND NOT out MATCHES "${STDOUT_REGEX}")
  fail("standard output does not match: ${STDOUT_REGEX}")
endif()
if(DEFINED OUTPUT)
  if(status EQUAL 0 AND NOT EXISTS ${OUTPUT})
    fail("expected ${OUTPUT} to be written")
  elseif(NOT status EQUAL 0 AND EXISTS ${OUTPUT})
    fail("a failed run left ${OUTPUT}")
  endif()
  file(GLOB partial ${WORK_DIR}/*.partial-*)
  if(partial)
    fail("a partial file was left: ${partial}")
  endif()
endif()
