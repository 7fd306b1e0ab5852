// A window's state as the window manager has it: shown, iconic, maximized or withdrawn, what
// the form was told, and the requests that change it.
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <cstdio>

#include "platform/x11/X11Private.h"
#include "platform/x11/XProperty.h"

namespace halvik::x11 {

void TX11Backend::SetHints(TWin& W, bool Iconic) {
  XWMHints* h = XAllocWMHints();
  h->flags = StateHint | InputHint;
  h->input = True;
  h->initial_state = Iconic ? IconicState : NormalState;
  XSetWMHints(dpy_, W.Client, h);
  XFree(h);
}

void TX11Backend::SetNetState(TWin& W, bool Add, Atom A1, Atom A2) {
  const std::vector<long> wm_state = ReadLongs(dpy_, W.Client, atoms_->WmState, atoms_->WmState);
  const bool managed = !wm_state.empty() && wm_state[0] != WithdrawnState;
  if (managed) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = W.Client;
    e.xclient.message_type = atoms_->NetWmState;
    e.xclient.format = 32;
    e.xclient.data.l[0] = Add ? 1 : 0;
    e.xclient.data.l[1] = long(A1);
    e.xclient.data.l[2] = long(A2);
    e.xclient.data.l[3] = 1;  // a normal application
    XSendEvent(dpy_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    return;
  }
  // A withdrawn window's property is ours to write.
  std::vector<long> atoms = ReadLongs(dpy_, W.Client, atoms_->NetWmState, XA_ATOM);
  for (Atom a : {A1, A2}) {
    auto at = std::find(atoms.begin(), atoms.end(), long(a));
    if (Add && at == atoms.end()) atoms.push_back(long(a));
    if (!Add && at != atoms.end()) atoms.erase(at);
  }
  XChangeProperty(dpy_, W.Client, atoms_->NetWmState, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(atoms.data()), int(atoms.size()));
}

void TX11Backend::ShowFormWindow(TWindowId Window, TWindowState State) {
  TWin* w = Find(Window);
  if (!w || w->Gone) return;
  const TXState now = ReadState(*w);
  if (State == TWindowState::wsMinimized) {
    app_minimized_ = true;
    w->Reported = TXState::Iconic;
    if (now == TXState::Iconic) return;
    w->Expecting = true;
    w->Leaving = now;
    if (!WindowManagerRunning()) {
      // No one keeps an icon: the window stays unmapped until someone maps it.
      if (!told_no_window_manager_)
        std::fprintf(stderr,
                     "halvik: no window manager is running, so the window stays hidden: nothing shows its "
                     "taskbar entry, and tools such as wmctrl need a window manager to restore it\n");
      told_no_window_manager_ = true;
      if (w->Mapped) XUnmapWindow(dpy_, w->Client);
    } else if (w->Mapped) {
      XIconifyWindow(dpy_, w->Client, screen_);
    } else {
      SetHints(*w, true);
      XMapWindow(dpy_, w->Client);
    }
    XFlush(dpy_);
    return;
  }
  app_minimized_ = false;
  const bool maximize = State == TWindowState::wsMaximized;
  if (w->NormalPending && !maximize) {
    w->NormalPending = false;
    SetWindowBounds(Window, w->Normal);
  }
  const bool was_normal = w->Reported == TXState::Normal;
  // An icon keeps the maximized state it was made from: the window manager brings it back so.
  const bool maximized = now == TXState::Maximized || (now == TXState::Iconic && MaximizedState(*w));
  if (maximize != maximized) SetNetState(*w, maximize, atoms_->NetWmStateMaxVert, atoms_->NetWmStateMaxHorz);
  SetHints(*w, false);
  XMapRaised(dpy_, w->Client);  // also takes an iconic window out of its icon
  XFlush(dpy_);
  w->Reported = maximize ? TXState::Maximized : TXState::Normal;
  w->Expecting = true;
  w->Leaving = now;
  // The form learns the bounds now, as far as they are known; the window manager's answer follows.
  // A window coming out of its icon or out of maximized returns to its normal bounds (where it
  // stood while iconic is the window manager's business).
  if (!was_normal && !maximize) {
    const TFrameMetrics& e = w->Extents;
    w->OriginX = w->Normal.Left + e.Left;
    w->OriginY = w->Normal.Top + e.Top;
    ResizePicture(*w, std::clamp(w->Normal.Width() - e.Left - e.Right, 1, kMaxClientSide),
                  std::clamp(w->Normal.Height() - e.Top - e.Bottom, 1, kMaxClientSide));
  }
  ReportBoundsNow(*w, true);
}

void TX11Backend::HideFormWindow(TWindowId Window) {
  TWin* w = Find(Window);
  if (!w || w->Gone) return;
  XWithdrawWindow(dpy_, w->Client, screen_);
  XFlush(dpy_);
  w->Reported = TXState::Withdrawn;
  w->Expecting = false;
}

TX11Backend::TXState TX11Backend::ReadState(TWin& W) {
  const std::vector<long> wm_state = ReadLongs(dpy_, W.Client, atoms_->WmState, atoms_->WmState);
  if (!wm_state.empty() && wm_state[0] == IconicState) return TXState::Iconic;
  if (!W.Mapped) return TXState::Withdrawn;
  return MaximizedState(W) ? TXState::Maximized : TXState::Normal;
}

bool TX11Backend::MaximizedState(TWin& W) {
  const std::vector<long> net = ReadLongs(dpy_, W.Client, atoms_->NetWmState, XA_ATOM);
  auto has = [&](Atom a) { return std::find(net.begin(), net.end(), long(a)) != net.end(); };
  return has(atoms_->NetWmStateMaxVert) && has(atoms_->NetWmStateMaxHorz);
}

void TX11Backend::ReadFrameExtents(TWin& W) {
  const std::vector<long> ext = ReadLongs(dpy_, W.Client, atoms_->NetFrameExtents, XA_CARDINAL);
  if (ext.size() == 4) W.Extents = {int(ext[0]), int(ext[2]), int(ext[1]), int(ext[3])};
}

void TX11Backend::ReportBoundsNow(TWin& W, bool Force) {
  const TFrameMetrics& e = W.Extents;
  const TRect outer{W.OriginX - e.Left, W.OriginY - e.Top, W.OriginX + W.ClientW + e.Right,
                    W.OriginY + W.ClientH + e.Bottom};
  if (!Force && W.Told && outer == W.ToldOuter && W.ClientW == W.ToldW && W.ClientH == W.ToldH) return;
  W.Told = true;
  W.ToldOuter = outer;
  W.ToldW = W.ClientW;
  W.ToldH = W.ClientH;
  if (W.Reported == TXState::Normal && !W.NormalPending) W.Normal = outer;
  W.Listener->WindowBoundsChanged(outer, W.ClientW, W.ClientH);
}

void TX11Backend::Sync(TWin& W, bool Force) {
  const TXState s = ReadState(W);
  auto shown = [](TXState x) { return x == TXState::Normal || x == TXState::Maximized; };
  // Right after a request the window passes through withdrawn while the window manager works,
  // and notices queued before it still show the state it is leaving: neither is the user's doing.
  if (W.Expecting && s != W.Reported && (s == TXState::Withdrawn || s == W.Leaving)) return;
  if (s == W.Reported) W.Expecting = false;
  if (s != W.Reported) {
    const TXState before = W.Reported;
    W.Reported = s;
    W.Expecting = false;
    if (shown(s) && !shown(before)) {
      if (app_minimized_) {
        // Restored from its taskbar entry: the application shows its main window again.
        app_minimized_ = false;
        if (app_listener_) app_listener_->ApplicationRestore();
        if (W.Reported == TXState::Maximized) W.Listener->WindowStateChanged(TWindowState::wsMaximized);
      }
    } else if (shown(before) && s == TXState::Iconic) {
      W.Listener->WindowStateChanged(TWindowState::wsMinimized);
    } else if (shown(before) && shown(s)) {
      W.Listener->WindowStateChanged(s == TXState::Maximized ? TWindowState::wsMaximized : TWindowState::wsNormal);
    }
  }
  if (shown(W.Reported) && W.Mapped) ReportBoundsNow(W, Force);
}
}  // namespace halvik::x11
