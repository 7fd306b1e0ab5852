#include "platform/win32/Win32Backend.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/core/Exceptions.h"
#include "platform/win32/DibPixelStore.h"
#include "platform/win32/DisplayAffinity.h"
#include "platform/win32/Resources.h"
#include "platform/win32/Win32Private.h"
#include "platform/win32/Win32ScreenCopy.h"
#include "platform/shared/MemoryPixelStore.h"
#include "platform/shared/GenericContext.h"

#include <wtsapi32.h>

namespace halvik::win32 {
namespace {

void RegisterWindowClass(const wchar_t* Name, WNDPROC Proc) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = Proc;
  wc.hInstance = Instance();
  wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  // The program's icon, in the taskbar and the title bar; programs without it (the tests) get
  // the system's. The small one comes from the same resource.
  wc.hIcon = LoadIconW(Instance(), MAKEINTRESOURCEW(HALVIK_ICON_RESOURCE));
  if (wc.hIcon == nullptr) wc.hIcon = LoadIconW(nullptr, MAKEINTRESOURCEW(32512));  // IDI_APPLICATION
  wc.lpszClassName = Name;
  // A second back end in the same process finds the class already there; that is fine.
  if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    throw EOutOfResources("Cannot register the window class: " + LastErrorText());
}

}  // namespace

TWin32Backend::TWin32Backend() {
  const char* full = std::getenv("HALVIK_FULL_SCREEN_COPY");
  plain_screen_copy_ = full != nullptr && std::string(full) == "1";
  RegisterWindowClass(kAppClass, &TWin32Messages::AppProc);
  RegisterWindowClass(kFormClass, &TWin32Messages::FormProc);
  // Like the form, the application window has a caption (so that it has a taskbar entry),
  // but no size: it is never seen itself.
  const int cx = GetSystemMetrics(SM_CXSCREEN) / 2, cy = GetSystemMetrics(SM_CYSCREEN) / 2;
  // A refusal need not set an error code; an older one (the icon lookup's) must not be shown.
  SetLastError(0);
  HWND h = CreateWindowExW(0, kAppClass, L"", WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX, cx,
                           cy, 0, 0, nullptr, nullptr, Instance(), this);
  if (h == nullptr) throw EOutOfResources("Cannot create the application window: " + LastErrorText());
  app_ = Opaque(h);
  layout_ = ReadScreenLayout();
  // Windows may refuse before its session services run (a program started at logon); the forms
  // then still ask again each time they are shown.
  session_notices_ = WTSRegisterSessionNotification(h, NOTIFY_FOR_THIS_SESSION) != 0;
}

TWin32Backend::~TWin32Backend() {
  while (!windows_.empty()) DestroyFormWindow(Opaque(windows_.back()->Hwnd));
  if (session_notices_) WTSUnRegisterSessionNotification(Native(app_));
  for (const auto& [id, fn] : timers_) KillTimer(Native(app_), id);
  timers_.clear();
  SetWindowLongPtrW(Native(app_), GWLP_USERDATA, 0);
  DestroyWindow(Native(app_));
}

TWin32Backend::TWin* TWin32Backend::Find(TWindowId Window) const {
  for (const auto& w : windows_)
    if (Opaque(w->Hwnd) == Window) return w.get();
  return nullptr;
}

void TWin32Backend::Guard(const std::function<void()>& Call) {
  try {
    Call();
  } catch (const std::exception& e) {
    ShowException(e.what());
  } catch (...) {
    ShowException("An unknown error left a handler");
  }
}

// ---- Pixel stores and device contexts

std::unique_ptr<TPixelStore> TWin32Backend::CreatePixelStore(int Width, int Height, int BitsPerPixel) {
  if (BitsPerPixel != 32) return CreateMemoryPixelStore(Width, Height, BitsPerPixel);
  std::shared_ptr<TDcMap> dcs = dcs_;
  auto store = CreateDibPixelStore(Width, Height, [dcs](halvik::HDC Dc, bool Alive) {
    if (!Alive) dcs->erase(Dc);
  });
  (*dcs)[store->Handle()] = store.get();
  return store;
}

bool TWin32Backend::IsReal(HDC Dc) const {
  if (Dc == nullptr) return false;
  if (dcs_->count(Dc)) return true;
  // GDI looks the value up in its handle table; a generic context's address is no DC there.
  switch (GetObjectType(Native(Dc))) {
    case OBJ_DC:
    case OBJ_MEMDC:
    case OBJ_METADC:
    case OBJ_ENHMETADC: return true;
    default: return false;
  }
}

