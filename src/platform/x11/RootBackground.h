// The root window's background as a picture, with nothing of ours on the screen. Where a
// desktop background setter names its pixmap in _XROOTPMAP_ID, that pixmap is tiled from the
// screen's origin. Otherwise the server paints the root's own background into a window of
// ours that lies wholly off the screen: its background is the root's (ParentRelative), so its
// pixmap holds the root's pattern, and it covers nothing a person sees.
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

  // Reads _XROOTPMAP_ID again (a round trip): at start and whenever the property changes.
  void Reload();
  // Has the server paint the root's background afresh into these screen areas of the
  // off-screen window (nothing to do while a setter's pixmap is in use).
  void Refresh(const std::vector<XRectangle>& Areas);
  void RefreshAll();
  // Composites the background over the whole screen area of Canvas, inside its clip.
  void Paint(Picture Canvas);

  Atom PropertyAtom() const { return property_; }
  // The off-screen window, 0 while none was needed.
  Window Backdrop() const { return backdrop_; }

 private:
  void ReleaseSetterPixmap();
  void EnsureBackdrop();

  Display* dpy_;
  Window root_;
  int width_, height_, depth_;
  XRenderPictFormat* format_;
  std::string class_;
  Atom property_;
  Picture setter_picture_ = 0;  // the setter's pixmap, tiled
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
