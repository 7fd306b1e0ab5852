# What to install on Debian for a part of the build, for the messages of a configure that stops:
# scripts/deps.sh names the packages, in groups, for the scripts and for these messages alike.
#   halvik_deps_hint(VAR GROUP)   sets VAR to "on Debian `scripts/deps.sh GROUP` installs PACKAGES"

function(halvik_deps_hint var group)
  set(script ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../scripts/deps.sh)
  execute_process(COMMAND bash ${script} --list ${group} RESULT_VARIABLE rc
                  OUTPUT_VARIABLE packages OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "scripts/deps.sh knows no group '${group}'")
  endif()
  set(${var} "on Debian `scripts/deps.sh ${group}` installs ${packages}" PARENT_SCOPE)
endfunction()
