// The tick's screen copy on Windows: put off and taken from GDI where it is read, it gives the
// bytes of a copy of the whole screen made at once, and the screen image's history lets the
// filters keep their results while nothing changes behind the window.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bitmap/ABitmap.h"
#include "filters/ABitmapFilters32.h"
#include "filters/KeptResults.h"
#include "platform/core/Backend.h"
#include "platform/shared/ChangeHistory.h"
#include "platform/win32/Win32Api.h"
#include "platform/shared/Platform.h"

namespace halvik {
namespace {

// A top-level popup of one colour at a place on the screen, for the copy to see.
class TColourWindow {
 public:
  TColourWindow(const TRect& R, COLORREF C) : rect_(R), brush_(CreateSolidBrush(C)) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"HalvikScreenCopyTest";
    wc.hbrBackground = brush_;
    RegisterClassW(&wc);
    hwnd_ = CreateWindowExW(WS_EX_TOPMOST, L"HalvikScreenCopyTest", L"", WS_POPUP | WS_VISIBLE, R.Left, R.Top,
                            R.Width(), R.Height(), nullptr, nullptr, wc.hInstance, nullptr);
    Settle();
    ShowsOnScreen(C);
  }
  ~TColourWindow() {
    DestroyWindow(hwnd_);
    UnregisterClassW(L"HalvikScreenCopyTest", GetModuleHandleW(nullptr));
    DeleteObject(brush_);
    Settle();
  }
  void Recolour(COLORREF C) {
    DeleteObject(brush_);
    brush_ = CreateSolidBrush(C);
    SetClassLongPtrW(hwnd_, GCLP_HBRBACKGROUND, reinterpret_cast<LONG_PTR>(brush_));
    InvalidateRect(hwnd_, nullptr, TRUE);
    Settle();
    ShowsOnScreen(C);
  }
  // Paints R (in the window's own coordinates) in colour C, as a program draws into its window.
  void Paint(const TRect& R, COLORREF C) {
    ::HDC dc = ::GetDC(hwnd_);
    HBRUSH brush = CreateSolidBrush(C);
    const RECT r{R.Left, R.Top, R.Right, R.Bottom};
    ::FillRect(dc, &r, brush);
    DeleteObject(brush);
    ::ReleaseDC(hwnd_, dc);
    GdiFlush();
    Settle();
  }
  // Lets the window manager and the server show what was asked.
  static void Settle() {
    for (int i = 0; i < 20; ++i) {
      MSG m;
      while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
      Sleep(10);
    }
  }

 private:
  // Waits, 5 s at most, until the screen shows the colour at the window's centre: a loaded
  // machine's Wine may map or repaint it later than the settling above.
  void ShowsOnScreen(COLORREF C) const {
    ::HDC screen = ::GetDC(nullptr);
    for (int i = 0; i < 25 && GetPixel(screen, (rect_.Left + rect_.Right) / 2, (rect_.Top + rect_.Bottom) / 2) != C; ++i)
      Settle();
    ::ReleaseDC(nullptr, screen);
  }

  TRect rect_;
  HBRUSH brush_;
  HWND hwnd_ = nullptr;
};

std::vector<uint32_t> Area(TABitmap& B, const TRect& R) {
  std::vector<uint32_t> out;
  for (int y = R.Top; y < R.Bottom; ++y)
    for (int x = R.Left; x < R.Right; ++x) out.push_back(static_cast<const uint32_t*>(std::as_const(B).ScanLine(y))[x]);
  return out;
}

class Win32ScreenCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    w_ = Platform().ScreenWidth(), h_ = Platform().ScreenHeight();
    screen_dc_ = Platform().GetDC(0);
    ASSERT_NE(screen_dc_, nullptr);
  }
  void TearDown() override { Platform().ReleaseDC(0, screen_dc_); }
  // The tick's first steps: a fill, then the copy of the whole screen.
  void Copy(TABitmap& Into) {
    Into.Fill(0, 0, 0);
    ASSERT_TRUE(Platform().BitBlt(Into.Canvas().Handle(), 0, 0, Into.Width(), Into.Height(), screen_dc_, 0, 0, kSrcCopy));
  }
  // The same copy made by GDI at once, into a bitmap of GDI's own.
  std::vector<uint32_t> CopiedAtOnce(const TRect& R) {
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
    SelectObject(mem, old);
    DeleteObject(bmp);
    DeleteDC(mem);
    ::ReleaseDC(nullptr, screen);
    return out;
  }
  int w_ = 0, h_ = 0;
  HDC screen_dc_ = nullptr;
};

