#include "platform/x11/Composition.h"

#include <X11/Xutil.h>

#include <cstring>
#include <string>

namespace halvik::x11 {
namespace {

bool HasClass(Display* Dpy, Window W, const std::string& Class) {
  XClassHint hint{};
  if (!XGetClassHint(Dpy, W, &hint)) return false;
  const bool match = hint.res_class && Class == hint.res_class;
  if (hint.res_name) XFree(hint.res_name);
  if (hint.res_class) XFree(hint.res_class);
  return match;
}

std::vector<Window> Children(Display* Dpy, Window W) {
  Window root, parent, *children = nullptr;
  unsigned count = 0;
  std::vector<Window> out;
  if (XQueryTree(Dpy, W, &root, &parent, &children, &count) && children) out.assign(children, children + count);
  if (children) XFree(children);
  return out;
}

// Whether W, a child or a grandchild of it passes Is.
template <class TTest>
bool WithinTwoLevels(Display* Dpy, Window W, const TTest& Is) {
  if (Is(W)) return true;
  const std::vector<Window> children = Children(Dpy, W);
  for (Window c : children)
    if (Is(c)) return true;
  for (Window c : children)
    for (Window g : Children(Dpy, c))
      if (Is(g)) return true;
  return false;
}

}  // namespace

bool IsProgramWindow(Display* Dpy, Window W, const std::string& ProgramClass) {
  return !ProgramClass.empty() && WithinTwoLevels(Dpy, W, [&](Window C) { return HasClass(Dpy, C, ProgramClass); });
}

bool HoldsOwnWindow(Display* Dpy, Window W, const TOwnWindows& Own) {
  return Own.IsOwn && WithinTwoLevels(Dpy, W, Own.IsOwn);
}

Atom CompositorSelection(Display* Dpy) {
  return XInternAtom(Dpy, ("_NET_WM_CM_S" + std::to_string(DefaultScreen(Dpy))).c_str(), False);
}

bool CompositorRunning(Display* Dpy) { return XGetSelectionOwner(Dpy, CompositorSelection(Dpy)) != None; }

int PaintOperator(const XRenderPictFormat* Format, bool Compositor) {
  return Compositor && Format->direct.alphaMask ? PictOpOver : PictOpSrc;
}

void PaintWindow(const TCanvas& Canvas, Picture Window, int Operator, int X, int Y, int W, int H,
                 XserverRegion Clip) {
  XFixesSetPictureClipRegion(Canvas.Dpy, Canvas.Target, 0, 0, Clip);
  XRenderComposite(Canvas.Dpy, Operator, Window, None, Canvas.Target, 0, 0, 0, 0, X, Y, unsigned(W), unsigned(H));
}

XserverRegion ScreenShape(Display* Dpy, Window W, int X, int Y, int Width, int Height, int Border) {
  // The bounding region is relative to the window's origin, inside its border.
  XserverRegion shape = XFixesCreateRegionFromWindow(Dpy, W, WindowRegionBounding);
  XFixesTranslateRegion(Dpy, shape, X + Border, Y + Border);
  XRectangle outer{short(X), short(Y), static_cast<unsigned short>(Width + 2 * Border),
                   static_cast<unsigned short>(Height + 2 * Border)};
  XserverRegion box = XFixesCreateRegion(Dpy, &outer, 1);
  XFixesIntersectRegion(Dpy, shape, shape, box);
  XFixesDestroyRegion(Dpy, box);
  return shape;
}

}  // namespace halvik::x11
