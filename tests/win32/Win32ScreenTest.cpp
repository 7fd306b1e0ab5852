// The Win32 back end's screen: every monitor as one screen whose coordinates count from its
// top-left corner, the form brought back onto a monitor, the display changing, and densities.
// Wine under Xvfb has one monitor; the monitors it lacks come from a stand-in layout, with the
// display's own 1280x1024 as the primary, so that what the back end shows lands on the screen.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/Unit1.h"
#include "platform/vcl/Forms.h"
#include "platform/shared/Platform.h"
#include "support/ProgramState.h"
#include "support/StatePrinters.h"
#include "ProgramPicture.h"
#include "Win32Support.h"

namespace halvik {
namespace {

using testing::FormParams;
using testing::Layout;
using testing::Moved;
using testing::TLayoutStandIn;
using testing::TQuietBackend;
using testing::TRecorder;
using testing::WindowRect;
using win32::Native;
using win32::TScreenLayout;

const TRect kPrimary{0, 0, 1280, 1024};  // the display's own
// A monitor of 1024x768 left of the primary and 300 pixels higher: negative coordinates both ways.
const TRect kLeftAbove{-1024, -300, 0, 468};

TScreenLayout PrimaryAndLeftAbove() { return Layout({{kPrimary, 96}, {kLeftAbove, 144}}); }

// ---- Where the form goes when it comes back: the rule alone

TEST(Win32Placement, BoundsOnNoMonitorComeBackWholeOnTheNearestOneAtTheirSize) {
  TScreenLayout layout = PrimaryAndLeftAbove();
  layout.Monitors[0].Work = TRect{0, 0, 1280, 984};  // a taskbar at the primary's bottom
  const struct {
    const char* What;
    TRect Bounds, Placed;
  } cases[] = {
      {"on the primary", Bounds(216, 216, 356, 481), Bounds(216, 216, 356, 481)},
      {"on the left monitor", Bounds(-900, -200, 356, 481), Bounds(-900, -200, 356, 481)},
      {"across both", Bounds(-100, 50, 356, 481), Bounds(-100, 50, 356, 481)},
      {"mostly off the primary's right edge", Bounds(1270, 600, 356, 481), Bounds(1270, 600, 356, 481)},
      {"far right of the primary", Bounds(5000, 100, 356, 481), Bounds(1280 - 356, 100, 356, 481)},
      {"far below and right", Bounds(3000, 3000, 356, 481), Bounds(1280 - 356, 984 - 481, 356, 481)},
      {"below the primary, under its taskbar", Bounds(100, 1100, 356, 481), Bounds(100, 984 - 481, 356, 481)},
      {"far up and left", Bounds(-5000, -5000, 356, 481), Bounds(-1024, -300, 356, 481)},
      {"above the left monitor", Bounds(-600, -900, 356, 481), Bounds(-600, -300, 356, 481)},
      {"larger than the monitor it comes to", Bounds(-9000, 0, 2000, 1500), Bounds(-1024, -300, 2000, 1500)},
  };
  for (const auto& c : cases) EXPECT_EQ(win32::PlaceOnAMonitor(c.Bounds, layout), c.Placed) << c.What;
}

TEST(Win32Placement, TheNearestMonitorHoldsTheMostOfTheBoundsOrLiesClosest) {
  const TScreenLayout layout = PrimaryAndLeftAbove();
  const struct {
    TRect Bounds;
    TRect Monitor;
  } cases[] = {
      {Bounds(100, 100, 50, 50), kPrimary},
      {Bounds(-100, 100, 300, 50), kPrimary},   // more on the primary
      {Bounds(-300, 100, 250, 50), kLeftAbove},  // more on the left one
      {Bounds(-2000, -2000, 10, 10), kLeftAbove},
      {Bounds(4000, 0, 10, 10), kPrimary},
      {Bounds(-500, 600, 10, 10), kLeftAbove},   // 132 below the left one, 500 left of the primary
  };
  for (const auto& c : cases) {
    const win32::TMonitor* m = win32::NearestMonitor(c.Bounds, layout);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Bounds, c.Monitor) << ::testing::PrintToString(c.Bounds);
  }
  EXPECT_EQ(win32::NearestMonitor(Bounds(0, 0, 1, 1), TScreenLayout{}), nullptr);
}

// ---- The back end on a layout of two monitors

class Win32Screen : public ::testing::Test {
 protected:
  void SetUp() override {
    SetPlatform(&backend_);
    backend_.SetApplicationListener(&rec_);
  }
  void TearDown() override {
    if (form_) backend_.DestroyFormWindow(form_);
    SetPlatform(nullptr);
  }
  // The program's coordinates of a rectangle given in Windows'.
  static TRect Program(const TRect& R) { return Moved(R, 1024, 300); }
  void MakeForm(const TRect& ProgramBounds) {
    TWindowParams p = FormParams();
    p.Bounds = ProgramBounds;
    form_ = backend_.CreateFormWindow(p, &rec_);
  }
  TLayoutStandIn stand_in_{PrimaryAndLeftAbove()};  // before the back end, which reads it
  TQuietBackend backend_;
  TRecorder rec_;
  TWindowId form_ = 0;
};

TEST_F(Win32Screen, TheScreenIsEveryMonitorAndThePrimaryLiesWhereTheVirtualScreensCornerPutsIt) {
  EXPECT_EQ(backend_.ScreenWidth(), 2304);
  EXPECT_EQ(backend_.ScreenHeight(), 1324);
  EXPECT_EQ(backend_.PrimaryOrigin(), (TPoint{1024, 300}));
}

// Every entry that takes or gives a window's position: the program's coordinates are Windows'
// less the virtual screen's corner (-1024, -300).
TEST_F(Win32Screen, EveryWindowPositionCountsFromTheVirtualScreensCorner) {
  MakeForm(Program(Bounds(216, 216, 356, 481)));
  const HWND form = Native(form_);
  using enum TWindowState;
  const struct {
    const char* What;
    std::function<void()> Do;
    TRect Windows;  // where Windows has the form
    bool Told;      // whether the listener heard those bounds
  } steps[] = {
      {"made", [] {}, Bounds(216, 216, 356, 481), false},
      {"set while hidden", [&] { backend_.SetWindowBounds(form_, Program(Bounds(-900, -250, 300, 200))); },
       Bounds(-900, -250, 300, 200), false},
      {"shown", [&] { backend_.ShowFormWindow(form_, wsNormal); }, Bounds(-900, -250, 300, 200), true},
      {"moved by Windows", [&] { SetWindowPos(form, nullptr, 300, 400, 320, 240, SWP_NOZORDER | SWP_NOACTIVATE); },
       Bounds(300, 400, 320, 240), true},
      {"set while shown", [&] { backend_.SetWindowBounds(form_, Program(Bounds(-50, 20, 400, 300))); },
       Bounds(-50, 20, 400, 300), true},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.What);
    step.Do();
    EXPECT_EQ(WindowRect(form), step.Windows);
    if (step.Told) {
      EXPECT_EQ(rec_.Outer, Program(step.Windows));
    }
  }
  // Maximized, it is told where Windows put it, in the program's coordinates.
  SendMessageW(form, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  EXPECT_EQ(rec_.Outer, Program(WindowRect(form)));
  // The frame at the density of the monitor the bounds lie on.
  EXPECT_EQ(backend_.DpiAt(Program(Bounds(216, 216, 356, 481))), 96u);
  EXPECT_EQ(backend_.DpiAt(Program(Bounds(-900, -250, 300, 200))), 144u);
  EXPECT_EQ(backend_.DpiAt(Program(Bounds(-300, 100, 250, 50))), 144u) << "the most of it on the left monitor";
  EXPECT_EQ(backend_.DpiAt(Program(Bounds(4000, 4000, 10, 10))), 96u) << "nearest the primary";
}

// Copies from the screen's context, whether put off and taken where read or made at once, a fill
// of it and a copy into it count from the virtual screen's corner too.
TEST_F(Win32Screen, TheScreensContextCountsFromTheVirtualScreensCorner) {
  const TRect patterned{100, 100, 612, 500};
  testing::TPatternWindow pattern(patterned);
  const TRect area{150, 140, 470, 380};  // Windows' coordinates, inside the pattern
  ASSERT_EQ(testing::ScreenAsGdiCopiesIt(Bounds(area.Left, area.Top, 1, 1))[0], testing::PatternAt(150, 140))
      << "the pattern does not show";
  HDC screen = backend_.GetDC(0);
  ASSERT_NE(screen, nullptr);
  // The whole screen into an image of its size, put off and taken where read.
  TABitmap whole;
  whole.SetSize(backend_.ScreenWidth(), backend_.ScreenHeight());
  ASSERT_TRUE(backend_.BitBlt(whole.Canvas().Handle(), 0, 0, whole.Width(), whole.Height(), screen, 0, 0, kSrcCopy));
  const TRect in_program = Program(area);
  // Taken there first, as the tick's enlargement takes it: the rest of the image lies partly on
  // the monitor Wine lacks, where its copy fails and leaves black.
  whole.Store()->ReadArea(in_program);
  std::vector<uint32_t> got;
  for (int y = in_program.Top; y < in_program.Bottom; ++y)
    for (int x = in_program.Left; x < in_program.Right; ++x)
      got.push_back(static_cast<const uint32_t*>(std::as_const(whole).ScanLine(y))[x] & 0xFFFFFF);
  const std::vector<uint32_t> want = testing::ScreenAsGdiCopiesIt(area);
  EXPECT_TRUE(got == want) << "the copy put off";
  // Part of the screen, copied at once.
  TABitmap part;
  part.SetSize(area.Width(), area.Height());
  ASSERT_TRUE(backend_.BitBlt(part.Canvas().Handle(), 0, 0, area.Width(), area.Height(), screen, in_program.Left,
                              in_program.Top, kSrcCopy));
  EXPECT_TRUE(testing::Colours(part) == want) << "the copy made at once";
  // A fill of the screen's context, and a copy into it, land where the program says (on the bare
  // desktop: a window over it would paint it over). Two colours each, since the desktop keeps
  // what an earlier test drew there; black at the end, as it was.
  const TRect bare = Bounds(800, 700, 8, 8);
  for (const TColor colour : {TColor(0x3020F0), TColor(0x40E010)}) {
    ASSERT_TRUE(backend_.FillRect(screen, Program(bare), colour));
    EXPECT_EQ(testing::ScreenAsGdiCopiesIt(bare), std::vector<uint32_t>(64, ColorToPixel(colour)));
    TABitmap other;
    other.SetSize(8, 8);
    other.Fill(0x90, uint8_t(colour >> 8), 0x20);
    ASSERT_TRUE(backend_.BitBlt(screen, Program(bare).Left, Program(bare).Top, 8, 8, other.Canvas().Handle(), 0, 0, kSrcCopy));
    EXPECT_EQ(testing::ScreenAsGdiCopiesIt(bare), std::vector<uint32_t>(64, 0x200090 | (colour & 0xFF00)));
  }
  backend_.FillRect(screen, Program(bare), clBlack);
  EXPECT_EQ(backend_.ReleaseDC(0, screen), 1);
}

// A display change reads the monitors again: the primary alone now, the program's coordinates
// are Windows' own, the shown form hears its bounds in them and copies read from the new corner.
TEST_F(Win32Screen, AfterTheDisplayChangesThePositionsCountFromTheNewCorner) {
  MakeForm(Program(Bounds(216, 216, 356, 481)));
  backend_.ShowFormWindow(form_, TWindowState::wsNormal);
  EXPECT_EQ(rec_.Outer, Program(Bounds(216, 216, 356, 481)));
  HDC screen = backend_.GetDC(0);
  TLayoutStandIn::Current() = Layout({{kPrimary, 96}});
  SendMessageW(Native(backend_.ApplicationWindow()), WM_DISPLAYCHANGE, 32, MAKELPARAM(1280, 1024));
  EXPECT_EQ(WindowRect(Native(form_)), Bounds(216, 216, 356, 481)) << "the form stays where it is";
  EXPECT_EQ(rec_.Outer, Bounds(216, 216, 356, 481)) << "and hears where that is now";
  EXPECT_EQ(backend_.ScreenWidth(), 1280);
  EXPECT_EQ(backend_.PrimaryOrigin(), (TPoint{}));
  testing::TPatternWindow pattern(TRect{600, 100, 900, 400});
  TABitmap whole;
  whole.SetSize(1280, 1024);
  ASSERT_TRUE(backend_.BitBlt(whole.Canvas().Handle(), 0, 0, 1280, 1024, screen, 0, 0, kSrcCopy));
  EXPECT_EQ(static_cast<const uint32_t*>(std::as_const(whole).ScanLine(200))[700] & 0xFFFFFF, testing::PatternAt(700, 200));
  EXPECT_TRUE(backend_.Shown.empty());
  backend_.ReleaseDC(0, screen);
}

// ---- The whole program on two monitors

class Win32ProgramOnMonitors : public ::testing::Test {
 protected:
  void SetUp() override {
    SetPlatform(&backend_);
    testing::ForgetProgram();
    Application->Initialize();
    Application->SetTitle("Halvik");
    Application->CreateForm(Form1);
    // The test runs the ticks itself.
    Form1->Timer1->SetEnabled(false);
    form_ = Native(Form1->Handle());
    app_ = Native(backend_.ApplicationWindow());
    Application->Minimize();  // as the start leaves it
  }
  void TearDown() override {
    DoneApplication();
    SetPlatform(nullptr);
  }
  void Restore() {
    SendMessageW(app_, WM_SYSCOMMAND, SC_RESTORE, 0);
    testing::Settle(5);
  }
  void Minimize() { SendMessageW(app_, WM_SYSCOMMAND, SC_MINIMIZE, 0); }
  // Whether Windows has the form whole on the work area of one of its own monitors.
  static bool WholeOnAMonitor(HWND H) {
    RECT r;
    GetWindowRect(H, &r);
    HMONITOR m = MonitorFromRect(&r, MONITOR_DEFAULTTONULL);
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (m == nullptr || !GetMonitorInfoW(m, &info)) return false;
    return r.left >= info.rcWork.left && r.top >= info.rcWork.top && r.right <= info.rcWork.right &&
           r.bottom <= info.rcWork.bottom;
  }
  TLayoutStandIn stand_in_{PrimaryAndLeftAbove()};
  TQuietBackend backend_;
  HWND form_ = nullptr, app_ = nullptr;
};

// The stored first position is on the primary monitor, where the program's coordinates put the
// form 1024 and 300 pixels further: the tick reads the screen behind it from the first tick on,
// minimized as it starts, and shown.
TEST_F(Win32ProgramOnMonitors, TheStoredPositionIsOnThePrimaryAndTheTickReadsBehindTheForm) {
  EXPECT_EQ(WindowRect(form_), Bounds(216, 216, 356, 481));
  EXPECT_EQ(Bounds(Form1->Left(), Form1->Top(), Form1->Width(), Form1->Height()), Bounds(1240, 516, 356, 481));
  EXPECT_EQ(ScreenBitmap->Width(), 2304);
  EXPECT_EQ(ScreenBitmap->Height(), 1324);
  testing::TPatternWindow pattern(TRect{100, 100, 700, 800});
  testing::ExpectTheTickReadsTheScreenBehindTheForm(TPoint{-1024, -300});  // minimized, as it starts
  Restore();
  ASSERT_TRUE(IsWindowVisible(form_));
  testing::ExpectTheTickReadsTheScreenBehindTheForm(TPoint{-1024, -300});
  EXPECT_TRUE(backend_.Shown.empty());
}

// A form left on a monitor that is gone comes back on the nearest one, whole and at its size;
// maximized, it comes back maximized on a monitor, and its restore button brings it back onto
// one. Wine's own monitor is the primary here, so Windows and the back end agree on it.
TEST_F(Win32ProgramOnMonitors, AFormLeftWhereNoMonitorIsComesBackOnTheNearestOne) {
  Restore();
  const struct {
    const char* Where;
    TRect Left;        // where the form was left, in Windows' coordinates
    TRect ComesBack;   // where it comes back
  } cases[] = {
      {"far right", Bounds(5000, 300, 400, 300), Bounds(880, 300, 400, 300)},
      {"far below", Bounds(200, 3000, 400, 300), Bounds(200, 724, 400, 300)},
      {"far up and left, nearer the left monitor", Bounds(-5000, -5000, 400, 300), Bounds(-1024, -300, 400, 300)},
      {"on the left monitor, still there", Bounds(-800, -200, 400, 300), Bounds(-800, -200, 400, 300)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Where);
    SetWindowPos(form_, nullptr, c.Left.Left, c.Left.Top, c.Left.Width(), c.Left.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
    Minimize();
    ASSERT_FALSE(IsWindowVisible(form_));
    Restore();
    EXPECT_EQ(WindowRect(form_), c.ComesBack);
    EXPECT_EQ(Form1->WindowState(), TWindowState::wsNormal);
    EXPECT_EQ(Bounds(Form1->Left(), Form1->Top(), Form1->Width(), Form1->Height()), Moved(c.ComesBack, 1024, 300));
  }
  // Maximized while its normal bounds and its maximized window lie on no monitor.
  SetWindowPos(form_, nullptr, 5000, 5000, 400, 300, SWP_NOZORDER | SWP_NOACTIVATE);
  SendMessageW(form_, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  ASSERT_TRUE(IsZoomed(form_));
  SetWindowPos(form_, nullptr, 6000, 6000, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  Minimize();
  // Checked before Wine reads the X server's answers: without a window manager to keep a shown
  // window maximized, Wine would take the X window's last plain size back from them, which
  // Windows never does.
  SendMessageW(app_, WM_SYSCOMMAND, SC_RESTORE, 0);
  EXPECT_TRUE(IsZoomed(form_));
  EXPECT_EQ(Form1->WindowState(), TWindowState::wsMaximized);
  RECT work;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const TRect maximized = WindowRect(form_);
  EXPECT_LE(maximized.Left, int(work.left));
  EXPECT_LE(maximized.Top, int(work.top));
  EXPECT_GE(maximized.Right, int(work.right));
  EXPECT_GE(maximized.Bottom, int(work.bottom));
  SendMessageW(form_, WM_SYSCOMMAND, SC_RESTORE, 0);
  EXPECT_FALSE(IsZoomed(form_));
  EXPECT_EQ(WindowRect(form_), Bounds(880, 724, 400, 300)) << "unmaximized onto the primary, at its size";
  EXPECT_TRUE(WholeOnAMonitor(form_));
  EXPECT_TRUE(backend_.Shown.empty());
}

// ---- Densities: a monitor of another density tells the form, which takes the size Windows
// suggests; its images follow, and its client size while hidden leaves out the frame it has.

class Win32ProgramDpi : public Win32ProgramOnMonitors {};

TEST_F(Win32ProgramDpi, ANewDensityResizesTheFormAndItsImages) {
  Restore();
  const TRect suggested = Bounds(300, 200, 534, 721);  // 356 x 481 at 144 dpi
  const RECT r{suggested.Left, suggested.Top, suggested.Right, suggested.Bottom};
  SendMessageW(form_, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&r));
  EXPECT_EQ(WindowRect(form_), suggested);
  RECT client;
  GetClientRect(form_, &client);
  testing::ExpectClientAndImages(int(client.right), int(client.bottom));
  EXPECT_EQ(Bounds(Form1->Left(), Form1->Top(), Form1->Width(), Form1->Height()), Moved(suggested, 1024, 300));
  // Minimized, its client size is still the one of its normal bounds at their place.
  Minimize();
  testing::ExpectClientAndImages(int(client.right), int(client.bottom));
  EXPECT_TRUE(backend_.Shown.empty());
}

}  // namespace
}  // namespace halvik