TEST_F(Win32ScreenCopyTest, AnAreaReadGivesWhatACopyOfTheWholeScreenGives) {
  TColourWindow window(TRect{100, 120, 260, 220}, RGB(200, 40, 90));
  TABitmap image;
  image.SetSize(w_, h_);
  Copy(image);
  const TRect area{80, 100, 300, 240};
  image.Store()->ReadArea(area);
  EXPECT_EQ(Area(image, area), CopiedAtOnce(area));
  EXPECT_EQ(Area(image, TRect{150, 150, 151, 151}), std::vector<uint32_t>{0xC8285A});
  // The rest, read whole, is the screen too.
  const TRect other{400, 300, 420, 310};
  EXPECT_EQ(Area(image, other), CopiedAtOnce(other));
}

// While nothing changes behind the window the tick's filters do nothing; a change there is
// seen by comparing the area taken with the one taken before, and the tick computes again.
TEST_F(Win32ScreenCopyTest, TheTickKeepsItsResultsUntilTheScreenChangesWhereItReads) {
  TColourWindow window(TRect{100, 120, 260, 220}, RGB(10, 120, 30));
  TABitmap image, work, out;
  image.SetSize(w_, h_);
  out.SetSize(120, 80);
  work.SetSize(240, 160);
  const auto tick = [&] {
    Copy(image);
    StretchBilinear(240, 160, image, 90, 110, 120, 80, 0, 0, work);
    BoxBlur(work, 1);
    StretchBilinear(120, 80, work, 0, 0, 240, 160, 0, 0, out);
    return Area(out, TRect{0, 0, 120, 80});
  };
  tick();
  const TKeptResultCounts still = KeptResultCounts();
  const std::vector<uint32_t> first = tick();
  EXPECT_EQ(KeptResultCounts().Computed, still.Computed) << "a still screen computes nothing";
  window.Recolour(RGB(240, 200, 10));
  const TKeptResultCounts before = KeptResultCounts();
  const std::vector<uint32_t> changed = tick();
  EXPECT_EQ(KeptResultCounts().Computed - before.Computed, 3u) << "a change behind the window computes the tick";
  EXPECT_NE(changed, first);
  // The same as computing every call.
  SetKeptResults(false);
  EXPECT_EQ(tick(), changed);
  SetKeptResults(true);
}

struct TQuietListener : TWindowListener {
  void WindowBoundsChanged(const TRect&, int, int) override {}
  void WindowStateChanged(TWindowState) override {}
  void WindowPaint() override { ++Paints; }
  void WindowClose() override {}
  int Paints = 0;
};

// The window is not repainted with the picture it already shows: the copy of a picture with the
// mark it last copied over the whole client area is left out, until a paint request, a size
// change or other drawing may have changed what the window shows.
TEST_F(Win32ScreenCopyTest, APictureTheWindowAlreadyShowsIsNotCopiedAgain) {
  TQuietListener listener;
  TWindowParams params;
  params.Bounds = Bounds(300, 300, 200, 150);
  params.Caption = "picture";
  const TWindowId id = Platform().CreateFormWindow(params, &listener);
  Platform().ShowFormWindow(id, TWindowState::wsNormal);
  TColourWindow::Settle();
  RECT r{};
  GetClientRect(win32::Native(id), &r);
  const int cw = r.right, ch = r.bottom;
  ASSERT_GT(cw, 10);
  ASSERT_GT(ch, 10);
  HDC dc = Platform().GetDC(id);
  const auto shown = [&] { return GetPixel(win32::Native(dc), 5, 5); };
  TABitmap picture;
  picture.SetSize(cw, ch);
  picture.Fill(0x10, 0x20, 0x30);
  std::as_const(picture).ScanLine(0);  // the fill done
  picture.Store()->SetMark(TContentMark{NewImageNumber(), 1});  // as a filter's result is marked
  const auto present = [&] { return Platform().BitBlt(dc, 0, 0, cw, ch, picture.Canvas().Handle(), 0, 0, kSrcCopy); };
  ASSERT_TRUE(present());
  EXPECT_EQ(shown(), RGB(0x30, 0x20, 0x10));
  // The picture's pixels change behind its mark's back: a copy that is left out shows it.
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  const RECT all{0, 0, cw, ch};
  ::FillRect(win32::Native(picture.Canvas().Handle()), &all, red);
  GdiFlush();
  ASSERT_TRUE(present());
  EXPECT_EQ(shown(), RGB(0x30, 0x20, 0x10)) << "the picture was copied again";
  // After a paint request the window may show anything: the picture is copied again.
  InvalidateRect(win32::Native(id), nullptr, TRUE);
  TColourWindow::Settle();
  EXPECT_GT(listener.Paints, 0);
  ASSERT_TRUE(present());
  EXPECT_EQ(shown(), RGB(255, 0, 0));
  DeleteObject(red);
  Platform().ReleaseDC(id, dc);
  Platform().DestroyFormWindow(id);
}

