// The back end over the real user32, gdi32 and kernel32. Bitmaps are 32-bit DIB sections in
// memory DCs; the screen and window contexts are the real ones. The application owns a hidden
// window that carries the taskbar entry and owns every form, so that minimizing the
// application hides the form and leaves only the entry, and restoring the entry brings the
// form back at its stored bounds, or onto the nearest monitor when those lie on none any more.
// The program's screen is Windows' virtual screen, every monitor together: its positions, and
// the screen context's, count from the virtual screen's top-left corner, and are Windows' own
// less that corner.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/core/Backend.h"
#include "platform/win32/ScreenLayout.h"

namespace halvik::win32 {

class TWin32ScreenCopy;

class TWin32Backend : public TPlatformBackend {
 public:
  // Registers the window classes and creates the application window; raises EOutOfResources.
  TWin32Backend();
  ~TWin32Backend() override;
  TWin32Backend(const TWin32Backend&) = delete;
  TWin32Backend& operator=(const TWin32Backend&) = delete;
  std::string Name() const override { return "win32"; }

  // The hidden window that owns the forms and the taskbar entry (for tests and tools).
  TWindowId ApplicationWindow() const { return app_; }

  std::unique_ptr<TPixelStore> CreatePixelStore(int Width, int Height, int BitsPerPixel) override;
  HDC GetDC(TWindowId Window) override;
  int ReleaseDC(TWindowId Window, HDC Dc) override;
  // Real device contexts (this back end's, or any other GDI one) go to the real BitBlt and
  // FillRect; two generic (memory) contexts from before it was installed still copy; a copy
  // between one of each fails.
  bool BitBlt(HDC Dst, int X, int Y, int W, int H, HDC Src, int SrcX, int SrcY, uint32_t Rop) override;
  bool FillRect(HDC Dc, const TRect& Rect, TColor Color) override;
  // The virtual screen's size and where the primary monitor lies in it, as they were when the
  // back end was made or the display last changed.
  int ScreenWidth() override;
  int ScreenHeight() override;
  TPoint PrimaryOrigin() override;
  void SetApplicationTitle(const std::string& Title) override;
  void SetApplicationListener(TApplicationListener* Listener) override { app_listener_ = Listener; }
  TShowCommand StartupShowCommand() override;
  // The frame at the density of the monitor the bounds lie on.
  TFrameMetrics FrameMetrics(const TWindowParams& Params) override;
  // The density of the monitor that holds the most of Bounds (the program's coordinates), or
  // is nearest to them.
  unsigned DpiAt(const TRect& Bounds);
  TWindowId CreateFormWindow(const TWindowParams& Params, TWindowListener* Listener) override;
  void DestroyFormWindow(TWindowId Window) override;
  void ShowFormWindow(TWindowId Window, TWindowState State) override;
  void HideFormWindow(TWindowId Window) override;
  void SetWindowBounds(TWindowId Window, const TRect& Outer) override;
  void InvalidateWindow(TWindowId Window) override;
  TTimerId StartTimer(unsigned IntervalMs, std::function<void()> OnTimer) override;
  void StopTimer(TTimerId Timer) override;
  void RunMessageLoop() override;
  void Terminate() override;
  // A message box with the application's title; its modal loop keeps the timers running.
  void ShowException(const std::string& Message) override;

 private:
  friend struct TWin32Messages;
  struct TWin;
  using TDcSet = std::unordered_set<const void*>;
  // The device contexts this back end made, with the store behind each (null for GetDC's).
  using TDcMap = std::unordered_map<const void*, TPixelStore*>;
  TWin* Find(TWindowId Window) const;
  // A real GDI device context: one this back end made, or one Windows knows as a DC.
  bool IsReal(HDC Dc) const;
  // The store behind a context of a store's, null for any other.
  TPixelStore* StoreOf(HDC Dc) const;
  // Tells the window's listener its state (when the user changed it) and bounds as Windows has
  // them now.
  void Report(TWindowId Window);
  // Runs a call into the program; an exception that leaves it is shown and goes no further,
  // since it must never unwind through Windows' own frames.
  void Guard(const std::function<void()>& Call);
  // The user minimized the application (from its entry or a form): every shown form hears it.
  void MinimizeFromUser();
  // Asks Windows for the display affinity the system calls for now (DisplayAffinity.h).
  void ApplyAffinity(TWin& Window);
  // Reads the monitors again; when the virtual screen's corner moved, every form hears its bounds
  // in the new coordinates.
  void TakeLayout();
  // The display changed: the screen's context is taken again, and the monitors read again.
  void DisplayChanged();
  // Between the program's coordinates and Windows'.
  TRect ToWindows(const TRect& R) const;
  TRect ToProgram(const TRect& R) const;
  TPoint Origin() const { return TPoint{layout_.Virtual.Left, layout_.Virtual.Top}; }
  // The screen copy, made on first use; it holds the back end's context of the screen.
  TWin32ScreenCopy& ScreenCopy();

  TWindowId app_ = 0;
  bool session_notices_ = false;  // the application window hears the session turn remote or local
  TScreenLayout layout_;
  std::string title_;
  TApplicationListener* app_listener_ = nullptr;
  std::vector<std::unique_ptr<TWin>> windows_;  // in creation order
  std::map<uintptr_t, std::function<void()>> timers_;
  uintptr_t next_timer_ = 1;
  bool terminate_ = false;
  // The device contexts this back end made (stores' and GetDC's); shared with the stores,
  // which may outlive the back end.
  std::shared_ptr<TDcMap> dcs_ = std::make_shared<TDcMap>();
  TDcSet lent_;     // those of GetDC not yet released
  TDcSet screens_;  // those of them that show the whole screen
  std::unordered_map<const void*, TWindowId> clients_;  // and those of a window's client area
  // The window whose client area Dc draws into, null for any other context.
  TWin* ClientOf(HDC Dc) const;
  // The tick's screen copy, put off and taken where read; HALVIK_FULL_SCREEN_COPY=1 copies the
  // whole screen at once instead.
  std::shared_ptr<TWin32ScreenCopy> screen_copy_;
  bool plain_screen_copy_ = false;
};

}  // namespace halvik::win32
