# The program's icon, drawn once as data/icons/halvik.svg and rendered at build time into what
# each platform wants: PNGs for the hicolor theme, pixels compiled into the X11 program (which
# reads no files) and an .ico for the Windows resource.
#   halvik_icon_png(OUT SIZE)               a custom command rendering SIZE x SIZE pixels into OUT
#   halvik_icon_source(OUT SIZES...)        a custom command writing a C++ source with the pixels
#   halvik_icon_ico(OUT SIZES...)           a custom command writing a Windows .ico
# Each call adds its commands to the calling directory, whose targets must list OUT. Every
# directory that uses these includes this file itself.

set(HALVIK_ICON_SVG ${CMAKE_CURRENT_LIST_DIR}/../data/icons/halvik.svg)
get_filename_component(HALVIK_ICON_SVG ${HALVIK_ICON_SVG} ABSOLUTE)
set(HALVIK_ICON_EMBED ${CMAKE_CURRENT_LIST_DIR}/EmbedIcon.cmake)

function(halvik_icon_find_tool var program)
  # Programs run on this machine, also in a cross build.
  find_program(${var} NAMES ${program} NO_CMAKE_FIND_ROOT_PATH)
  if(NOT ${var})
    include(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/HalvikDeps.cmake)
    halvik_deps_hint(hint icons)
    string(REPLACE ";" " or " program "${program}")
    message(FATAL_ERROR "Rendering the icon needs ${program}; ${hint}")
  endif()
endfunction()

function(halvik_icon_png out size)
  # One command per file and directory, however many users it has there.
  get_property(done DIRECTORY PROPERTY HALVIK_ICON_PNGS)
  if(out IN_LIST done)
    return()
  endif()
  set_property(DIRECTORY APPEND PROPERTY HALVIK_ICON_PNGS ${out})
  halvik_icon_find_tool(HALVIK_RSVG_CONVERT rsvg-convert)
  get_filename_component(dir ${out} DIRECTORY)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${HALVIK_RSVG_CONVERT} --width ${size} --height ${size} --output ${out} ${HALVIK_ICON_SVG}
    DEPENDS ${HALVIK_ICON_SVG}
    COMMENT "Rendering the icon at ${size} x ${size}"
    VERBATIM)
endfunction()

function(halvik_icon_source out)
  # ImageMagick's own name on Debian comes first: a "convert" earlier on the PATH may be another.
  halvik_icon_find_tool(HALVIK_IMAGEMAGICK_CONVERT "convert-im6.q16;convert")
  set(pngs "")
  foreach(size IN LISTS ARGN)
    set(png ${CMAKE_CURRENT_BINARY_DIR}/icon/halvik-${size}.png)
    halvik_icon_png(${png} ${size})
    list(APPEND pngs ${png})
  endforeach()
  string(REPLACE ";" "," sizes "${ARGN}")
  string(REPLACE ";" "," png_list "${pngs}")
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DCONVERT=${HALVIK_IMAGEMAGICK_CONVERT} -DSIZES=${sizes} -DPNGS=${png_list}
            -DOUT=${out} -P ${HALVIK_ICON_EMBED}
    DEPENDS ${pngs} ${HALVIK_ICON_EMBED}
    COMMENT "Compiling the icon's pixels into ${out}"
    VERBATIM)
endfunction()

function(halvik_icon_ico out)
  halvik_icon_find_tool(HALVIK_ICOTOOL icotool)
  set(args "")
  set(pngs "")
  foreach(size IN LISTS ARGN)
    set(png ${CMAKE_CURRENT_BINARY_DIR}/icon/halvik-${size}.png)
    halvik_icon_png(${png} ${size})
    list(APPEND pngs ${png})
    # Windows Vista and later read the largest size as PNG; the small ones stay bitmaps, which
    # every reader of .ico files knows.
    if(size GREATER_EQUAL 256)
      list(APPEND args --raw=${png})
    else()
      list(APPEND args ${png})
    endif()
  endforeach()
  add_custom_command(OUTPUT ${out}
    COMMAND ${HALVIK_ICOTOOL} --create --output=${out} ${args}
    DEPENDS ${pngs}
    COMMENT "Assembling ${out}"
    VERBATIM)
endfunction()
