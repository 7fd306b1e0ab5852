# The X11 back end: Xlib with Composite, DAMAGE, SHAPE, XFixes, RENDER and MIT-SHM. Included from
# src/CMakeLists.txt when HALVIK_BACKEND is x11.
find_package(X11 REQUIRED)
foreach(part Xext Xshape XShm Xcomposite Xdamage Xfixes Xrender)
  if(NOT X11_${part}_FOUND)
    message(FATAL_ERROR "The X11 back end needs ${part} (Debian: libx11-dev libxext-dev libxcomposite-dev libxdamage-dev libxfixes-dev libxrender-dev)")
  endif()
endforeach()

add_library(halvik_x11 STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ColorKeyShape.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Composition.cpp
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
