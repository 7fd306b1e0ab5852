// The root window's background as a picture, with nothing of ours on the screen, as the
// screen shows it. Without a compositing manager the server paints the root's own background:
// it paints it into a window of ours that lies wholly off the screen, whose background is the
// root's (ParentRelative), so its pixmap holds the root's pattern and it covers nothing a
// person sees. A compositing manager paints the pixmap that a background setter names in
// _XROOTPMAP_ID or else _XSETROOT_ID, tiled from the screen's origin, and grey where neither
// names one (xcompmgr and picom alike), whatever the root's own background is by then.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/Xrender.h>

#include <string>
#include <vector>

namespace halvik::x11 {

class TRootBackground {
 public:
  // ProgramClass names the off-screen window's WM_CLASS, so that every copy leaves it out.
  TRootBackground(Display* Dpy, int Width, int Height, const std::string& ProgramClass);
  ~TRootBackground();
  TRootBackground(const TRootBackground&) = delete;
  TRootBackground& operator=(const TRootBackground&) = delete;

  // Chooses the background again for a screen drawn with or without a compositing manager
  // (round trips): at start, when a manager starts or ends, and when a setter's property changes.
  void Reload(bool Compositor);
  // Has the server paint the root's background afresh into these screen areas of the
  // off-screen window (nothing to do while a setter's pixmap is in use).
  void Refresh(const std::vector<XRectangle>& Areas);
  void RefreshAll();
  // Composites the background over the whole screen area of Canvas, inside its clip.
  void Paint(Picture Canvas);

  // Whether a change of this root property may change the background.
  bool Watches(Atom Property) const { return Property == properties_[0] || Property == properties_[1]; }
  // The off-screen window, 0 while none was needed.
  Window Backdrop() const { return backdrop_; }

 private:
  void ReleaseSetterPixmap();
  Picture SetterPicture(Atom Property);
  void EnsureBackdrop();

  Display* dpy_;
  Window root_;
  int width_, height_, depth_;
  XRenderPictFormat* format_;
  std::string class_;
  Atom properties_[2];          // _XROOTPMAP_ID, then _XSETROOT_ID: the order compositing managers read
  Picture setter_picture_ = 0;  // while a compositing manager runs: the setter's pixmap, tiled, or grey
  Window backdrop_ = 0;
  Pixmap backdrop_pixmap_ = 0;
  Picture backdrop_picture_ = 0;
};

// How far below the screen the off-screen window lies. Its pixel (x, y) shows the root's
// background at (x, y + offset): the same as at (x, y) for every pattern whose height divides
// the offset. The offset is a multiple of the screen's height (a setter's screen-sized tile)
// and, where the coordinate range allows, of 64 (small tiles of 2, 4, ... 64 rows).
int BackdropOffset(int ScreenHeight);

}  // namespace halvik::x11
