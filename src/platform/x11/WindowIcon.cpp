#include "platform/x11/WindowIcon.h"

#include <X11/Xatom.h>

#include <vector>

namespace halvik::x11 {

void SetWindowIcon(Display* Dpy, Window W) {
  // Xlib takes the items of a 32-bit property as longs, whatever the width of long.
  const std::vector<long> items(kWindowIconData, kWindowIconData + kWindowIconDataSize);
  XChangeProperty(Dpy, W, XInternAtom(Dpy, "_NET_WM_ICON", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(items.data()), int(items.size()));
}

}  // namespace halvik::x11
