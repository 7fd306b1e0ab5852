#include "platform/x11/FullComposition.h"

#include <X11/extensions/Xcomposite.h>

#include "platform/x11/RootBackground.h"

namespace halvik::x11 {

TFullComposition::TFullComposition(const TCanvas& Canvas, TRootBackground& Background, TOwnWindows Own)
    : canvas_(Canvas), background_(Background), own_(std::move(Own)), drawn_(Canvas.Dpy) {
  XSelectInput(canvas_.Dpy, canvas_.Root, SubstructureNotifyMask);
  XFixesSelectSelectionInput(canvas_.Dpy, canvas_.Root, CompositorSelection(canvas_.Dpy),
                             XFixesSetSelectionOwnerNotifyMask);
  drawn_.Load();
}

void TFullComposition::Collect(std::vector<XRectangle>& Changed) {
  Display* dpy = canvas_.Dpy;
  const bool compositor = CompositorRunning(dpy);
  // The answer came after the events of all that happened before it, a manager's start among them.
  while (XPending(dpy) > 0) {
    XEvent e;
    XNextEvent(dpy, &e);
    drawn_.Follow(e);
  }
  background_.Reload(compositor);
  background_.RefreshAll();
  XFixesSetPictureClipRegion(dpy, canvas_.Target, 0, 0, None);
  background_.Paint(canvas_.Target);

  Window root, parent, *children = nullptr;
  unsigned count = 0;
  if (XQueryTree(dpy, canvas_.Root, &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count; ++i) {
      const Window w = children[i];
      if (w == background_.Backdrop() || (own_.IsOwn && own_.IsOwn(w))) continue;
      XWindowAttributes a;
      if (!XGetWindowAttributes(dpy, w, &a)) continue;  // gone already
      if (a.map_state != IsViewable || a.c_class != InputOutput || (compositor && !drawn_.Drawn(w))) continue;
      XRenderPictFormat* format = XRenderFindVisualFormat(dpy, a.visual);
      if (!format || IsProgramWindow(dpy, w, own_.ProgramClass)) continue;
      Pixmap pixmap = XCompositeNameWindowPixmap(dpy, w);
      Picture p = XRenderCreatePicture(dpy, pixmap, format, 0, nullptr);
      XserverRegion shape = ScreenShape(dpy, w, a.x, a.y, a.width, a.height, a.border_width);
      PaintWindow(canvas_, p, PaintOperator(format, compositor), a.x, a.y, a.width + 2 * a.border_width,
                  a.height + 2 * a.border_width, shape);
      XFixesDestroyRegion(dpy, shape);
      XRenderFreePicture(dpy, p);
      XFreePixmap(dpy, pixmap);
    }
  }
  if (children) XFree(children);
  XFixesSetPictureClipRegion(dpy, canvas_.Target, 0, 0, None);
  Changed.push_back(XRectangle{0, 0, static_cast<unsigned short>(canvas_.Width),
                               static_cast<unsigned short>(canvas_.Height)});
}

}  // namespace halvik::x11
