# A configure on Linux builds the X11 program; without the X11 development files it stops and
# says what is missing and which packages, and which group of scripts/deps.sh, install them,
# unless the headless build is asked for. CMAKE_DISABLE_FIND_PACKAGE_X11 hides the files.
# Usage: cmake -DSOURCE=dir -DWORK=dir -DCXX=compiler -P BackendChoiceTest.cmake
execute_process(COMMAND bash ${SOURCE}/scripts/deps.sh --list x11 OUTPUT_VARIABLE x11_packages
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)

# Each case: name | options | whether the configure succeeds | the back end it then has cached.
set(cases
  "by default|-DCMAKE_DISABLE_FIND_PACKAGE_X11=ON|fails|x11"
  "X11 asked for|-DCMAKE_DISABLE_FIND_PACKAGE_X11=ON -DHALVIK_BACKEND=x11|fails|x11"
  "headless asked for|-DCMAKE_DISABLE_FIND_PACKAGE_X11=ON -DHALVIK_BACKEND=headless|succeeds|headless")
set(failures "")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 name)
  list(GET case 1 options)
  list(GET case 2 outcome)
  list(GET case 3 backend)
  separate_arguments(options UNIX_COMMAND "${options}")
  set(dir ${WORK}/${name})
  file(REMOVE_RECURSE ${dir})
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${dir} -DCMAKE_CXX_COMPILER=${CXX} -DHALVIK_TESTS=OFF ${options}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  # CMake wraps a message's lines; the words are what count.
  string(REGEX REPLACE "[ \n]+" " " text "${out}")
  set(why "")
  if(outcome STREQUAL "fails")
    if(rc EQUAL 0)
      set(why "the configure succeeded")
    else()
      foreach(want "missing: Xlib, " "`scripts/deps.sh x11` installs ${x11_packages}." "-DHALVIK_BACKEND=headless")
        string(FIND "${text}" "${want}" at)
        if(at EQUAL -1)
          string(APPEND why "its message lacks \"${want}\"; ")
        endif()
      endforeach()
    endif()
  elseif(NOT rc EQUAL 0)
    set(why "the configure failed")
  endif()
  file(STRINGS ${dir}/CMakeCache.txt cached REGEX "^HALVIK_BACKEND:")
  if(NOT cached STREQUAL "HALVIK_BACKEND:STRING=${backend}")
    string(APPEND why "; the cache holds '${cached}', not the back end ${backend}")
  endif()
  if(why)
    list(APPEND failures "without X11, ${name}: ${why}\n${out}")
  else()
    message(STATUS "without X11, ${name}: ${outcome}, back end ${backend}")
    file(REMOVE_RECURSE ${dir})
  endif()
endforeach()
if(failures)
  string(REPLACE ";" "\n" failures "${failures}")
  message(FATAL_ERROR "${failures}")
endif()
