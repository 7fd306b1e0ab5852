// A form's window: its creation with the ICCCM and EWMH hints, its bounds and its picture.
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <poll.h>
#include <unistd.h>

#include <bit>
#include <chrono>

#include "platform/core/Exceptions.h"
#include "platform/x11/ScreenCopy.h"
#include "platform/x11/WindowIcon.h"
#include "platform/x11/X11Private.h"
#include "platform/x11/XErrors.h"
#include "platform/x11/XProperty.h"
#include "platform/shared/GenericContext.h"

namespace halvik::x11 {
namespace {

// The X pixel of a 0x00RRGGBB colour in a TrueColor visual.
unsigned long XPixelOf(Visual* V, uint32_t Rgb) {
  const unsigned long masks[3] = {V->red_mask, V->green_mask, V->blue_mask};
  unsigned long p = 0;
  for (int c = 0; c < 3; ++c) {
    const int bits = std::popcount(masks[c]), shift = masks[c] ? std::countr_zero(masks[c]) : 0;
    const unsigned long v8 = (Rgb >> (16 - 8 * c)) & 0xFF;
    p |= ((bits >= 8 ? v8 << (bits - 8) : v8 >> (8 - bits)) << shift) & masks[c];
  }
  return p;
}


}  // namespace

TFrameMetrics TX11Backend::FrameMetrics(const TWindowParams&) {
  if (have_frame_metrics_) return frame_metrics_;
  have_frame_metrics_ = true;
  frame_metrics_ = {};
  if (!WindowManagerRunning() || !Supported(atoms_->NetRequestFrameExtents)) return frame_metrics_;
  // Ask the window manager what frame it would give a window like ours.
  Window probe = XCreateSimpleWindow(dpy_, root_, 0, 0, 1, 1, 0, 0, 0);
  XSelectInput(dpy_, probe, PropertyChangeMask);
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = probe;
  e.xclient.message_type = atoms_->NetRequestFrameExtents;
  e.xclient.format = 32;
  XSendEvent(dpy_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XFlush(dpy_);
  const auto deadline = TClock::now() + std::chrono::seconds(1);
  for (bool answered = false; !answered;) {
    XEvent got;
    while (!answered && XCheckTypedWindowEvent(dpy_, probe, PropertyNotify, &got))
      answered = got.xproperty.atom == atoms_->NetFrameExtents;
    if (answered) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count();
    if (left <= 0) break;
    pollfd p{ConnectionNumber(dpy_), POLLIN, 0};
    poll(&p, 1, int(left));
  }
  const std::vector<long> ext = ReadLongs(dpy_, probe, atoms_->NetFrameExtents, XA_CARDINAL);
  if (ext.size() == 4) frame_metrics_ = {int(ext[0]), int(ext[2]), int(ext[1]), int(ext[3])};
  XDestroyWindow(dpy_, probe);
  return frame_metrics_;
}

TWindowId TX11Backend::CreateFormWindow(const TWindowParams& Params, TWindowListener* Listener) {
  auto w = std::make_unique<TWin>();
  w->Listener = Listener;
  w->Normal = Params.Bounds;
  w->Extents = FrameMetrics(Params);
  const TFrameMetrics& f = w->Extents;
  w->ClientW = std::clamp(Params.Bounds.Width() - f.Left - f.Right, 1, kMaxClientSide);
  w->ClientH = std::clamp(Params.Bounds.Height() - f.Top - f.Bottom, 1, kMaxClientSide);
  if (int64_t(w->ClientW) * w->ClientH > TXImageBuffer::kMaxPixels)
    throw EOutOfResources("A window of " + std::to_string(w->ClientW) + " x " + std::to_string(w->ClientH) +
                          " pixels is larger than the limit of " +
                          std::to_string(TXImageBuffer::kMaxPixels) + " pixels");
  w->OriginX = Params.Bounds.Left + f.Left;
  w->OriginY = Params.Bounds.Top + f.Top;
  w->Background = ColorToPixel(Params.Color);
  w->Picture.assign(size_t(w->ClientW) * size_t(w->ClientH), w->Background);

  Visual* visual = DefaultVisual(dpy_, screen_);
  XSetWindowAttributes a{};
  a.background_pixel = XPixelOf(visual, w->Background);
  a.bit_gravity = NorthWestGravity;  // a size change keeps the pixels that stay inside
  // The pointer's moves over the window tell where the colour key's holes must be, without asking.
  a.event_mask = StructureNotifyMask | ExposureMask | PropertyChangeMask | PointerMotionMask | EnterWindowMask |
                 LeaveWindowMask;
  // With no frame yet the client sits at the outer position; the window manager moves it in.
  w->Client = XCreateWindow(dpy_, root_, Params.Bounds.Left, Params.Bounds.Top, unsigned(w->ClientW),
                            unsigned(w->ClientH), 0, CopyFromParent, InputOutput, CopyFromParent,
                            CWBackPixel | CWBitGravity | CWEventMask, &a);
  if (!w->Client) throw EOutOfResources("Cannot create an X window");
  ExpectMayVanish(w->Client);
  w->Frame = w->Client;
  XGCValues gv{};
  gv.graphics_exposures = False;
  w->Gc = XCreateGC(dpy_, w->Client, GCGraphicsExposures, &gv);

  auto text = [&](Atom Property, const std::string& S, bool Utf8) {
    XChangeProperty(dpy_, w->Client, Property, Utf8 || !IsAscii(S) ? atoms_->Utf8String : XA_STRING, 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(S.data()), int(S.size()));
  };
  const std::string icon = title_.empty() ? Params.Caption : title_;
  text(XA_WM_NAME, Params.Caption, false);
  text(atoms_->NetWmName, Params.Caption, true);
  text(XA_WM_ICON_NAME, icon, false);
  text(atoms_->NetWmIconName, icon, true);
  // Fixed, not taken from the title: other instances' screen copies leave out windows of this class.
  XClassHint klass{const_cast<char*>(kResName), const_cast<char*>(kResClass)};
  XSetClassHint(dpy_, w->Client, &klass);
  SetWindowIcon(dpy_, w->Client);
  Atom protocols[] = {atoms_->WmDeleteWindow};
  XSetWMProtocols(dpy_, w->Client, protocols, 1);
  const long pid = long(getpid());
  XChangeProperty(dpy_, w->Client, atoms_->NetWmPid, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) == 0) {
    XTextProperty tp;
    char* list[] = {host};
    if (XStringListToTextProperty(list, 1, &tp)) {
      XSetWMClientMachine(dpy_, w->Client, &tp);
      XFree(tp.value);
    }
  }
  XSizeHints* hints = XAllocSizeHints();
  hints->flags = USPosition | PPosition | USSize | PSize | PWinGravity;
  hints->x = Params.Bounds.Left;
  hints->y = Params.Bounds.Top;
  hints->width = w->ClientW;
  hints->height = w->ClientH;
  hints->win_gravity = NorthWestGravity;  // the requested position is the frame's outer corner
  if (!Params.Sizeable) {
    hints->flags |= PMinSize | PMaxSize;
    hints->min_width = hints->max_width = w->ClientW;
    hints->min_height = hints->max_height = w->ClientH;
  }
  XSetWMNormalHints(dpy_, w->Client, hints);
  XFree(hints);
  // Window managers read the initial states when they take the window on, before it is mapped.
  if (Params.StayOnTop)
    XChangeProperty(dpy_, w->Client, atoms_->NetWmState, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&atoms_->NetWmStateAbove), 1);
  if (Params.AlphaBlend) {
    const unsigned long opacity = 0x01010101UL * Params.AlphaBlendValue;
    XChangeProperty(dpy_, w->Client, atoms_->NetWmWindowOpacity, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&opacity), 1);
  }
  SetHints(*w, false);
  int event, error;
  if (Params.TransparentColor && XShapeQueryExtension(dpy_, &event, &error)) {
    // The screen behind is known only where the copy composes it without this program's windows.
    w->PaintsBehind = screen_copy_ && screen_copy_->Composited();
    w->Shape = std::make_unique<TColorKeyShape>(dpy_, w->Client, ColorToPixel(Params.TransparentColorValue),
                                                w->PaintsBehind ? ShapeInput : ShapeBounding);
  }
  XFlush(dpy_);
  const TWindowId id = next_window_++;
  windows_[id] = std::move(w);
  return id;
}

