// Times, on the Windows machine it runs on, the Windows program's screen copy and its whole
// tick, and prints one table: a GDI copy of the whole screen and of the default window's area
// only, the fill of the screen bitmap, the tick computed in full with each of the two copies,
// and the program's own tick on a still screen (the copy put off and taken where it is read). Every figure
// is the median of 100 runs after one run that is not counted. Around the runs it prints the
// process's GDI and USER object counts, so that a long run shows whether anything leaks. The
// tick is the program's own (Unit1.cpp's Timer1Timer) with its own bitmaps and filters; it draws
// into a memory DC of the client's size, not a window, so that nothing of the tool shows on the
// screen it copies. The screen is every monitor; the default window's area is on the primary.
// Usage: halvik_gdi_timing.exe   (a console program; the table goes to standard output)
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/ABitmap.h"
#include "filters/ABitmapFilters32.h"
#include "filters/CpuFeatures.h"
#include "filters/KernelChoice.h"
#include "filters/KeptResults.h"
#include "platform/core/DeviceContext.h"
#include "platform/vcl/Gdi.h"
#include "platform/win32/Win32Backend.h"
#include "platform/win32/Win32Api.h"
#include "platform/shared/Platform.h"

namespace halvik {
namespace {

constexpr int kRuns = 100;
// The default window's client area and where the tick reads the screen for it, from the primary
// monitor's corner: the form's Left, and its Top plus the 25 pixels the program takes for the
// title bar.
constexpr int kClientWidth = 340, kClientHeight = 442, kReadLeft = 216, kReadTop = 216 + 25;
// The bilinear enlargement reads one pixel right of and below its area; two on every side is
// what a copy of only the area would take.
constexpr int kMargin = 2;

struct TArea {
  int Left, Top, Width, Height;
};

// The process's GDI and USER objects as Windows counts them (GetGuiResources); -1 where it does
// not (Wine's is a stub that fails).
struct TGuiObjects {
  long long Gdi = -1, User = -1;
};

TGuiObjects CountGuiObjects() {
  TGuiObjects n;
  SetLastError(0);
  const DWORD gdi = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
  if (gdi != 0 || GetLastError() == 0) n.Gdi = gdi;
  SetLastError(0);
  const DWORD user = GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS);
  if (user != 0 || GetLastError() == 0) n.User = user;
  return n;
}

std::string Count(long long N) { return N < 0 ? std::string("not counted here") : std::to_string(N); }

void PrintGuiObjects(const char* What, const TGuiObjects& Before, const TGuiObjects& After) {
  std::printf("GDI objects %s: %s before the runs, %s after; USER objects: %s before, %s after\n", What,
              Count(Before.Gdi).c_str(), Count(After.Gdi).c_str(), Count(Before.User).c_str(), Count(After.User).c_str());
}

double ProcessCpuMs() {
  FILETIME created, ended, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user);
  auto ticks = [](const FILETIME& T) { return (uint64_t(T.dwHighDateTime) << 32) | T.dwLowDateTime; };
  return double(ticks(kernel) + ticks(user)) / 1e4;  // 100 ns units
}

double WallMs() {
  static const double per_ms = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return double(f.QuadPart) / 1e3;
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return double(now.QuadPart) / per_ms;
}

// The smallest step by which the process's processor time moves: Windows counts it by the
// clock tick (often 15.6 ms), so a median of short runs can be 0; the mean over all runs is
// then the figure to read.
double ProcessCpuStepMs() {
  double best = 1e9;
  for (int i = 0; i < 5; ++i) {
    const double start = ProcessCpuMs(), deadline = WallMs() + 200;
    double now = start;
    while (now == start && WallMs() < deadline) now = ProcessCpuMs();
    if (now > start) best = std::min(best, now - start);
  }
  return best;
}

struct TTiming {
  double WallMedian, CpuMedian, CpuMean;
};

double Median(std::vector<double> V) {
  std::sort(V.begin(), V.end());
  return V.size() % 2 ? V[V.size() / 2] : (V[V.size() / 2 - 1] + V[V.size() / 2]) / 2;
}

TTiming Time(const std::function<void()>& Run) {
  Run();  // first touches of the pages and GDI's own set-up are not what is measured
  std::vector<double> wall, cpu;
  const double cpu_start = ProcessCpuMs();
  for (int i = 0; i < kRuns; ++i) {
    const double w0 = WallMs(), c0 = ProcessCpuMs();
    Run();
    const double c1 = ProcessCpuMs(), w1 = WallMs();
    wall.push_back(w1 - w0);
    cpu.push_back(c1 - c0);
  }
  return {Median(wall), Median(cpu), (ProcessCpuMs() - cpu_start) / kRuns};
}

[[noreturn]] void Fail(const std::string& What) {
  std::fprintf(stderr, "halvik_gdi_timing: %s\n", What.c_str());
  std::exit(1);
}

