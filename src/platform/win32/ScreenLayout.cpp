#include "platform/win32/ScreenLayout.h"

#include <algorithm>
#include <cstdint>

#include "platform/win32/Win32Api.h"

namespace halvik::win32 {
namespace {

TScreenLayoutSource g_replacement = nullptr;

// shcore's GetDpiForMonitor, looked up at run time: Windows before 8.1 lacks it.
using TGetDpiForMonitor = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
constexpr int kEffectiveDpi = 0;  // MDT_EFFECTIVE_DPI: the density Windows scales programs to

TGetDpiForMonitor MonitorDpiEntry() {
  static const TGetDpiForMonitor entry = [] {
    HMODULE shcore = LoadLibraryW(L"shcore.dll");
    FARPROC f = shcore ? GetProcAddress(shcore, "GetDpiForMonitor") : nullptr;
    return reinterpret_cast<TGetDpiForMonitor>(reinterpret_cast<void (*)()>(f));
  }();
  return entry;
}

// The one density of every monitor where Windows has no per-monitor one.
unsigned SystemDpi() {
  ::HDC screen = ::GetDC(nullptr);
  const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 0;
  if (screen) ::ReleaseDC(nullptr, screen);
  return dpi > 0 ? unsigned(dpi) : 96u;
}

BOOL CALLBACK AddMonitor(HMONITOR Monitor, ::HDC, LPRECT, LPARAM Data) {
  auto& layout = *reinterpret_cast<TScreenLayout*>(Data);
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  if (!GetMonitorInfoW(Monitor, &info)) return TRUE;
  TMonitor m;
  m.Bounds = TRect{int(info.rcMonitor.left), int(info.rcMonitor.top), int(info.rcMonitor.right), int(info.rcMonitor.bottom)};
  m.Work = TRect{int(info.rcWork.left), int(info.rcWork.top), int(info.rcWork.right), int(info.rcWork.bottom)};
  m.Primary = (info.dwFlags & MONITORINFOF_PRIMARY) != 0;
  UINT x = 0, y = 0;
  const TGetDpiForMonitor dpi = MonitorDpiEntry();
  m.Dpi = dpi && dpi(Monitor, kEffectiveDpi, &x, &y) == S_OK && x > 0 ? unsigned(x) : SystemDpi();
  layout.Monitors.push_back(m);
  return TRUE;
}

TScreenLayout SystemLayout() {
  TScreenLayout layout;
  layout.Virtual = Bounds(GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
                          GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN));
  EnumDisplayMonitors(nullptr, nullptr, &AddMonitor, reinterpret_cast<LPARAM>(&layout));
  // A session without a monitor it can name (some remote ones between two connections) still
  // has the primary's size.
  if (layout.Monitors.empty()) {
    const TRect primary = Bounds(0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    layout.Monitors.push_back(TMonitor{primary, primary, SystemDpi(), true});
  }
  if (IsEmpty(layout.Virtual)) {
    layout.Virtual = layout.Monitors.front().Bounds;
    for (const TMonitor& m : layout.Monitors) layout.Virtual = Union(layout.Virtual, m.Bounds);
  }
  return layout;
}

// How far apart two rectangles lie, squared: 0 when they touch or overlap.
int64_t GapSquared(const TRect& A, const TRect& B) {
  const int64_t dx = std::max<int64_t>({0, int64_t(B.Left) - A.Right, int64_t(A.Left) - B.Right});
  const int64_t dy = std::max<int64_t>({0, int64_t(B.Top) - A.Bottom, int64_t(A.Top) - B.Bottom});
  return dx * dx + dy * dy;
}

int64_t SharedPixels(const TRect& A, const TRect& B) {
  const TRect i = Intersect(A, B);
  return IsEmpty(i) ? 0 : int64_t(i.Width()) * i.Height();
}

}  // namespace

TScreenLayout ReadScreenLayout() { return g_replacement ? g_replacement() : SystemLayout(); }

TScreenLayoutSource ReplaceScreenLayout(TScreenLayoutSource Source) {
  const TScreenLayoutSource before = g_replacement;
  g_replacement = Source;
  return before;
}

const TMonitor* NearestMonitor(const TRect& R, const TScreenLayout& Layout) {
  const TMonitor* best = nullptr;
  int64_t best_shared = 0, best_gap = 0;
  for (const TMonitor& m : Layout.Monitors) {
    const int64_t shared = SharedPixels(R, m.Bounds), gap = GapSquared(R, m.Bounds);
    const bool better = best == nullptr || shared > best_shared || (shared == 0 && best_shared == 0 && gap < best_gap);
    if (better) {
      best = &m;
      best_shared = shared;
      best_gap = gap;
    }
  }
  return best;
}

bool LiesOnAMonitor(const TRect& R, const TScreenLayout& Layout) {
  for (const TMonitor& m : Layout.Monitors)
    if (SharedPixels(R, m.Bounds) > 0) return true;
  return false;
}

TRect PlaceOnAMonitor(const TRect& R, const TScreenLayout& Layout) {
  if (LiesOnAMonitor(R, Layout)) return R;
  const TMonitor* m = NearestMonitor(R, Layout);
  if (m == nullptr) return R;
  const TRect& work = IsEmpty(m->Work) ? m->Bounds : m->Work;
  // Into the work area from whichever side R lies beyond; the top-left corner wins where R is
  // larger than the work area.
  const int left = std::max(work.Left, std::min(R.Left, work.Right - R.Width()));
  const int top = std::max(work.Top, std::min(R.Top, work.Bottom - R.Height()));
  return Bounds(left, top, R.Width(), R.Height());
}

}  // namespace halvik::win32