void TX11Backend::DestroyFormWindow(TWindowId Window) {
  auto it = windows_.find(Window);
  if (it == windows_.end()) return;
  std::unique_ptr<TWin> w = std::move(it->second);
  windows_.erase(it);
  w->Shape.reset();
  w->Image.reset();
  XFreeGC(dpy_, w->Gc);
  if (!w->Gone) XDestroyWindow(dpy_, w->Client);
  XFlush(dpy_);
}

void TX11Backend::SetWindowBounds(TWindowId Window, const TRect& Outer) {
  TWin* w = Find(Window);
  if (!w || w->Gone) return;
  if (w->Reported == TXState::Maximized) {
    w->Normal = Outer;
    w->NormalPending = true;
    return;
  }
  w->Normal = Outer;
  const TFrameMetrics& f = w->Extents;
  const int cw = std::clamp(Outer.Width() - f.Left - f.Right, 1, kMaxClientSide);
  const int ch = std::clamp(Outer.Height() - f.Top - f.Bottom, 1, kMaxClientSide);
  // With north-west gravity the window manager puts the frame's outer corner at (x, y).
  XMoveResizeWindow(dpy_, w->Client, Outer.Left, Outer.Top, unsigned(cw), unsigned(ch));
  XFlush(dpy_);
}

void TX11Backend::InvalidateWindow(TWindowId Window) {
  if (TWin* w = Find(Window)) w->PaintPending = true;
}

void TX11Backend::ResizePicture(TWin& W, int Width, int Height) {
  if (Width == W.ClientW && Height == W.ClientH) return;
  ResizePixels(W.Picture, W.ClientW, W.ClientH, Width, Height, W.Background);
  W.ClientW = Width;
  W.ClientH = Height;
  W.Shown = {};
  W.Image.reset();
  // The added area shows the background, which may be the key: a bounding shape follows at
  // once, an input shape with the next picture.
  if (W.Shape) {
    W.Shape->Reset(W.Picture.data(), W.ClientW, W.ClientH);
    if (W.Shape->Kind() == ShapeBounding) W.Shape->Send();
  }
}
}  // namespace halvik::x11