class TTick {
 public:
  // Area and the place the tick reads (ReadLeft, ReadTop) are in the back end's screen
  // coordinates, which count from the virtual screen's corner.
  TTick(int ScreenWidth, int ScreenHeight, TArea Area, int ReadLeft, int ReadTop)
      : area_(Area), read_left_(ReadLeft), read_top_(ReadTop) {
    screen_.SetSize(ScreenWidth, ScreenHeight);
    work_.SetSize(2 * kClientWidth, 2 * kClientHeight);
    output_.SetSize(kClientWidth, kClientHeight);
    shown_.SetSize(kClientWidth, kClientHeight);
    screen_dc_ = GetDC(0);
    if (screen_dc_ == nullptr) Fail("GetDC(0) gave no screen device context");
  }
  ~TTick() { ReleaseDC(0, screen_dc_); }

  void CopyWholeScreen() {
    Check(BitBlt(screen_.Canvas().Handle(), 0, 0, screen_.Width(), screen_.Height(), screen_dc_, 0, 0, kSrcCopy));
    GdiFlush();
  }
  void CopyArea() {
    Check(BitBlt(screen_.Canvas().Handle(), area_.Left, area_.Top, area_.Width, area_.Height, screen_dc_, area_.Left,
                 area_.Top, kSrcCopy));
    GdiFlush();
  }
  void Fill() { screen_.Fill(0, 0, 0); }
  // Timer1Timer's steps, with the screen copy of either kind.
  void Run(bool WholeScreen) {
    screen_.Fill(0, 0, 0);
    if (WholeScreen) CopyWholeScreen();
    else CopyArea();
    Filter();
    Check(BitBlt(shown_.Canvas().Handle(), 0, 0, kClientWidth, kClientHeight, output_.Canvas().Handle(), 0, 0, kSrcCopy));
    GdiFlush();
  }

  // The same picture from the whole screen and from the area alone, of one copy of the screen:
  // otherwise the two ticks timed would not be doing the same work.
  bool AreaGivesTheSamePicture() {
    CopyWholeScreen();
    TABitmap whole;
    whole.SetSize(screen_.Width(), screen_.Height());
    Check(BitBlt(whole.Canvas().Handle(), 0, 0, whole.Width(), whole.Height(), screen_.Canvas().Handle(), 0, 0, kSrcCopy));
    Filter();
    const std::vector<uint32_t> from_whole = Pixels(output_);
    screen_.Fill(0, 0, 0);
    Check(BitBlt(screen_.Canvas().Handle(), area_.Left, area_.Top, area_.Width, area_.Height, whole.Canvas().Handle(),
                 area_.Left, area_.Top, kSrcCopy));
    Filter();
    return Pixels(output_) == from_whole;
  }

 private:
  void Filter() {
    StretchBilinear(work_.Width(), work_.Height(), screen_, read_left_, read_top_, kClientWidth, kClientHeight, 0, 0,
                    work_);
    BoxBlur(work_, 1);
    StretchBilinear(kClientWidth, kClientHeight, work_, 0, 0, work_.Width(), work_.Height(), 0, 0, output_);
  }
  static void Check(bool Copied) {
    if (!Copied) Fail("BitBlt failed: " + win32::LastErrorText());
  }
  static std::vector<uint32_t> Pixels(const TABitmap& B) {
    std::vector<uint32_t> out;
    for (int y = 0; y < B.Height(); ++y) {
      const auto* row = static_cast<const uint32_t*>(B.ScanLine(y));
      out.insert(out.end(), row, row + B.Width());
    }
    return out;
  }

  TArea area_;
  int read_left_, read_top_;
  TABitmap screen_, work_, output_, shown_;
  HDC screen_dc_ = nullptr;
};

std::string WindowsVersion() {
  using TRtlGetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  std::string text = "Windows";
  // RtlGetVersion tells the real version, whatever the manifest says.
  if (auto get = reinterpret_cast<TRtlGetVersion>(reinterpret_cast<void (*)()>(GetProcAddress(ntdll, "RtlGetVersion")))) {
    OSVERSIONINFOW v{};
    v.dwOSVersionInfoSize = sizeof(v);
    if (get(&v) == 0)
      text += " " + std::to_string(v.dwMajorVersion) + "." + std::to_string(v.dwMinorVersion) + " build " +
              std::to_string(v.dwBuildNumber);
  }
  // Wine's ntdll names itself; then this is no real Windows.
  using TWineVersion = const char*(CDECL*)();
  if (auto wine = reinterpret_cast<TWineVersion>(reinterpret_cast<void (*)()>(GetProcAddress(ntdll, "wine_get_version"))))
    text += ", under Wine " + std::string(wine()) + " (a stand-in, not Windows)";
  return text;
}