HDC TWin32Backend::GetDC(TWindowId Window) {
  HWND h = Native(Window);
  if (Window != 0 && !IsWindow(h)) return nullptr;
  ::HDC dc = ::GetDC(h);
  if (dc) {
    dcs_->emplace(Opaque(dc), nullptr);
    lent_.insert(Opaque(dc));
    if (Window == 0) screens_.insert(Opaque(dc));
    else clients_[Opaque(dc)] = Window;
  }
  return Opaque(dc);
}

int TWin32Backend::ReleaseDC(TWindowId Window, HDC Dc) {
  // Only contexts that GetDC gave out are released, each once.
  if (Dc == nullptr || !lent_.erase(Dc)) return 0;
  dcs_->erase(Dc);
  screens_.erase(Dc);
  clients_.erase(Dc);
  return ::ReleaseDC(Native(Window), Native(Dc));
}

TWin32Backend::TWin* TWin32Backend::ClientOf(HDC Dc) const {
  const auto it = clients_.find(Dc);
  return it == clients_.end() ? nullptr : Find(it->second);
}

TPixelStore* TWin32Backend::StoreOf(HDC Dc) const {
  const auto it = dcs_->find(Dc);
  return it == dcs_->end() ? nullptr : it->second;
}

bool TWin32Backend::BitBlt(HDC Dst, int X, int Y, int W, int H, HDC Src, int SrcX, int SrcY, uint32_t Rop) {
  const bool dst = IsReal(Dst), src = IsReal(Src);
  if (!dst && !src) return GenericBitBlt(Dst, X, Y, W, H, Src, SrcX, SrcY, Rop);
  TPixelStore* dst_store = StoreOf(Dst);
  TPixelStore* src_store = StoreOf(Src);
  if (!dst || !src) {
    // A store meets a generic context: the copy goes through the store's generic one.
    const HDC d = dst_store ? TDeviceContext::ToHandle(StoreContext(*dst_store)) : dst ? nullptr : Dst;
    const HDC s = src_store ? TDeviceContext::ToHandle(StoreContext(*src_store)) : src ? nullptr : Src;
    return d && s && GenericBitBlt(d, X, Y, W, H, s, SrcX, SrcY, Rop);
  }
  if (W <= 0 || H <= 0) return true;  // nothing to copy, as for the generic contexts
  // Whether the copy goes from origin to origin over all of a context of the store's.
  const auto whole_of = [&](TPixelStore* Store) {
    const TDeviceContext* c = Store ? StoreContext(*Store) : nullptr;
    return c && Rop == kSrcCopy && X == 0 && Y == 0 && SrcX == 0 && SrcY == 0 && W == c->Width() && H == c->Height();
  };
  const bool from_screen = screens_.count(Src) != 0, to_screen = screens_.count(Dst) != 0;
  if (from_screen && !plain_screen_copy_ && whole_of(dst_store)) {
    if (ScreenCopy().DeferInto(*dst_store, Native(Dst), W, H, Origin())) return true;
  }
  // The screen's contexts count from the virtual screen's corner; every copy from the screen
  // reads the back end's own context, which is taken again when the display changes.
  const ::HDC src_dc = from_screen ? ScreenCopy().Screen() : Native(Src);
  if (from_screen) {
    SrcX += Origin().X;
    SrcY += Origin().Y;
  }
  if (to_screen) {
    X += Origin().X;
    Y += Origin().Y;
  }
  // GDI reads and writes the stores' memory itself: work put off there is done first, and a
  // store written to forgets what its pixels held.
  if (src_store) {
    src_store->Flush();
    src_store->ReadArea(Bounds(SrcX, SrcY, W, H));
  }
  if (dst_store) dst_store->Bits();
  // A picture copied whole over a client area that still shows it is not copied again.
  TWin* client = ClientOf(Dst);
  RECT r{};
  const bool whole = client && whole_of(src_store) && GetClientRect(client->Hwnd, &r) && W == r.right - r.left &&
                     H == r.bottom - r.top;
  const TContentMark mark = whole ? src_store->Mark() : TContentMark{};
  if (whole && mark.Image != 0 && mark == client->Shown) return true;
  // One that says where it changed since the picture the client shows is copied there alone.
  std::vector<TRect> changed;
  const bool known = whole && mark.Image != 0 && src_store->ChangesSince(client->Shown, changed);
  if (client) client->Shown = {};
  bool copied = true;
  if (known) {
    for (const TRect& c : changed) {
      const TRect r = Intersect(c, TRect{0, 0, W, H});
      if (!IsEmpty(r))
        copied = ::BitBlt(Native(Dst), r.Left, r.Top, r.Width(), r.Height(), src_dc, r.Left, r.Top, DWORD(Rop)) != 0 &&
                 copied;
    }
  } else {
    copied = ::BitBlt(Native(Dst), X, Y, W, H, src_dc, SrcX, SrcY, DWORD(Rop)) != 0;
  }
  if (copied && whole) client->Shown = mark;
  return copied;
}

