// Reading window properties of 32-bit items.
#pragma once

#include <X11/Xlib.h>

#include <vector>

namespace halvik::x11 {

// The items of property Property of W when it has type Type and format 32 (at most 1024 of
// them); empty otherwise, or when W is gone.
std::vector<long> ReadLongs(Display* Dpy, Window W, Atom Property, Atom Type);

}  // namespace halvik::x11