// The pixels of a window's client area as GDI reads them back, as 0x00RRGGBB.
std::vector<uint32_t> ClientPixels(HWND Window, int W, int H) {
  ::HDC dc = ::GetDC(Window);
  ::HDC mem = CreateCompatibleDC(dc);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = W;
  info.bmiHeader.biHeight = -H;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(mem, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(mem, bmp);
  ::BitBlt(mem, 0, 0, W, H, dc, 0, 0, SRCCOPY);
  GdiFlush();
  std::vector<uint32_t> out(static_cast<uint32_t*>(bits), static_cast<uint32_t*>(bits) + size_t(W) * size_t(H));
  for (uint32_t& p : out) p &= 0xFFFFFF;
  SelectObject(mem, old);
  DeleteObject(bmp);
  DeleteDC(mem);
  ::ReleaseDC(Window, dc);
  return out;
}

// The tick's picture after changes behind the area it reads reaches the window whole: the
// filters redo only what a change reaches, patching the output in place as a new version of
// the same picture, and that version is copied to the window, to its last row and column.
TEST_F(Win32ScreenCopyTest, APictureChangedInPartReachesTheWindowWhole) {
  const TRect back_area{60, 80, 460, 400};
  TColourWindow back(back_area, RGB(30, 90, 160));
  TQuietListener listener;
  TWindowParams params;
  params.Bounds = Bounds(600, 300, 260, 200);
  params.Caption = "picture";
  const TWindowId id = Platform().CreateFormWindow(params, &listener);
  Platform().ShowFormWindow(id, TWindowState::wsNormal);
  TColourWindow::Settle();
  RECT r{};
  GetClientRect(win32::Native(id), &r);
  const int cw = r.right, ch = r.bottom, x0 = 100, y0 = 120;
  ASSERT_GT(cw, 100);
  ASSERT_GT(ch, 60);
  TABitmap image, work, out;
  image.SetSize(w_, h_);
  work.SetSize(2 * cw, 2 * ch);
  out.SetSize(cw, ch);
  HDC dc = Platform().GetDC(id);
  const auto tick = [&] {
    Copy(image);
    StretchBilinear(2 * cw, 2 * ch, image, x0, y0, cw, ch, 0, 0, work);
    BoxBlur(work, 1);
    StretchBilinear(cw, ch, work, 0, 0, 2 * cw, 2 * ch, 0, 0, out);
    EXPECT_TRUE(Platform().BitBlt(dc, 0, 0, cw, ch, out.Canvas().Handle(), 0, 0, kSrcCopy));
  };
  const auto picture = [&] {
    std::vector<uint32_t> p = Area(out, TRect{0, 0, cw, ch});
    for (uint32_t& v : p) v &= 0xFFFFFF;
    return p;
  };
  // The window's pixels that are not the picture's; the first of them in First.
  const auto wrong = [&](std::string& First) {
    const std::vector<uint32_t> want = picture(), shown = ClientPixels(win32::Native(id), cw, ch);
    int n = 0;
    for (size_t i = 0; i < want.size(); ++i)
      if (shown[i] != want[i] && n++ == 0) First = std::to_string(i % size_t(cw)) + ", " + std::to_string(i / size_t(cw));
    return n;
  };
  std::string first;
  tick();
  EXPECT_EQ(wrong(first), 0) << "the first picture, first wrong pixel at " << first;
  // Changes inside the area the tick reads, relative to its corner: a dot, a row, a box on the
  // area's last row and one on its last column.
  const struct {
    const char* What;
    TRect Box;
    COLORREF Colour;
  } changes[] = {
      {"a dot", Bounds(40, 30, 1, 1), RGB(255, 255, 255)},
      {"a row", Bounds(10, 50, 90, 1), RGB(0, 0, 0)},
      {"on the last row", Bounds(20, ch - 1, 40, 1), RGB(40, 220, 60)},
      {"on the last column", Bounds(cw - 1, 20, 1, 30), RGB(200, 30, 130)},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.What);
    const std::vector<uint32_t> before = picture();
    const TKeptResultCounts counts = KeptResultCounts();
    back.Paint(Bounds(x0 - back_area.Left + c.Box.Left, y0 - back_area.Top + c.Box.Top, c.Box.Width(), c.Box.Height()),
               c.Colour);
    bool changed = false;
    for (int i = 0; i < 50 && !changed; ++i) {
      tick();
      changed = picture() != before;
      if (!changed) TColourWindow::Settle();
    }
    EXPECT_TRUE(changed) << "the change did not reach the picture";
    EXPECT_GT(KeptResultCounts().Patched, counts.Patched) << "the picture was not redone in part";
    EXPECT_EQ(wrong(first), 0) << "first wrong pixel at " << first;
  }
  Platform().ReleaseDC(id, dc);
  Platform().DestroyFormWindow(id);
}

}  // namespace
}  // namespace halvik
