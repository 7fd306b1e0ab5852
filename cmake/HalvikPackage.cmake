# The Debian package, made by `cpack -G DEB` from what data/CMakeLists.txt installs:
# halvik_<version>_<architecture>.deb, with the dependencies dpkg-shlibdeps finds in the
# program. scripts/package.sh builds it with Debian's hardening flags (dpkg-buildflags).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME halvik)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Halvik developers")
set(CPACK_PACKAGE_CONTACT ${HALVIK_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "window of frosted glass over the desktop")
# The extended description: paragraphs of lines under 80 characters.
set(CPACK_PACKAGE_DESCRIPTION [[
Halvik keeps one window above ordinary windows and shows in it, live, a
blurred picture of whatever lies behind it. Every 30 milliseconds it copies
the screen, enlarges the area behind the window, blurs it and shrinks it back.
Grey in the window is transparent.

It starts minimized to its taskbar entry, takes no options and keeps no
settings. It runs on X11, where the Composite extension lets it leave its own
window out of the picture.]])
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/package)
include(CPack)
