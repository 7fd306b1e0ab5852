# The X11 back end: Xlib with Composite, DAMAGE, SHAPE, XFixes, RENDER and MIT-SHM. Included from
# src/CMakeLists.txt when HALVIK_BACKEND is x11.
find_package(X11 QUIET)
set(missing "")
if(NOT X11_FOUND)
  list(APPEND missing Xlib)
endif()
foreach(part Xext Xshape XShm Xcomposite Xdamage Xfixes Xrender)
  if(NOT X11_${part}_FOUND)
    list(APPEND missing ${part})
  endif()
endforeach()
if(missing)
  include(${PROJECT_SOURCE_DIR}/cmake/HalvikDeps.cmake)
  halvik_deps_hint(hint x11)
  list(JOIN missing ", " missing)
  message(FATAL_ERROR "Halvik's X11 back end, the program's on Linux, needs the development files of Xlib "
    "and its extensions, and these are missing: ${missing}; ${hint}. A build without a display back end (for "
    "the tests; its halvik only says it cannot run) is configured with -DHALVIK_BACKEND=headless.")
endif()

add_library(halvik_x11 STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ColorKeyShape.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Composition.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DrawnWindows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FullComposition.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KeptComposition.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RootBackground.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ScreenCopy.cpp
  ${CMAKE_CURRENT_LIST_DIR}/X11Backend.cpp
  ${CMAKE_CURRENT_LIST_DIR}/X11DeviceContexts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/X11EventLoop.cpp
  ${CMAKE_CURRENT_LIST_DIR}/X11Window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/X11WindowState.cpp
  ${CMAKE_CURRENT_LIST_DIR}/XErrors.cpp
  ${CMAKE_CURRENT_LIST_DIR}/XImageBuffer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/XProperty.cpp
)
# The window's icon: pixels rendered from the drawing at build time (cmake/HalvikIcon.cmake).
include(${PROJECT_SOURCE_DIR}/cmake/HalvikIcon.cmake)
halvik_icon_source(${CMAKE_CURRENT_BINARY_DIR}/WindowIconData.cpp 16 24 32 48 64 128)
target_sources(halvik_x11 PRIVATE ${CMAKE_CURRENT_LIST_DIR}/WindowIcon.cpp ${CMAKE_CURRENT_BINARY_DIR}/WindowIconData.cpp)
target_link_libraries(halvik_x11 PUBLIC halvik_shared X11::X11 X11::Xext X11::Xcomposite X11::Xdamage X11::Xfixes X11::Xrender)

target_sources(halvik PRIVATE ${CMAKE_CURRENT_LIST_DIR}/BuildBackend.cpp)
target_link_libraries(halvik PRIVATE halvik_app halvik_x11)
