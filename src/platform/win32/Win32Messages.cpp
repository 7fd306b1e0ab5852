// The window procedures of the application's window and of the forms: they turn Windows'
// messages into the listeners' calls, the timers' calls, the display affinity asked for again
// and the screen read again when the display changes.
#include "platform/win32/DisplayAffinity.h"
#include "platform/win32/Win32Private.h"

namespace halvik::win32 {

LRESULT CALLBACK TWin32Messages::AppProc(HWND H, UINT Msg, WPARAM W, LPARAM L) {
  if (Msg == WM_NCCREATE) {
    SetWindowLongPtrW(H, GWLP_USERDATA, LONG_PTR(reinterpret_cast<CREATESTRUCTW*>(L)->lpCreateParams));
    return DefWindowProcW(H, Msg, W, L);
  }
  TWin32Backend* b = BackendOf(H);
  if (b == nullptr) return DefWindowProcW(H, Msg, W, L);
  switch (Msg) {
    case WM_TIMER: {
      auto it = b->timers_.find(uintptr_t(W));
      if (it == b->timers_.end()) return 0;
      const std::function<void()> handler = it->second;  // the handler may stop its own timer
      b->Guard(handler);
      return 0;
    }
    case WM_SYSCOMMAND:
      switch (W & 0xFFF0) {
        case SC_MINIMIZE:
          b->MinimizeFromUser();
          return 0;
        case SC_RESTORE: {
          const bool was_minimized = IsIconic(H);
          DefWindowProcW(H, Msg, W, L);
          if (was_minimized && b->app_listener_) b->Guard([b] { b->app_listener_->ApplicationRestore(); });
          return 0;
        }
      }
      break;
    case WM_POWERBROADCAST:
      // Windows may have dropped the forms' display affinity while the computer slept.
      if (W == PBT_APMRESUMEAUTOMATIC || W == PBT_APMRESUMESUSPEND)
        for (const auto& w : b->windows_) b->ApplyAffinity(*w);
      break;
    case WM_WTSSESSION_CHANGE:
      // Connected from afar or back at the console: the forms ask for what suits the session now.
      for (const auto& w : b->windows_) b->ApplyAffinity(*w);
      break;
    case WM_DISPLAYCHANGE:
      // Monitors came, went or changed: the screen's context and the monitors are taken again.
      b->Guard([b] { b->DisplayChanged(); });
      break;
    case WM_CLOSE:
      // Closing the taskbar entry closes the main form, the first one made.
      if (!b->windows_.empty() && b->windows_.front()->Live) {
        TWindowListener* l = b->windows_.front()->Listener;
        b->Guard([l] { l->WindowClose(); });
      }
      return 0;
  }
  return DefWindowProcW(H, Msg, W, L);
}

LRESULT CALLBACK TWin32Messages::FormProc(HWND H, UINT Msg, WPARAM W, LPARAM L) {
  if (Msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(L);
    SetWindowLongPtrW(H, GWLP_USERDATA, LONG_PTR(cs->lpCreateParams));
    return DefWindowProcW(H, Msg, W, L);
  }
  TWin32Backend* b = BackendOf(H);
  TWin32Backend::TWin* w = b ? b->Find(Opaque(H)) : nullptr;
  if (w == nullptr) return DefWindowProcW(H, Msg, W, L);
  switch (Msg) {
    case WM_ERASEBKGND: {
      RECT r;
      GetClientRect(H, &r);
      ::FillRect(reinterpret_cast<::HDC>(W), &r, w->Background);
      return 1;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(H, &ps);
      w->Shown = {};
      if (w->Live) {
        TWindowListener* l = w->Listener;
        b->Guard([l] { l->WindowPaint(); });
      }
      EndPaint(H, &ps);
      return 0;
    }
    case WM_SIZE:
      w->Shown = {};
      // Coming back from a minimize that Windows did itself (the program hides the form
      // instead), the form may have lost its display affinity: it is set again.
      if (W == SIZE_MINIMIZED) {
        w->Iconic = true;
      } else if (w->Iconic) {
        w->Iconic = false;
        b->ApplyAffinity(*w);
      }
      if (w->Live && W != SIZE_MINIMIZED) b->Report(Opaque(H));
      return 0;
    case WM_MOVE:
      if (w->Live) b->Report(Opaque(H));
      return 0;
    case WM_WINDOWPOSCHANGED:
      // Each time the form is shown after being hidden, by whatever way (WM_SHOWWINDOW is not
      // sent for all of them), the display affinity may have been lost: it is set again.
      if (reinterpret_cast<const WINDOWPOS*>(L)->flags & SWP_SHOWWINDOW) b->ApplyAffinity(*w);
      break;
    case WM_SYSCOMMAND:
      // A form is never minimized on its own: the application goes to its taskbar entry.
      if ((W & 0xFFF0) == SC_MINIMIZE) {
        b->MinimizeFromUser();
        return 0;
      }
      break;
    case WM_CLOSE:
      if (w->Live) {
        TWindowListener* l = w->Listener;
        b->Guard([l] { l->WindowClose(); });
      }
      return 0;
    case WM_DPICHANGED: {
      // Per-monitor aware: take the size Windows suggests for the new monitor's density.
      const RECT* r = reinterpret_cast<const RECT*>(L);
      SetWindowPos(H, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
  }
  return DefWindowProcW(H, Msg, W, L);
}

}  // namespace halvik::win32