int Main() {
  // The plain way first: every copy of the whole screen made at once, every filter computed.
  _putenv("HALVIK_FULL_SCREEN_COPY=1");
  SetKeptResults(false);
  auto plain = std::make_unique<win32::TWin32Backend>();
  win32::TWin32Backend& backend = *plain;
  SetPlatform(&backend);
  // The whole virtual screen, every monitor; the default window's place is on the primary one.
  const int sw = backend.ScreenWidth(), sh = backend.ScreenHeight();
  const TPoint primary = backend.PrimaryOrigin();
  const int read_left = primary.X + kReadLeft, read_top = primary.Y + kReadTop;
  const int left = std::max(0, read_left - kMargin), top = std::max(0, read_top - kMargin);
  const int right = std::min(sw, read_left + kClientWidth + kMargin);
  const int bottom = std::min(sh, read_top + kClientHeight + kMargin);
  if (right <= left || bottom <= top) Fail("the screen (" + std::to_string(sw) + "x" + std::to_string(sh) +
                                           ") does not reach the default window's area");
  const TArea area{left, top, right - left, bottom - top};

  const TCpuIdentity cpu = DetectCpuIdentity();
  SYSTEM_INFO si;
  GetSystemInfo(&si);
  char date[16];
  const std::time_t now = std::time(nullptr);
  std::strftime(date, sizeof date, "%Y-%m-%d", std::gmtime(&now));
  std::printf("halvik_gdi_timing, %s: %s\n", date, WindowsVersion().c_str());
  std::printf("processor: %s (%s family %u, model %u), %lu logical processors; filters: %s\n", cpu.Brand.c_str(),
              cpu.Vendor.c_str(), cpu.Family, cpu.Model, static_cast<unsigned long>(si.dwNumberOfProcessors),
              KernelName(ActiveKernels()));
  std::printf("screen (every monitor): %dx%d, the primary monitor's corner at (%d, %d) in it; the default window's "
              "client %dx%d, read at (%d, %d); its area with a margin of %d: %dx%d at (%d, %d)\n",
              sw, sh, primary.X, primary.Y, kClientWidth, kClientHeight, read_left, read_top, kMargin, area.Width,
              area.Height, area.Left, area.Top);

  TGuiObjects plain_objects[2];
  {  // the bitmaps and the screen's context go before the back end is taken away
    TTick tick(sw, sh, area, read_left, read_top);
    if (!tick.AreaGivesTheSamePicture()) Fail("the area copied does not give the picture the whole screen gives");
    const double step = ProcessCpuStepMs();
    std::printf("processor time moves in steps of %.3f ms here; medians and means of %d runs, ms\n\n", step, kRuns);

    struct TRow {
      std::string What;
      std::function<void()> Run;
    };
    const std::string whole = std::to_string(sw) + "x" + std::to_string(sh);
    const std::string part = std::to_string(area.Width) + "x" + std::to_string(area.Height);
    const TRow rows[] = {
        {"BitBlt of the whole screen (" + whole + ") into a 32-bit DIB section", [&] { tick.CopyWholeScreen(); }},
        {"BitBlt of the window's area only (" + part + ")", [&] { tick.CopyArea(); }},
        {"fill of the screen bitmap (" + whole + ")", [&] { tick.Fill(); }},
        {"tick computed in full: fill, whole screen copied, enlarge, blur, shrink, BitBlt to a memory DC",
         [&] { tick.Run(true); }},
        {"tick with only the area copied", [&] { tick.Run(false); }},
    };
    std::printf("| what | wall, median | processor, median | processor, mean |\n|---|---:|---:|---:|\n");
    const TGuiObjects before = CountGuiObjects();
    for (const TRow& r : rows) {
      const TTiming t = Time(r.Run);
      std::printf("| %s | %.3f | %.3f | %.3f |\n", r.What.c_str(), t.WallMedian, t.CpuMedian, t.CpuMean);
      std::fflush(stdout);
    }
    plain_objects[0] = before;
    plain_objects[1] = CountGuiObjects();
  }
  SetPlatform(nullptr);
  plain.reset();
  // Then the program's own way: the copy put off and taken where the tick reads, compared with
  // what was taken there before, and the filters' results kept while nothing changed.
  _putenv("HALVIK_FULL_SCREEN_COPY=");
  SetKeptResults(true);
  {
    win32::TWin32Backend kept;
    SetPlatform(&kept);
    {
      TTick tick(sw, sh, area, read_left, read_top);
      tick.Run(true);
      const TGuiObjects before = CountGuiObjects();
      const TTiming t = Time([&] { tick.Run(true); });
      const TGuiObjects after = CountGuiObjects();
      std::printf("| %s | %.3f | %.3f | %.3f |\n\n",
                  "the program's tick on a still screen: the copy taken where read and compared, results kept",
                  t.WallMedian, t.CpuMedian, t.CpuMean);
      PrintGuiObjects("around the first five rows", plain_objects[0], plain_objects[1]);
      PrintGuiObjects("around the last row", before, after);
    }
    SetPlatform(nullptr);
  }
  return 0;
}

}  // namespace
}  // namespace halvik

int main() { return halvik::Main(); }
