// What the Win32 back end's tests share: a back end that keeps its error display to itself, a
// listener that records what it hears, the main form's settings, stand-ins for the monitors
// and the system, and the screen as GDI itself copies it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/Backend.h"
#include "platform/win32/DisplayAffinity.h"
#include "platform/win32/ScreenLayout.h"
#include "platform/win32/Win32Backend.h"
#include "platform/win32/Win32Api.h"

namespace halvik::testing {

// Keeps the exception display out of the way (a message box would wait for a person).
class TQuietBackend : public win32::TWin32Backend {
 public:
  void ShowException(const std::string& Message) override { Shown.push_back(Message); }
  std::vector<std::string> Shown;
};

struct TRecorder : TWindowListener, TApplicationListener {
  void WindowBoundsChanged(const TRect& O, int CW, int CH) override {
    Outer = O;
    ClientW = CW;
    ClientH = CH;
    ++Bounds;
  }
  void WindowStateChanged(TWindowState S) override { States.push_back(S); }
  void WindowPaint() override { ++Paints; }
  void WindowClose() override { ++Closes; }
  void ApplicationRestore() override { ++Restores; }
  TRect Outer;
  int ClientW = -1, ClientH = -1, Bounds = 0, Paints = 0, Closes = 0, Restores = 0;
  std::vector<TWindowState> States;
};

// The main form's settings.
inline TWindowParams FormParams() {
  TWindowParams p;
  p.Bounds = Bounds(216, 216, 356, 481);
  p.Caption = "-Halvik-";
  p.Color = clGray;
  p.TransparentColor = true;
  p.TransparentColorValue = clGray;
  p.StayOnTop = true;
  return p;
}

// Where Windows has a window, in its own coordinates.
inline TRect WindowRect(HWND H) {
  RECT r;
  GetWindowRect(H, &r);
  return TRect{int(r.left), int(r.top), int(r.right), int(r.bottom)};
}

inline TRect Moved(const TRect& R, int Dx, int Dy) { return TRect{R.Left + Dx, R.Top + Dy, R.Right + Dx, R.Bottom + Dy}; }

// Monitors that the display does not have, for as long as it lives: make it before the back end.
class TLayoutStandIn {
 public:
  explicit TLayoutStandIn(const win32::TScreenLayout& Layout) {
    Current() = Layout;
    before_ = win32::ReplaceScreenLayout(&Give);
  }
  ~TLayoutStandIn() { win32::ReplaceScreenLayout(before_); }
  TLayoutStandIn(const TLayoutStandIn&) = delete;
  TLayoutStandIn& operator=(const TLayoutStandIn&) = delete;
  // What the back end reads from now on.
  static win32::TScreenLayout& Current() {
    static win32::TScreenLayout layout;
    return layout;
  }

 private:
  static win32::TScreenLayout Give() { return Current(); }
  win32::TScreenLayoutSource before_ = nullptr;
};

// A layout of monitors, each given by its bounds and density; the first is the primary, and each
// work area is its monitor whole.
inline win32::TScreenLayout Layout(const std::vector<std::pair<TRect, unsigned>>& Monitors) {
  win32::TScreenLayout l;
  for (const auto& [bounds, dpi] : Monitors) {
    l.Monitors.push_back(win32::TMonitor{bounds, bounds, dpi, l.Monitors.empty()});
    l.Virtual = l.Monitors.size() == 1 ? bounds : Union(l.Virtual, bounds);
  }
  return l;
}

// A build of Windows and a kind of session, for as long as it lives.
class TSystemStandIn {
 public:
  TSystemStandIn(DWORD Build, bool Remote) {
    build_ = Build;
    remote_ = Remote;
    before_build_ = win32::ReplaceBuildSource([] { return build_; });
    before_session_ = win32::ReplaceSessionSource([] { return remote_; });
  }
  ~TSystemStandIn() {
    win32::ReplaceBuildSource(before_build_);
    win32::ReplaceSessionSource(before_session_);
  }
  TSystemStandIn(const TSystemStandIn&) = delete;
  TSystemStandIn& operator=(const TSystemStandIn&) = delete;
  static void SetRemote(bool Remote) { remote_ = Remote; }