bool TWin32Backend::FillRect(HDC Dc, const TRect& Rect, TColor Color) {
  if (!IsReal(Dc)) return GenericFillRect(Dc, Rect.Left, Rect.Top, Rect.Right, Rect.Bottom, Color);
  // GDI draws into a store's memory itself: work put off there is done first, and it forgets
  // what its pixels held.
  if (TPixelStore* store = StoreOf(Dc)) store->Bits();
  if (TWin* client = ClientOf(Dc)) client->Shown = {};
  HBRUSH brush = CreateSolidBrush(ToColorRef(Color));
  if (brush == nullptr) return false;
  const TPoint o = screens_.count(Dc) ? Origin() : TPoint{};
  const RECT r{Rect.Left + o.X, Rect.Top + o.Y, Rect.Right + o.X, Rect.Bottom + o.Y};
  const bool ok = ::FillRect(Native(Dc), &r, brush) != 0;
  DeleteObject(brush);
  return ok;
}

// ---- Screen and application

int TWin32Backend::ScreenWidth() { return layout_.Virtual.Width(); }
int TWin32Backend::ScreenHeight() { return layout_.Virtual.Height(); }
TPoint TWin32Backend::PrimaryOrigin() { return TPoint{-layout_.Virtual.Left, -layout_.Virtual.Top}; }

TRect TWin32Backend::ToWindows(const TRect& R) const {
  const TPoint o = Origin();
  return TRect{R.Left + o.X, R.Top + o.Y, R.Right + o.X, R.Bottom + o.Y};
}

TRect TWin32Backend::ToProgram(const TRect& R) const {
  const TPoint o = Origin();
  return TRect{R.Left - o.X, R.Top - o.Y, R.Right - o.X, R.Bottom - o.Y};
}

TWin32ScreenCopy& TWin32Backend::ScreenCopy() {
  if (!screen_copy_) screen_copy_ = std::make_shared<TWin32ScreenCopy>();
  return *screen_copy_;
}

void TWin32Backend::TakeLayout() {
  const TPoint before = Origin();
  layout_ = ReadScreenLayout();
  if (Origin() == before) return;
  std::vector<TWindowId> live;
  for (const auto& w : windows_)
    if (w->Live) live.push_back(Opaque(w->Hwnd));
  for (TWindowId id : live) Report(id);
}

void TWin32Backend::DisplayChanged() {
  if (screen_copy_) screen_copy_->Retake();
  TakeLayout();
}

void TWin32Backend::ApplyAffinity(TWin& Window) { ApplyDisplayAffinity(Window.Hwnd, Window.Affinity); }

void TWin32Backend::SetApplicationTitle(const std::string& Title) {
  title_ = Title;
  SetWindowTextW(Native(app_), Widen(Title).c_str());
}

TShowCommand TWin32Backend::StartupShowCommand() {
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  GetStartupInfoW(&si);
  if (!(si.dwFlags & STARTF_USESHOWWINDOW)) return TShowCommand::Normal;
  switch (si.wShowWindow) {
    case SW_SHOWMAXIMIZED: return TShowCommand::Maximized;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
    case SW_FORCEMINIMIZE: return TShowCommand::Minimized;
    default: return TShowCommand::Normal;
  }
}

void TWin32Backend::MinimizeFromUser() {
  bool told = false;
  for (size_t i = 0; i < windows_.size(); ++i) {
    TWin& w = *windows_[i];
    if (!w.Live || !IsWindowVisible(w.Hwnd)) continue;
    w.State = TWindowState::wsMinimized;
    TWindowListener* l = w.Listener;
    Guard([l] { l->WindowStateChanged(TWindowState::wsMinimized); });
    told = true;
  }
  // Nothing shown that could answer: minimize the entry itself.
  if (!told && !IsIconic(Native(app_))) ShowWindow(Native(app_), SW_MINIMIZE);
}

// ---- Windows

