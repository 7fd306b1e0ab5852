// Sets the generated scene as the X root background and ends; the background stays.
// Usage: halvik_scene [--no-property | --probe | --windows N]
//   --no-property  set only the root's background, without _XROOTPMAP_ID
//   --probe        only tell (by the exit code) whether the display can be opened
//   --windows N    instead, map N small still windows, as a busy desktop has, and keep them
//                  until ended (for measuring what many windows cost)
#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/Scene.h"

namespace {

int KeepWindows(Display* Dpy, int Count) {
  const int screen = DefaultScreen(Dpy);
  const int w = DisplayWidth(Dpy, screen), h = DisplayHeight(Dpy, screen);
  for (int i = 0; i < Count; ++i) {
    // Spread over the screen in a grid, each a different grey, as ordinary managed windows.
    const int x = (i * 97) % (w - 120), y = ((i * 53) % (h - 120));
    Window win = XCreateSimpleWindow(Dpy, RootWindow(Dpy, screen), x, y, 100, 80, 1, 0, 0x303030 + 0x010101UL * (i % 64));
    XStoreName(Dpy, win, "still window");
    XMapWindow(Dpy, win);
  }
  XSync(Dpy, False);
  for (;;) pause();
}

}  // namespace

int main(int argc, char** argv) {
  bool probe = false, property = true;
  int windows = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--probe") == 0) probe = true;
    else if (std::strcmp(argv[i], "--no-property") == 0) property = false;
    else if (std::strcmp(argv[i], "--windows") == 0 && i + 1 < argc) windows = std::atoi(argv[++i]);
    else {
      std::fprintf(stderr, "usage: %s [--no-property | --probe | --windows N]\n", argv[0]);
      return 2;
    }
  }
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    if (!probe) std::fprintf(stderr, "halvik_scene: cannot open the X display\n");
    return 1;
  }
  if (windows > 0) return KeepWindows(dpy, windows);
  int rc = 0;
  if (!probe && !halvik::x11::SetRootScene(dpy, property, true)) {
    std::fprintf(stderr, "halvik_scene: the screen's visual is not TrueColor\n");
    rc = 1;
  }
  XCloseDisplay(dpy);
  return rc;
}
