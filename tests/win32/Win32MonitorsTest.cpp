// The program on two monitors as Wine reads them from the X server: the primary at (0, 0) on the
// right, another on its left, with negative coordinates. scripts/test-win32.sh runs this on an X
// server of its own with two monitors side by side (Xorg's dummy driver, arranged with xrandr).
#include <gtest/gtest.h>

#include <string>

#include "app/Unit1.h"
#include "platform/vcl/Forms.h"
#include "platform/shared/Platform.h"
#include "support/ProgramState.h"
#include "support/StatePrinters.h"
#include "ProgramPicture.h"
#include "Win32Support.h"

namespace halvik {
namespace {

using testing::Moved;
using testing::WindowRect;
using win32::Native;

const TRect kPrimary{0, 0, 1280, 1024};
const TRect kLeft{-1024, 0, 0, 768};

// Starts a program of the machine Wine runs on (Wine starts those too) and waits a while for it;
// Wine tells nothing of how it ended, which the caller sees in what it changed.
bool StartOnHost(std::wstring CommandLine) {
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, CommandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
  WaitForSingleObject(pi.hProcess, 10000);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return true;
}

// The left monitor switched off, as an undocked laptop's would be, or on again where it was (the
// outputs are those monitors.sh arranged); true once Windows counts the monitors there are then.
bool LeftMonitor(bool On) {
  const wchar_t* arrange = On ? L"Z:\\usr\\bin\\xrandr --output DUMMY1 --mode 1024x768 --pos 0x0 --output DUMMY0 "
                                L"--mode 1280x1024 --pos 1024x0 --primary"
                              : L"Z:\\usr\\bin\\xrandr --output DUMMY1 --off";
  if (!StartOnHost(arrange)) return false;
  const int want = On ? 2 : 1;
  for (int i = 0; i < 100 && GetSystemMetrics(SM_CMONITORS) != want; ++i) testing::Settle(5);
  return GetSystemMetrics(SM_CMONITORS) == want;
}

TEST(Win32TwoMonitors, WineReportsBothThePrimaryOnTheRight) {
  const win32::TScreenLayout layout = win32::ReadScreenLayout();
  ASSERT_EQ(layout.Monitors.size(), 2u) << "the display does not have the two monitors this test is for";
  const win32::TMonitor* primary = win32::NearestMonitor(kPrimary, layout);
  const win32::TMonitor* left = win32::NearestMonitor(kLeft, layout);
  ASSERT_NE(primary, left);
  EXPECT_EQ(primary->Bounds, kPrimary);
  EXPECT_TRUE(primary->Primary);
  EXPECT_EQ(left->Bounds, kLeft);
  EXPECT_EQ(layout.Virtual, (TRect{-1024, 0, 1280, 1024}));
}

class Win32ProgramOnTwoMonitors : public ::testing::Test {
 protected:
  void SetUp() override {
    SetPlatform(&backend_);
    testing::ForgetProgram();
    Application->Initialize();
    Application->SetTitle("Halvik");
    Application->CreateForm(Form1);
    Form1->Timer1->SetEnabled(false);  // the test runs the ticks itself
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
  void MoveTo(const TRect& R) {
    SetWindowPos(form_, nullptr, R.Left, R.Top, R.Width(), R.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
    testing::Settle(5);
  }
  testing::TQuietBackend backend_;
  HWND form_ = nullptr, app_ = nullptr;
};

// The program's screen is both monitors, from the left one's corner: its stored position is on
// the primary, and on either monitor the tick's picture is exactly that of the screen behind the
// form, shown or minimized.
TEST_F(Win32ProgramOnTwoMonitors, TheFormShowsTheScreenBehindItOnEitherMonitor) {
  EXPECT_EQ(ScreenBitmap->Width(), 2304);
  EXPECT_EQ(ScreenBitmap->Height(), 1024);
  EXPECT_EQ(Bounds(Form1->Left(), Form1->Top(), Form1->Width(), Form1->Height()), Bounds(1240, 216, 356, 481));
  testing::TPatternWindow pattern(TRect{-1024, 0, 1280, 1024});
  Restore();
  EXPECT_EQ(WindowRect(form_), Bounds(216, 216, 356, 481)) << "the stored position, on the primary";
  const struct {
    const char* Where;
    TRect At;
  } places[] = {
      {"the stored position", Bounds(216, 216, 356, 481)},
      {"the left monitor", Bounds(-900, 60, 356, 481)},
      {"the left monitor's corner", Bounds(-1024, 0, 300, 200)},
      {"across both", Bounds(-150, 100, 356, 481)},
      {"the primary's far side", Bounds(900, 500, 356, 481)},
  };
  for (const auto& p : places) {
    SCOPED_TRACE(p.Where);
    MoveTo(p.At);
    ASSERT_EQ(WindowRect(form_), p.At);
    testing::ExpectTheTickReadsTheScreenBehindTheForm(TPoint{-1024, 0});
    // Minimized there, the tick reads what lies there once the pattern is painted again.
    Minimize();
    testing::Settle();
    testing::ExpectTheTickReadsTheScreenBehindTheForm(TPoint{-1024, 0});
    Restore();
  }
  EXPECT_TRUE(backend_.Shown.empty());
}

// Left beyond the left monitor's far edge, the form comes back whole on it; maximized there, it
// comes back maximized there.
TEST_F(Win32ProgramOnTwoMonitors, AFormComesBackOnTheMonitorNearestWhereItWasLeft) {
  Restore();
  MoveTo(Bounds(-3000, 100, 356, 481));
  Minimize();
  Restore();
  EXPECT_EQ(WindowRect(form_), Bounds(-1024, 100, 356, 481));
  EXPECT_EQ(Form1->Left(), 0);
  MoveTo(Bounds(-900, 60, 356, 481));
  SendMessageW(form_, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  ASSERT_TRUE(IsZoomed(form_));
  const TRect maximized = WindowRect(form_);
  EXPECT_LT(maximized.Left, 0) << "maximized on the left monitor";
  Minimize();
  Restore();
  EXPECT_TRUE(IsZoomed(form_));
  EXPECT_EQ(WindowRect(form_), maximized);
  EXPECT_EQ(Bounds(Form1->Left(), Form1->Top(), Form1->Width(), Form1->Height()), Moved(maximized, 1024, 0));
  SendMessageW(form_, WM_SYSCOMMAND, SC_RESTORE, 0);
  EXPECT_EQ(WindowRect(form_), Bounds(-900, 60, 356, 481));
  EXPECT_TRUE(backend_.Shown.empty());
}

// Minimized on the left monitor, which then goes: the form comes back whole on the primary, the
// screen is the primary alone now, counted from its corner, and the tick reads behind the form.
// (Wine 8 tells a running program nothing of the change; the restore reads the monitors again.)
TEST_F(Win32ProgramOnTwoMonitors, AMonitorThatGoesWhileTheFormIsMinimizedThereLeavesItOnTheOther) {
  testing::TPatternWindow pattern(TRect{0, 0, 1280, 1024});
  Restore();
  MoveTo(Bounds(-900, 60, 356, 481));
  Minimize();
  ASSERT_TRUE(LeftMonitor(false)) << "the left monitor did not go";
  Restore();
  EXPECT_EQ(backend_.ScreenWidth(), 1280);
  EXPECT_EQ(backend_.PrimaryOrigin(), (TPoint{}));
  EXPECT_EQ(WindowRect(form_), Bounds(0, 60, 356, 481));
  EXPECT_EQ(Bounds(Form1->Left(), Form1->Top(), Form1->Width(), Form1->Height()), Bounds(0, 60, 356, 481));
  testing::ExpectTheTickReadsTheScreenBehindTheForm(TPoint{});
  EXPECT_TRUE(LeftMonitor(true)) << "the left monitor did not come back";
  EXPECT_TRUE(backend_.Shown.empty());
}

}  // namespace
}  // namespace halvik
