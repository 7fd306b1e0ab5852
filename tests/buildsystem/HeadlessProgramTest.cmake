# The halvik of a headless build, started as a person would start it, says in one line on stderr
# that it has no display back end and ends with exit code 2, printing nothing else.
# Usage: cmake -DPROGRAM=path/to/halvik -P HeadlessProgramTest.cmake
execute_process(COMMAND ${PROGRAM} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 20)
set(why "")
if(NOT rc STREQUAL "2")
  string(APPEND why "exit code '${rc}', not 2; ")
endif()
if(NOT out STREQUAL "")
  string(APPEND why "it printed on stdout; ")
endif()
if(NOT err MATCHES "^halvik: [^\n]*no display back end[^\n]*HALVIK_BACKEND=headless[^\n]*-DHALVIK_BACKEND=x11[^\n]*\n$")
  string(APPEND why "stderr is not the one line saying what it is; ")
endif()
if(why)
  message(FATAL_ERROR "${PROGRAM}: ${why}\nstdout: ${out}\nstderr: ${err}")
endif()
message(STATUS "${err}")
