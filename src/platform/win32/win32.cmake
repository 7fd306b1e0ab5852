# The Win32 back end and the Windows program: included from src/CMakeLists.txt when
# HALVIK_BACKEND is win32 (the default for a Windows target, native or cross-built).
enable_language(RC)

set(HALVIK_WIN32_DIR ${CMAKE_CURRENT_LIST_DIR})

add_library(halvik_win32 STATIC
  ${HALVIK_WIN32_DIR}/DibPixelStore.cpp
  ${HALVIK_WIN32_DIR}/DisplayAffinity.cpp
  ${HALVIK_WIN32_DIR}/ScreenLayout.cpp
  ${HALVIK_WIN32_DIR}/Win32Api.cpp
  ${HALVIK_WIN32_DIR}/Win32Backend.cpp
  ${HALVIK_WIN32_DIR}/Win32Messages.cpp
  ${HALVIK_WIN32_DIR}/Win32ScreenCopy.cpp
)
target_link_libraries(halvik_win32 PUBLIC halvik_shared user32 gdi32 kernel32 advapi32 wtsapi32)
# The Unicode entry points throughout; <windows.h> stays lean and without min/max.
target_compile_definitions(halvik_win32 PUBLIC UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN)

# The version the resource states.
set(HALVIK_VERSION ${PROJECT_VERSION}.0 CACHE STRING "Version recorded in halvik.exe")
string(REPLACE "." "," HALVIK_VERSION_COMMAS ${HALVIK_VERSION})
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/halvik_version.h CONTENT
  "#define HALVIK_VERSION_COMMAS ${HALVIK_VERSION_COMMAS}\n#define HALVIK_VERSION_TEXT \"${HALVIK_VERSION}\"\n")

# The icon for Explorer and the taskbar, rendered from the drawing at build time.
include(${PROJECT_SOURCE_DIR}/cmake/HalvikIcon.cmake)
halvik_icon_ico(${CMAKE_CURRENT_BINARY_DIR}/halvik.ico 16 20 24 32 40 48 64 256)

target_sources(halvik PRIVATE ${HALVIK_WIN32_DIR}/BuildBackend.cpp ${HALVIK_WIN32_DIR}/halvik.rc
                              ${CMAKE_CURRENT_BINARY_DIR}/halvik.ico)
set_source_files_properties(${HALVIK_WIN32_DIR}/halvik.rc PROPERTIES
  OBJECT_DEPENDS "${HALVIK_WIN32_DIR}/halvik.manifest;${HALVIK_WIN32_DIR}/Resources.h;${CMAKE_CURRENT_BINARY_DIR}/halvik_version.h;${CMAKE_CURRENT_BINARY_DIR}/halvik.ico")
# The resource script finds its manifest, the generated version and the icon beside it.
target_include_directories(halvik PRIVATE ${CMAKE_CURRENT_BINARY_DIR} ${HALVIK_WIN32_DIR})
target_link_libraries(halvik PRIVATE halvik_app halvik_win32)
# A GUI program (no console), with the C++ runtime and winpthread inside it: the exe needs
# nothing on Windows but the system's own DLLs.
target_link_options(halvik PRIVATE -static -mwindows)