 private:
  static inline DWORD build_ = 0;
  static inline bool remote_ = false;
  win32::TBuildSource before_build_ = nullptr;
  win32::TSessionSource before_session_ = nullptr;
};

// Lets Windows and the X server show what was asked.
inline void Settle(int Rounds = 20) {
  for (int i = 0; i < Rounds; ++i) {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    Sleep(10);
  }
}

// The colour of a pattern at a screen point (Windows' coordinates): a hash of both coordinates,
// so that a copy taken any distance off shows, a monitor's width off included. Never the key grey.
inline uint32_t PatternAt(int X, int Y) {
  uint32_t h = uint32_t(X) * 0x9E3779B1u ^ uint32_t(Y) * 0x85EBCA77u;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h &= 0xFFFFFF;
  return h == 0x808080 ? 0x808081 : h;
}

// A popup that shows the pattern of the screen points it covers.
class TPatternWindow {
 public:
  explicit TPatternWindow(const TRect& R) : rect_(R) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = &Proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"HalvikPatternTest";
    RegisterClassW(&wc);
    hwnd_ = CreateWindowExW(0, L"HalvikPatternTest", L"", WS_POPUP | WS_VISIBLE, R.Left, R.Top, R.Width(), R.Height(),
                            nullptr, nullptr, wc.hInstance, nullptr);
    Settle();
  }
  ~TPatternWindow() {
    DestroyWindow(hwnd_);
    UnregisterClassW(L"HalvikPatternTest", GetModuleHandleW(nullptr));
    Settle();
  }
  TPatternWindow(const TPatternWindow&) = delete;
  TPatternWindow& operator=(const TPatternWindow&) = delete;

 private:
  static LRESULT CALLBACK Proc(HWND H, UINT Msg, WPARAM W, LPARAM L) {
    if (Msg != WM_PAINT) return DefWindowProcW(H, Msg, W, L);
    PAINTSTRUCT ps;
    ::HDC dc = BeginPaint(H, &ps);
    RECT r;
    GetClientRect(H, &r);
    POINT origin{0, 0};
    ClientToScreen(H, &origin);
    const int w = r.right, h = r.bottom;
    std::vector<uint32_t> pixels(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) pixels[size_t(y) * size_t(w) + size_t(x)] = PatternAt(origin.x + x, origin.y + y);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    SetDIBitsToDevice(dc, 0, 0, DWORD(w), DWORD(h), 0, 0, 0, UINT(h), pixels.data(), &info, DIB_RGB_COLORS);
    EndPaint(H, &ps);
    return 0;
  }
  TRect rect_;
  HWND hwnd_ = nullptr;
};

// R of the screen (Windows' coordinates) as GDI copies it at once, row by row, 0x00RRGGBB.
inline std::vector<uint32_t> ScreenAsGdiCopiesIt(const TRect& R) {
  ::HDC screen = ::GetDC(nullptr);
  ::HDC mem = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = R.Width();
  info.bmiHeader.biHeight = -R.Height();
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(mem, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(mem, bmp);
  ::BitBlt(mem, 0, 0, R.Width(), R.Height(), screen, R.Left, R.Top, SRCCOPY);
  GdiFlush();
  std::vector<uint32_t> out(static_cast<uint32_t*>(bits), static_cast<uint32_t*>(bits) + size_t(R.Width()) * R.Height());
  for (uint32_t& p : out) p &= 0xFFFFFF;
  SelectObject(mem, old);
  DeleteObject(bmp);
  DeleteDC(mem);
  ::ReleaseDC(nullptr, screen);
  return out;
}

}  // namespace halvik::testing
