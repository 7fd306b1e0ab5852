// The message loop: X events, paints and timers, one at a time on the main thread.
#include <poll.h>

#include <climits>

#include "platform/x11/X11Private.h"
#include "platform/x11/XErrors.h"

namespace halvik::x11 {

TTimerId TX11Backend::StartTimer(unsigned IntervalMs, std::function<void()> OnTimer) {
  const auto interval = std::chrono::milliseconds(std::max(1u, IntervalMs));
  const TTimerId id = next_timer_++;
  timers_[id] = TLoopTimer{interval, TClock::now() + interval, std::move(OnTimer)};
  return id;
}

void TX11Backend::StopTimer(TTimerId Timer) { timers_.erase(Timer); }

static Window TopLevelOf(Display* D, Window W) {
  for (;;) {
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(D, W, &root, &parent, &children, &n)) return W;
    if (children) XFree(children);
    if (parent == root || parent == None) return W;
    W = parent;
  }
}

namespace {
Bool IsDestroyOf(Display*, XEvent* E, XPointer W) {
  return E->type == DestroyNotify && E->xdestroywindow.window == *reinterpret_cast<Window*>(W);
}
}  // namespace

void TX11Backend::DispatchEvent(XEvent& E) {
  TWin* w = FindByX(E.xany.window);
  if (!w || w->Gone) return;
  // A window destroyed by someone else is unmapped first; the two notices come together.
  // Taking the destruction first keeps the unmap from asking the server about a window that
  // is gone.
  XEvent destroyed;
  if (E.type != DestroyNotify && XCheckIfEvent(dpy_, &destroyed, IsDestroyOf, reinterpret_cast<XPointer>(&w->Client)))
    return DispatchEvent(destroyed);
  auto origin = [&] {
    Window child;
    XTranslateCoordinates(dpy_, w->Client, root_, 0, 0, &w->OriginX, &w->OriginY, &child);
  };
  switch (E.type) {
    case ConfigureNotify: {
      // Only the window manager's synthetic notice carries root coordinates.
      if (E.xconfigure.send_event) {
        w->OriginX = E.xconfigure.x;
        w->OriginY = E.xconfigure.y;
      } else {
        origin();
      }
      ResizePicture(*w, std::max(1, E.xconfigure.width), std::max(1, E.xconfigure.height));
      Sync(*w, false);
      break;
    }
    case ReparentNotify:
      w->Frame = TopLevelOf(dpy_, w->Client);
      origin();
      break;
    case MapNotify:
      w->Mapped = true;
      w->Frame = TopLevelOf(dpy_, w->Client);
      origin();
      Sync(*w, false);
      // Where the pointer is, once: from here on its moves over the window tell.
      {
        Window root, child;
        int rx, ry, x, y;
        unsigned mask;
        w->PointerKnown = XQueryPointer(dpy_, w->Client, &root, &child, &rx, &ry, &x, &y, &mask);
        w->PointerX = x, w->PointerY = y;
      }
      break;
    case MotionNotify:
      w->PointerKnown = true, w->PointerX = E.xmotion.x, w->PointerY = E.xmotion.y;
      break;
    case EnterNotify:
    case LeaveNotify:
      w->PointerKnown = true, w->PointerX = E.xcrossing.x, w->PointerY = E.xcrossing.y;
      break;
    case UnmapNotify:
      w->Mapped = false;
      Sync(*w, false);
      break;
    case PropertyNotify:
      if (E.xproperty.atom == atoms_->NetFrameExtents) {
        ReadFrameExtents(*w);
        Sync(*w, false);
      } else if (E.xproperty.atom == atoms_->WmState || E.xproperty.atom == atoms_->NetWmState) {
        Sync(*w, false);
      }
      break;
    case Expose:
      // The server no longer holds the exposed area's pixels: the picture must go there again.
      w->Exposed.push_back(Bounds(E.xexpose.x, E.xexpose.y, E.xexpose.width, E.xexpose.height));
      if (E.xexpose.count == 0) w->PaintPending = true;
      break;
    case DestroyNotify:
      // Another client destroyed the window (xdotool windowclose, xkill -id): that closes it.
      w->Gone = true;
      w->Mapped = false;
      IgnoreErrorsAbout(w->Client);
      w->Listener->WindowClose();
      break;
    case ClientMessage:
      if (E.xclient.message_type == atoms_->WmProtocols && Atom(E.xclient.data.l[0]) == atoms_->WmDeleteWindow)
        w->Listener->WindowClose();
      break;
    default:
      break;
  }
}

bool TX11Backend::DispatchPaint() {
  for (auto& [id, w] : windows_) {
    if (w->PaintPending && w->Mapped) {
      w->PaintPending = false;
      w->Listener->WindowPaint();
      return true;
    }
  }
  return false;
}

bool TX11Backend::FireDueTimer() {
  const auto now = TClock::now();
  auto next = timers_.end();
  for (auto it = timers_.begin(); it != timers_.end(); ++it)
    if (it->second.Due <= now && (next == timers_.end() || it->second.Due < next->second.Due)) next = it;
  if (next == timers_.end()) return false;
  TLoopTimer& t = next->second;
  // The next due time keeps the timer's phase; ticks missed while busy are dropped, not queued.
  t.Due += t.Interval;
  if (t.Due <= now) t.Due += ((now - t.Due) / t.Interval + 1) * t.Interval;
  auto handler = t.OnTimer;  // the handler may stop its own timer
  handler();
  return true;
}

void TX11Backend::RunMessageLoop() {
  const int fd = ConnectionNumber(dpy_);
  while (!terminate_) {
    if (XPending(dpy_) > 0) {
      XEvent e;
      XNextEvent(dpy_, &e);
      DispatchEvent(e);
      continue;
    }
    if (DispatchPaint() || FireDueTimer()) continue;
    int timeout = -1;
    for (const auto& [id, t] : timers_) {
      const auto ms = std::chrono::ceil<std::chrono::milliseconds>(t.Due - TClock::now()).count();
      const int clamped = int(std::clamp<long long>(ms, 0, INT_MAX));
      timeout = timeout < 0 ? clamped : std::min(timeout, clamped);
    }
    XFlush(dpy_);
    pollfd p{fd, POLLIN, 0};
    poll(&p, 1, timeout);
  }
  terminate_ = false;  // a later loop runs again
}
}  // namespace halvik::x11
