// The program's icon for X11 window managers and taskbars, as the property _NET_WM_ICON. Its
// pixels are compiled into the program, since it reads no files: the build renders them from
// data/icons/halvik.svg into a generated source (cmake/EmbedIcon.cmake).
#pragma once

#include <X11/Xlib.h>

#include <cstddef>
#include <cstdint>

namespace halvik::x11 {

// The generated pixels, in the property's layout: for each size its width, its height, then
// width x height pixels 0xAARRGGBB (straight alpha) row by row from the top.
extern const uint32_t kWindowIconData[];
extern const size_t kWindowIconDataSize;

// Sets _NET_WM_ICON on a top-level window; window managers read it when they take the window on.
void SetWindowIcon(Display* Dpy, Window W);

}  // namespace halvik::x11
