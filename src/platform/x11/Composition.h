// What the two ways of composing the screen share: the canvas they paint, the test for this
// program's own windows, and how one top-level window is painted onto the canvas.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrender.h>

#include <functional>
#include <string>
#include <vector>

namespace halvik::x11 {

class TRootBackground;

// The screen as the copy builds it: a pixmap of the screen's size and depth in the server.
struct TCanvas {
  Display* Dpy = nullptr;
  Window Root = 0;
  int Width = 0, Height = 0;
  Picture Target = 0;
};

// Which top-level windows are this program's and stay out of the copy.
struct TOwnWindows {
  std::function<bool(Window)> IsOwn;  // the windows this process made
  std::string ProgramClass;           // WM_CLASS class of every instance of the program
};

// A way of bringing the canvas up to date with the screen.
class TComposition {
 public:
  virtual ~TComposition() = default;
  // Paints what changed since the last call into the canvas and appends the screen areas to
  // read back (inside the screen, possibly larger than what was painted).
  virtual void Update(std::vector<XRectangle>& Changed) {
    const size_t from = Changed.size();
    Collect(Changed);
    Compose(std::vector<XRectangle>(Changed.begin() + ptrdiff_t(from), Changed.end()));
  }
  // Appends the screen areas that changed since the last call, as Update does, and may leave
  // them to be painted by Compose when they are read.
  virtual void Collect(std::vector<XRectangle>& Changed) = 0;
  // Paints these areas (inside the screen) afresh into the canvas; nothing for a composition
  // whose Collect has painted them.
  virtual void Compose(const std::vector<XRectangle>& Areas) { (void)Areas; }
  // A drawable that holds Box (inside the screen) as the canvas would after Compose, at (X, Y)
  // of it, in the canvas's format: Box can be read from there without being composed. None
  // when Box must be composed.
  virtual Drawable Straight(const XRectangle& Box, int& X, int& Y) const {
    (void)Box, (void)X, (void)Y;
    return None;
  }
};

// True when W, or a child or grandchild of it (a window manager's frame holds its client a
// level or two down), has the program's WM_CLASS class. Round trips: use it when a window
// is mapped, not per tick.
bool IsProgramWindow(Display* Dpy, Window W, const std::string& ProgramClass);
// The same for this process's windows: true when Own.IsOwn holds for W, a child or a grandchild.
// Round trips unless W itself is one.
bool HoldsOwnWindow(Display* Dpy, Window W, const TOwnWindows& Own);

// Whether a compositing manager owns _NET_WM_CM_S<screen> (a round trip).
bool CompositorRunning(Display* Dpy);
Atom CompositorSelection(Display* Dpy);

// How the screen shows a window of this format: blended over what lies beneath only while a
// compositing manager draws the screen; without one the server copies its colour channels.
int PaintOperator(const XRenderPictFormat* Format, bool Compositor);

// Paints a top-level window's picture (its named pixmap, border included) with its outer
// corner at (X, Y), outer size W x H, inside Clip (screen coordinates).
void PaintWindow(const TCanvas& Canvas, Picture Window, int Operator, int X, int Y, int W, int H,
                 XserverRegion Clip);

// The region of a window's bounding shape, in screen coordinates, for a window whose border's
// outer corner is at (X, Y), of inner size Width x Height: a shape may reach past the window,
// and nothing of it shows there.
XserverRegion ScreenShape(Display* Dpy, Window W, int X, int Y, int Width, int Height, int Border);

}  // namespace halvik::x11