unsigned TWin32Backend::DpiAt(const TRect& Bounds) {
  const TScreenLayout now = ReadScreenLayout();
  const TMonitor* m = NearestMonitor(ToWindows(Bounds), now);
  return m ? m->Dpi : 96u;
}

TFrameMetrics TWin32Backend::FrameMetrics(const TWindowParams& Params) {
  // Looked up at run time: Windows 10 before 1607 lacks it, and has one density for all.
  using TAdjustForDpi = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
  static const TAdjustForDpi for_dpi = [] {
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    FARPROC f = user32 ? GetProcAddress(user32, "AdjustWindowRectExForDpi") : nullptr;
    return reinterpret_cast<TAdjustForDpi>(reinterpret_cast<void (*)()>(f));
  }();
  RECT r{0, 0, 0, 0};
  if (for_dpi == nullptr || !for_dpi(&r, FormStyle(Params), FALSE, 0, DpiAt(Params.Bounds))) {
    r = RECT{0, 0, 0, 0};
    AdjustWindowRectEx(&r, FormStyle(Params), FALSE, 0);
  }
  return TFrameMetrics{int(-r.left), int(-r.top), int(r.right), int(r.bottom)};
}

TWindowId TWin32Backend::CreateFormWindow(const TWindowParams& P, TWindowListener* Listener) {
  auto w = std::make_unique<TWin>();
  w->Listener = Listener;
  w->StayOnTop = P.StayOnTop;
  w->Normal = ToWindows(P.Bounds);
  w->Background = CreateSolidBrush(ToColorRef(P.Color));
  if (w->Background == nullptr) throw EOutOfResources("Cannot create the window's background brush: " + LastErrorText());
  TWin* rec = w.get();
  windows_.push_back(std::move(w));
  // Created hidden and in the normal state: a window made with WS_MINIMIZE would later be
  // restored at its minimized size.
  SetLastError(0);
  const TRect at = rec->Normal;
  HWND h = CreateWindowExW(0, kFormClass, Widen(P.Caption).c_str(), FormStyle(P), at.Left, at.Top, at.Width(),
                           at.Height(), Native(app_), nullptr, Instance(), this);
  if (h == nullptr) {
    const std::string why = LastErrorText();
    DeleteObject(rec->Background);
    windows_.pop_back();
    throw EOutOfResources("Cannot create the window \"" + P.Caption + "\": " + why);
  }
  rec->Hwnd = h;
  if (P.TransparentColor || P.AlphaBlend) {
    SetWindowLongPtrW(h, GWL_EXSTYLE, GetWindowLongPtrW(h, GWL_EXSTYLE) | WS_EX_LAYERED);
    const DWORD flags = (P.TransparentColor ? LWA_COLORKEY : 0) | (P.AlphaBlend ? LWA_ALPHA : 0);
    SetLayeredWindowAttributes(h, ToColorRef(P.TransparentColorValue), P.AlphaBlendValue, flags);
  }
  if (P.StayOnTop) SetWindowPos(h, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  ApplyAffinity(*rec);
  rec->Live = true;
  return Opaque(h);
}

void TWin32Backend::DestroyFormWindow(TWindowId Window) {
  auto it = std::find_if(windows_.begin(), windows_.end(), [&](const auto& w) { return Opaque(w->Hwnd) == Window; });
  if (it == windows_.end()) return;
  std::unique_ptr<TWin> w = std::move(*it);
  windows_.erase(it);
  // From here on the window procedure finds no record, so no message reaches the listener.
  DestroyWindow(w->Hwnd);
  DeleteObject(w->Background);
}

void TWin32Backend::Report(TWindowId Window) {
  TWin* w = Find(Window);
  if (w == nullptr || !w->Live) return;
  TWindowListener* l = w->Listener;
  const HWND h = w->Hwnd;
  const bool shown = IsWindowVisible(h) && !IsIconic(h);
  // Windows sends WM_MOVE before WM_SIZE: the state comes first, so that the form never takes
  // the bounds of a maximize for its normal ones.
  const TWindowState now = IsZoomed(h) ? TWindowState::wsMaximized : TWindowState::wsNormal;
  if (shown && now != w->State) {
    w->State = now;
    Guard([l, now] { l->WindowStateChanged(now); });
  }
  RECT outer, client;
  GetWindowRect(h, &outer);
  GetClientRect(h, &client);
  if (shown && now == TWindowState::wsNormal) w->Normal = ToRect(outer);
  const TRect o = ToProgram(ToRect(outer));
  Guard([l, o, client] { l->WindowBoundsChanged(o, int(client.right - client.left), int(client.bottom - client.top)); });
}

void TWin32Backend::ShowFormWindow(TWindowId Window, TWindowState State) {
  TWin* w = Find(Window);
  if (w == nullptr) return;
  HWND app = Native(app_);
  if (State == TWindowState::wsMinimized) {
    w->State = State;
    ShowWindow(w->Hwnd, SW_HIDE);
    if (!IsIconic(app)) ShowWindow(app, SW_MINIMIZE);
    return;
  }
  // The entry comes back first (it owns the form); the application window itself has no size.
  if (IsIconic(app)) ShowWindow(app, SW_RESTORE);
  else if (!IsWindowVisible(app)) ShowWindow(app, SW_SHOWNOACTIVATE);
  w->State = State;
  w->Shown = {};
  const HWND h = w->Hwnd;
  // Bounds left on a monitor that is gone come back on the nearest one that is there.
  TakeLayout();
  const TRect want = PlaceOnAMonitor(w->Normal, layout_);
  const bool moved = !(want == w->Normal);
  w->Normal = want;
  const auto place_normal = [&] {
    ShowWindow(h, SW_SHOWNORMAL);
    // A window manager may have chosen a place of its own while showing the window; the
    // stored bounds win.
    SetWindowPos(h, w->StayOnTop ? HWND_TOPMOST : nullptr, want.Left, want.Top, want.Width(), want.Height(),
                 w->StayOnTop ? 0 : SWP_NOZORDER);
  };
  if (State == TWindowState::wsMaximized) {
    RECT now{};
    GetWindowRect(h, &now);
    if (moved || (IsZoomed(h) && !LiesOnAMonitor(ToRect(now), layout_))) {
      // Its monitor is gone: first normal where it comes back, so that Windows maximizes it on
      // that monitor and its restore button brings it back there. The program asked for
      // maximized and hears of nothing in between.
      w->Live = false;
      place_normal();
      w->Live = true;
    }
    ShowWindow(h, SW_SHOWMAXIMIZED);
  } else {
    place_normal();
  }
  Report(Window);
}

void TWin32Backend::HideFormWindow(TWindowId Window) {
  if (TWin* w = Find(Window)) {
    w->Shown = {};
    ShowWindow(w->Hwnd, SW_HIDE);
  }
}

void TWin32Backend::SetWindowBounds(TWindowId Window, const TRect& Outer) {
  TWin* w = Find(Window);
  if (w == nullptr) return;
  w->Normal = ToWindows(Outer);
  const TRect at = w->Normal;
  if (!IsZoomed(w->Hwnd))
    SetWindowPos(w->Hwnd, nullptr, at.Left, at.Top, at.Width(), at.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
}

void TWin32Backend::InvalidateWindow(TWindowId Window) {
  if (TWin* w = Find(Window)) InvalidateRect(w->Hwnd, nullptr, FALSE);
}

// ---- Timers and the message loop

TTimerId TWin32Backend::StartTimer(unsigned IntervalMs, std::function<void()> OnTimer) {
  const uintptr_t id = next_timer_++;
  if (SetTimer(Native(app_), id, std::max(1u, IntervalMs), nullptr) == 0)
    throw EOutOfResources("Cannot start a timer of " + std::to_string(IntervalMs) + " ms: " + LastErrorText());
  timers_[id] = std::move(OnTimer);
  return id;
}

void TWin32Backend::StopTimer(TTimerId Timer) {
  if (timers_.erase(Timer)) KillTimer(Native(app_), Timer);
}

void TWin32Backend::RunMessageLoop() {
  MSG msg;
  while (!terminate_) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got <= 0) break;  // WM_QUIT, or an error that would repeat
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

void TWin32Backend::Terminate() {
  terminate_ = true;
  PostMessageW(Native(app_), WM_NULL, 0, 0);  // wakes GetMessage
}

void TWin32Backend::ShowException(const std::string& Message) {
  HWND owner = nullptr;
  for (const auto& w : windows_)
    if (IsWindowVisible(w->Hwnd) && !IsIconic(w->Hwnd)) { owner = w->Hwnd; break; }
  // Without a shown form to own it, the box must still come above the topmost form.
  const UINT flags = MB_OK | MB_ICONERROR | (owner ? 0 : MB_TOPMOST | MB_SETFOREGROUND);
  MessageBoxW(owner, Widen(Message).c_str(), Widen(title_.empty() ? "Error" : title_).c_str(), flags);
}

}  // namespace halvik::win32
