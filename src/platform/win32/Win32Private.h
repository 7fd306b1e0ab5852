// What the Win32 back end's own files share: the window classes, colour and style helpers,
// what it keeps of each window, and the window procedures. Nothing outside src/platform/win32
// includes this.
#pragma once

#include "platform/win32/Win32Backend.h"
#include "platform/win32/Win32Api.h"

namespace halvik::win32 {

inline constexpr wchar_t kAppClass[] = L"HalvikApplication";
inline constexpr wchar_t kFormClass[] = L"HalvikForm";

// TColor is a COLORREF, or a system colour with the top bit set.
inline COLORREF ToColorRef(TColor C) { return (C & 0x80000000u) ? GetSysColor(int(C & 0xFF)) : COLORREF(C & 0xFFFFFF); }

inline DWORD FormStyle(const TWindowParams& P) {
  DWORD style = WS_CAPTION | WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
  if (P.Sizeable) style |= WS_THICKFRAME;
  if (P.SystemMenu) style |= WS_SYSMENU;
  if (P.MinimizeBox) style |= WS_MINIMIZEBOX;
  if (P.MaximizeBox) style |= WS_MAXIMIZEBOX;
  return style;
}

inline TRect ToRect(const RECT& R) { return TRect{int(R.left), int(R.top), int(R.right), int(R.bottom)}; }

inline HINSTANCE Instance() { return GetModuleHandleW(nullptr); }

struct TWin32Backend::TWin {
  HWND Hwnd = nullptr;
  TWindowListener* Listener = nullptr;
  HBRUSH Background = nullptr;
  bool Live = false;        // created: messages reach the listener
  bool StayOnTop = false;
  bool Iconic = false;      // minimized by Windows (the program itself hides the form instead)
  TWindowState State = TWindowState::wsNormal;
  // Normal-state outer bounds in Windows' coordinates, as the program last set or the user left them.
  TRect Normal;
  DWORD Affinity = 0;       // the display affinity Windows was last given for it
  // The mark of the picture last copied over the whole client area, empty once anything else
  // may have changed what the window shows (a paint request, a size change, other drawing).
  TContentMark Shown;
};

// The window procedures: they find their back end (or window) in the window's user data.
struct TWin32Messages {
  static LRESULT CALLBACK AppProc(HWND H, UINT Msg, WPARAM W, LPARAM L);
  static LRESULT CALLBACK FormProc(HWND H, UINT Msg, WPARAM W, LPARAM L);
  static TWin32Backend* BackendOf(HWND H) { return reinterpret_cast<TWin32Backend*>(GetWindowLongPtrW(H, GWLP_USERDATA)); }
};

}  // namespace halvik::win32
