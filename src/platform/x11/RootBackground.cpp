#include "platform/x11/RootBackground.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/shape.h>

#include "platform/x11/XProperty.h"

namespace halvik::x11 {

int BackdropOffset(int ScreenHeight) {
  // X coordinates are 16-bit: the window's far edge must stay at or below 32767.
  constexpr int kMaxCoordinate = 32767;
  for (int m = 2; m <= 64 && ScreenHeight * m + ScreenHeight <= kMaxCoordinate; m *= 2)
    if ((ScreenHeight * m) % 64 == 0) return ScreenHeight * m;
  return ScreenHeight * 2 + ScreenHeight <= kMaxCoordinate ? ScreenHeight * 2 : ScreenHeight;
}

TRootBackground::TRootBackground(Display* Dpy, int Width, int Height, const std::string& ProgramClass)
    : dpy_(Dpy), root_(DefaultRootWindow(Dpy)), width_(Width), height_(Height),
      depth_(DefaultDepth(Dpy, DefaultScreen(Dpy))),
      format_(XRenderFindVisualFormat(Dpy, DefaultVisual(Dpy, DefaultScreen(Dpy)))), class_(ProgramClass),
      properties_{XInternAtom(Dpy, "_XROOTPMAP_ID", False), XInternAtom(Dpy, "_XSETROOT_ID", False)} {}

TRootBackground::~TRootBackground() {
  ReleaseSetterPixmap();
  if (backdrop_picture_) XRenderFreePicture(dpy_, backdrop_picture_);
  if (backdrop_pixmap_) XFreePixmap(dpy_, backdrop_pixmap_);
  if (backdrop_) XDestroyWindow(dpy_, backdrop_);
}

void TRootBackground::ReleaseSetterPixmap() {
  if (setter_picture_) XRenderFreePicture(dpy_, setter_picture_);
  setter_picture_ = 0;
}

Picture TRootBackground::SetterPicture(Atom Property) {
  const std::vector<long> named = ReadLongs(dpy_, root_, Property, XA_PIXMAP);
  const Pixmap pixmap = named.size() == 1 ? Pixmap(named[0]) : 0;
  // The property can name a pixmap that is gone: it is valid only when its geometry can be read.
  Window root;
  int x, y;
  unsigned w, h, border, depth;
  if (!pixmap || !XGetGeometry(dpy_, pixmap, &root, &x, &y, &w, &h, &border, &depth) || int(depth) != depth_)
    return 0;
  XRenderPictureAttributes pa{};
  pa.repeat = RepeatNormal;  // a background smaller than the screen is tiled
  return XRenderCreatePicture(dpy_, pixmap, format_, CPRepeat, &pa);
}

void TRootBackground::Reload(bool Compositor) {
  ReleaseSetterPixmap();
  if (!Compositor) {
    // The root's own background, which a setter's property may no longer name (xsetroot after feh).
    EnsureBackdrop();
    return;
  }
  for (Atom property : properties_)
    if ((setter_picture_ = SetterPicture(property))) return;
  const XRenderColor grey{0x8080, 0x8080, 0x8080, 0xFFFF};
  setter_picture_ = XRenderCreateSolidFill(dpy_, &grey);
}

void TRootBackground::EnsureBackdrop() {
  if (backdrop_) return;
  XSetWindowAttributes a{};
  a.override_redirect = True;
  a.background_pixmap = ParentRelative;
  backdrop_ = XCreateWindow(dpy_, root_, 0, BackdropOffset(height_), unsigned(width_), unsigned(height_), 0,
                            CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixmap, &a);
  XStoreName(dpy_, backdrop_, "halvik background");
  XClassHint klass{const_cast<char*>("halvik"), const_cast<char*>(class_.c_str())};
  XSetClassHint(dpy_, backdrop_, &klass);
  XShapeCombineRectangles(dpy_, backdrop_, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
  XMapWindow(dpy_, backdrop_);
  // The root's children are redirected, so the mapped window has a pixmap of its own; it
  // keeps it for its whole life, as it is never resized.
  backdrop_pixmap_ = XCompositeNameWindowPixmap(dpy_, backdrop_);
  backdrop_picture_ = XRenderCreatePicture(dpy_, backdrop_pixmap_, format_, 0, nullptr);
}

void TRootBackground::Refresh(const std::vector<XRectangle>& Areas) {
  if (setter_picture_ || !backdrop_) return;
  for (const XRectangle& r : Areas) XClearArea(dpy_, backdrop_, r.x, r.y, r.width, r.height, False);
}

void TRootBackground::RefreshAll() {
  if (!setter_picture_ && backdrop_) XClearWindow(dpy_, backdrop_);
}

void TRootBackground::Paint(Picture Canvas) {
  const Picture source = setter_picture_ ? setter_picture_ : backdrop_picture_;
  if (source)
    XRenderComposite(dpy_, PictOpSrc, source, None, Canvas, 0, 0, 0, 0, 0, 0, unsigned(width_), unsigned(height_));
}

}  // namespace halvik::x11
