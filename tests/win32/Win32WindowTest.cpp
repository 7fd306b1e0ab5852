// The application and form windows of the Win32 back end: what Windows holds for them, and
// how the user's commands (sent as the messages Windows sends) reach the program.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/Unit1.h"
#include "platform/core/Exceptions.h"
#include "platform/vcl/Forms.h"
#include "platform/win32/ExcludeFromCapture.h"
#include "platform/win32/Win32Backend.h"
#include "platform/win32/Win32Api.h"
#include "platform/shared/Platform.h"
#include "support/StateAssignments.h"
#include "support/StatePrinters.h"
#include "support/ProgramState.h"

namespace halvik {
namespace {

using win32::Native;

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
TWindowParams FormParams() {
  TWindowParams p;
  p.Bounds = Bounds(216, 216, 356, 481);
  p.Caption = "-Halvik-";
  p.Color = clGray;
  p.TransparentColor = true;
  p.TransparentColorValue = clGray;
  p.StayOnTop = true;
  return p;
}

TRect WindowRect(HWND H) {
  RECT r;
  GetWindowRect(H, &r);
  return TRect{int(r.left), int(r.top), int(r.right), int(r.bottom)};
}

class Win32Window : public ::testing::Test {
 protected:
  void SetUp() override {
    SetPlatform(&backend_);
    backend_.SetApplicationListener(&rec_);
    backend_.SetApplicationTitle("Halvik");
    form_id_ = backend_.CreateFormWindow(FormParams(), &rec_);
    form_ = Native(form_id_);
    app_ = Native(backend_.ApplicationWindow());
  }
  void TearDown() override { SetPlatform(nullptr); }
  void SysCommand(HWND H, WPARAM Command) { SendMessageW(H, WM_SYSCOMMAND, Command, 0); }
  TQuietBackend backend_;
  TRecorder rec_;
  TWindowId form_id_ = 0;
  HWND form_ = nullptr, app_ = nullptr;
};

TEST_F(Win32Window, TheFormIsHiddenLayeredTopmostAndOwnedByTheApplication) {
  const LONG_PTR style = GetWindowLongPtrW(form_, GWL_STYLE), ex = GetWindowLongPtrW(form_, GWL_EXSTYLE);
  EXPECT_EQ(style & (WS_CAPTION | WS_THICKFRAME | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX),
            LONG_PTR(WS_CAPTION | WS_THICKFRAME | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX));
  EXPECT_FALSE(style & WS_VISIBLE);
  EXPECT_FALSE(style & WS_MINIMIZE) << "a form made minimized comes back at its minimized size";
  EXPECT_TRUE(ex & WS_EX_LAYERED);
  EXPECT_TRUE(ex & WS_EX_TOPMOST);
  COLORREF key = 0;
  BYTE alpha = 0;
  DWORD flags = 0;
  ASSERT_TRUE(GetLayeredWindowAttributes(form_, &key, &alpha, &flags));
  EXPECT_EQ(key, RGB(128, 128, 128));
  EXPECT_EQ(flags, DWORD(LWA_COLORKEY)) << "the key alone: the alpha value is not applied";
  EXPECT_EQ(GetWindow(form_, GW_OWNER), app_);
  wchar_t text[32] = {};
  GetWindowTextW(form_, text, 32);
  EXPECT_EQ(std::wstring(text), L"-Halvik-");
  GetWindowTextW(app_, text, 32);
  EXPECT_EQ(std::wstring(text), L"Halvik");
  EXPECT_EQ(WindowRect(form_), FormParams().Bounds);
  // Nothing was reported while the window came into being.
  EXPECT_EQ(rec_.Bounds, 0);
}

TEST_F(Win32Window, FrameMetricsGiveTheClientAreaWindowsMakes) {
  const TFrameMetrics f = backend_.FrameMetrics(FormParams());
  RECT c;
  GetClientRect(form_, &c);
  EXPECT_EQ(c.right, 356 - f.Left - f.Right);
  EXPECT_EQ(c.bottom, 481 - f.Top - f.Bottom);
  EXPECT_GT(f.Top, f.Bottom) << "the caption is part of the top";
}

TEST_F(Win32Window, MinimizingLeavesOnlyTheApplicationsEntry) {
  backend_.ShowFormWindow(form_id_, TWindowState::wsMinimized);
  EXPECT_FALSE(IsWindowVisible(form_));
  EXPECT_TRUE(IsWindowVisible(app_));
  EXPECT_TRUE(IsIconic(app_));
  EXPECT_FALSE(IsIconic(form_));
}

TEST_F(Win32Window, RestoringTheEntryTellsTheApplicationOnce) {
  backend_.ShowFormWindow(form_id_, TWindowState::wsMinimized);
  SysCommand(app_, SC_RESTORE);
  EXPECT_EQ(rec_.Restores, 1);
  EXPECT_FALSE(IsIconic(app_));
  SysCommand(app_, SC_RESTORE);  // not minimized: nothing to restore
  EXPECT_EQ(rec_.Restores, 1);
}

TEST_F(Win32Window, ShowingNormalPlacesTheFormAtItsStoredBounds) {
  backend_.ShowFormWindow(form_id_, TWindowState::wsMinimized);
  backend_.SetWindowBounds(form_id_, Bounds(100, 120, 300, 200));
  EXPECT_FALSE(IsWindowVisible(form_)) << "setting bounds does not show";
  backend_.ShowFormWindow(form_id_, TWindowState::wsNormal);
  EXPECT_TRUE(IsWindowVisible(form_));
  EXPECT_FALSE(IsIconic(app_));
  EXPECT_EQ(WindowRect(form_), Bounds(100, 120, 300, 200));
  EXPECT_EQ(rec_.Outer, Bounds(100, 120, 300, 200));
  const TFrameMetrics f = backend_.FrameMetrics(FormParams());
  EXPECT_EQ(rec_.ClientW, 300 - f.Left - f.Right);
  EXPECT_EQ(rec_.ClientH, 200 - f.Top - f.Bottom);
  EXPECT_TRUE(GetWindowLongPtrW(form_, GWL_EXSTYLE) & WS_EX_TOPMOST);
  // A move while shown is told at once.
  backend_.SetWindowBounds(form_id_, Bounds(50, 60, 320, 240));
  EXPECT_EQ(rec_.Outer, Bounds(50, 60, 320, 240));
  EXPECT_EQ(rec_.ClientW, 320 - f.Left - f.Right);
}

TEST_F(Win32Window, AUserMinimizeOfFormOrEntryGoesToTheProgram) {
  for (bool from_entry : {false, true}) {
    rec_.States.clear();
    backend_.ShowFormWindow(form_id_, TWindowState::wsNormal);
    SysCommand(from_entry ? app_ : form_, SC_MINIMIZE);
    ASSERT_EQ(rec_.States.size(), 1u) << from_entry;
    EXPECT_EQ(rec_.States[0], TWindowState::wsMinimized) << from_entry;
    // Windows itself did not minimize the form: the program decides what minimizing means.
    EXPECT_FALSE(IsIconic(form_)) << from_entry;
  }
}

TEST_F(Win32Window, MaximizeAndBackAreToldAsStates) {
  backend_.ShowFormWindow(form_id_, TWindowState::wsMaximized);
  EXPECT_TRUE(IsZoomed(form_));
  EXPECT_TRUE(rec_.States.empty()) << "a state the program asked for is not told back";
  SysCommand(form_, SC_RESTORE);
  ASSERT_FALSE(rec_.States.empty());
  EXPECT_EQ(rec_.States.back(), TWindowState::wsNormal);
  EXPECT_EQ(rec_.Outer, FormParams().Bounds);
  SysCommand(form_, SC_MAXIMIZE);
  EXPECT_EQ(rec_.States.back(), TWindowState::wsMaximized);
}

TEST_F(Win32Window, CloseRequestsReachTheProgramAndLeaveTheWindows) {
  SendMessageW(form_, WM_CLOSE, 0, 0);
  SendMessageW(app_, WM_CLOSE, 0, 0);
  EXPECT_EQ(rec_.Closes, 2);
  EXPECT_TRUE(IsWindow(form_));
  EXPECT_TRUE(IsWindow(app_));
}

TEST_F(Win32Window, PaintRequestsArePaintedFromTheLoop) {
  backend_.ShowFormWindow(form_id_, TWindowState::wsNormal);
  int ticks = 0, before = -1, right_after = -1;
  backend_.StartTimer(20, [&] {
    ++ticks;
    if (ticks == 2) {
      before = rec_.Paints;
      backend_.InvalidateWindow(form_id_);
      right_after = rec_.Paints;
    }
    if (ticks == 5) backend_.Terminate();
  });
  backend_.RunMessageLoop();
  EXPECT_GE(before, 1) << "a window that is shown gets painted";
  EXPECT_EQ(right_after, before) << "painting waits for the loop";
  EXPECT_EQ(rec_.Paints, before + 1) << "one request, one paint";
}

TEST_F(Win32Window, ADestroyedFormHearsNothingMore) {
  backend_.ShowFormWindow(form_id_, TWindowState::wsNormal);
  const int bounds = rec_.Bounds;
  backend_.DestroyFormWindow(form_id_);
  EXPECT_FALSE(IsWindow(form_));
  EXPECT_EQ(rec_.Bounds, bounds);
  SendMessageW(app_, WM_CLOSE, 0, 0);
  SysCommand(app_, SC_MINIMIZE);
  EXPECT_EQ(rec_.Closes, 0);
  EXPECT_TRUE(rec_.States.empty());
}

TEST_F(Win32Window, TheWindowCanvasContextIsRealAndReleasedOnce) {
  backend_.ShowFormWindow(form_id_, TWindowState::wsNormal);
  HDC dc = backend_.GetDC(form_id_);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(WindowFromDC(Native(dc)), form_);
  EXPECT_TRUE(backend_.FillRect(dc, TRect{0, 0, 356, 481}, clGray));
  EXPECT_EQ(backend_.ReleaseDC(form_id_, dc), 1);
  EXPECT_EQ(backend_.ReleaseDC(form_id_, dc), 0);
  EXPECT_EQ(backend_.GetDC(TWindowId(12345)), nullptr) << "no such window";
}

// ---- Display affinity: the back end's calls, seen through a stand-in for the system's call
// (what Wine answers to the real one says nothing about Windows).

constexpr DWORD kExcludeFromCapture = 0x11;  // WDA_EXCLUDEFROMCAPTURE

struct TAffinityCall {
  HWND Window;
  DWORD Affinity;
};
std::vector<TAffinityCall> g_affinity_calls;
BOOL g_affinity_answer = TRUE;

BOOL WINAPI RecordAffinity(HWND Window, DWORD Affinity) {
  g_affinity_calls.push_back({Window, Affinity});
  if (!g_affinity_answer) SetLastError(ERROR_INVALID_PARAMETER);
  return g_affinity_answer;
}

class Win32Affinity : public Win32Window {
 protected:
  void SetUp() override {
    g_affinity_calls.clear();
    g_affinity_answer = TRUE;
    before_ = win32::ReplaceSetWindowDisplayAffinity(&RecordAffinity);
    Win32Window::SetUp();
  }
  void TearDown() override {
    Win32Window::TearDown();
    win32::ReplaceSetWindowDisplayAffinity(before_);
  }
  // The calls so far that asked to keep the form out of the copy; any other call fails the test.
  int Exclusions() const {
    int n = 0;
    for (const TAffinityCall& c : g_affinity_calls) {
      EXPECT_EQ(c.Window, form_) << "only the form is ever set";
      EXPECT_EQ(c.Affinity, kExcludeFromCapture) << "left out of copies, not blacked out (WDA_MONITOR)";
      n += c.Window == form_ && c.Affinity == kExcludeFromCapture;
    }
    return n;
  }
  win32::TSetWindowDisplayAffinity before_ = nullptr;
};

TEST_F(Win32Affinity, TheFormIsLeftOutAgainEachTimeItIsShownAfterAMinimize) {
  EXPECT_GE(Exclusions(), 1) << "from its creation on";
  for (TWindowState shown : {TWindowState::wsNormal, TWindowState::wsNormal, TWindowState::wsMaximized}) {
    backend_.ShowFormWindow(form_id_, TWindowState::wsMinimized);
    ASSERT_FALSE(IsWindowVisible(form_));
    const int before = Exclusions();
    backend_.ShowFormWindow(form_id_, shown);
    ASSERT_TRUE(IsWindowVisible(form_));
    EXPECT_GT(Exclusions(), before) << "restored " << (shown == TWindowState::wsMaximized ? "maximized" : "normal");
  }
}

TEST_F(Win32Affinity, TheFormIsLeftOutAgainWhenShownAnyOtherWayButNotWhenMovedOrHidden) {
  backend_.ShowFormWindow(form_id_, TWindowState::wsNormal);
  int before = Exclusions();
  SetWindowPos(form_, nullptr, 10, 20, 300, 200, SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(form_, SW_HIDE);
  EXPECT_EQ(Exclusions(), before) << "moving, sizing and hiding leave it be";
  // As Windows shows an owned window again when its owner is restored.
  ShowWindow(form_, SW_SHOWNOACTIVATE);
  EXPECT_GT(Exclusions(), before);
  ShowWindow(form_, SW_HIDE);
  before = Exclusions();
  SetWindowPos(form_, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
  EXPECT_GT(Exclusions(), before);
  // Minimized by Windows itself rather than by the program, and restored.
  ShowWindow(form_, SW_MINIMIZE);
  ASSERT_TRUE(IsIconic(form_));
  before = Exclusions();
  ShowWindow(form_, SW_RESTORE);
  EXPECT_GT(Exclusions(), before);
}

TEST_F(Win32Affinity, TheFormIsLeftOutAgainWhenTheComputerWakes) {
  backend_.ShowFormWindow(form_id_, TWindowState::wsNormal);
  const int before = Exclusions();
  SendMessageW(app_, WM_POWERBROADCAST, PBT_APMSUSPEND, 0);
  EXPECT_EQ(Exclusions(), before) << "going to sleep changes nothing";
  SendMessageW(app_, WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0);
  EXPECT_EQ(Exclusions(), before + 1);
  SendMessageW(app_, WM_POWERBROADCAST, PBT_APMRESUMESUSPEND, 0);  // a person woke it
  EXPECT_EQ(Exclusions(), before + 2);
}

TEST_F(Win32Affinity, ARefusalIsAnsweredAndTheNextShowTriesAgain) {
  g_affinity_answer = FALSE;  // as Windows 10 before 2004 answers
  EXPECT_FALSE(win32::ExcludeFromCapture(form_));
  const int before = Exclusions();
  backend_.ShowFormWindow(form_id_, TWindowState::wsNormal);
  EXPECT_TRUE(IsWindowVisible(form_)) << "the form shows all the same";
  EXPECT_GT(Exclusions(), before);
  EXPECT_TRUE(backend_.Shown.empty()) << "nothing shown to the user";
  g_affinity_answer = TRUE;
  EXPECT_TRUE(win32::ExcludeFromCapture(form_));
}

// The whole program on the back end, as the entry block runs it, its windows sent the commands
// Windows sends for the user's clicks.
class Win32Program : public ::testing::Test {
 protected:
  void SetUp() override {
    SetPlatform(&backend_);
    testing::ForgetProgram();
  }
  void TearDown() override {
    DoneApplication();
    SetPlatform(nullptr);
  }
  TQuietBackend backend_;
};

// Minimized while maximized, the form comes back from the entry maximized, as Windows brings
// back a window that was maximized, and its restore button then returns it to the normal bounds
// it had before; minimized while normal, it comes back normal. After each step the form's state
// and bounds are Windows', and its images are sized for the client area.
TEST_F(Win32Program, ComesBackFromTheEntryInTheStateItHadAndUnmaximizesToItsNormalBounds) {
  Application->Initialize();
  Application->SetTitle("Halvik");
  Application->CreateForm(Form1);
  const HWND form = Native(Form1->Handle()), app = Native(backend_.ApplicationWindow());
  const TFrameMetrics f = backend_.FrameMetrics(FormParams());
  const TRect stored = FormParams().Bounds, normal = Bounds(100, 80, 420, 330);
  // Windows maximizes over the work area with the sizing border off its edges.
  RECT area;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  const int border = f.Left;
  const TRect maximized{int(area.left) - border, int(area.top) - border, int(area.right) + f.Right,
                        int(area.bottom) + f.Bottom};
  using enum TWindowState;
  // Each step: what the user does, then the state and outer bounds the form should have.
  const struct TStep {
    const char* Where;
    std::function<void()> Do;
    TWindowState State;
    TRect Outer;
  } steps[] = {
      {"started minimized", [] {}, wsMinimized, stored},
      {"restored", [&] { SendMessageW(app, WM_SYSCOMMAND, SC_RESTORE, 0); }, wsNormal, stored},
      {"moved and sized",
       [&] { SetWindowPos(form, nullptr, normal.Left, normal.Top, normal.Width(), normal.Height(), SWP_NOZORDER); },
       wsNormal, normal},
      {"maximized", [&] { SendMessageW(form, WM_SYSCOMMAND, SC_MAXIMIZE, 0); }, wsMaximized, maximized},
      {"minimized from maximized", [&] { SendMessageW(form, WM_SYSCOMMAND, SC_MINIMIZE, 0); }, wsMinimized, normal},
      {"restored maximized", [&] { SendMessageW(app, WM_SYSCOMMAND, SC_RESTORE, 0); }, wsMaximized, maximized},
      {"unmaximized", [&] { SendMessageW(form, WM_SYSCOMMAND, SC_RESTORE, 0); }, wsNormal, normal},
      {"minimized from normal", [&] { SendMessageW(app, WM_SYSCOMMAND, SC_MINIMIZE, 0); }, wsMinimized, normal},
      {"restored normal", [&] { SendMessageW(app, WM_SYSCOMMAND, SC_RESTORE, 0); }, wsNormal, normal},
  };
  const auto check = [&](const TStep& S) {
    SCOPED_TRACE(S.Where);
    EXPECT_EQ(Form1->WindowState(), S.State);
    EXPECT_EQ(Bounds(Form1->Left(), Form1->Top(), Form1->Width(), Form1->Height()), S.Outer);
    const bool shown = S.State != wsMinimized;
    EXPECT_EQ(bool(IsWindowVisible(form)), shown);
    EXPECT_EQ(bool(IsIconic(app)), !shown);
    EXPECT_FALSE(IsIconic(form)) << "the form itself is never minimized";
    int cw = S.Outer.Width() - f.Left - f.Right, ch = S.Outer.Height() - f.Top - f.Bottom;
    if (shown) {
      EXPECT_EQ(bool(IsZoomed(form)), S.State == wsMaximized);
      EXPECT_EQ(WindowRect(form), S.Outer) << "where Windows has it";
      RECT c;
      GetClientRect(form, &c);
      cw = int(c.right);
      ch = int(c.bottom);
    }
    testing::ExpectClientAndImages(cw, ch);
  };
  // The steps run back to back from the program's running loop. Every message Windows sends for
  // them is sent, not posted; and Wine without a window manager marks a window it shows
  // maximized so in X for good, and maximizes it again on its next configure event once it has
  // been restored, which Windows never does.
  bool ran = false;
  const TTimerId driver = backend_.StartTimer(20, [&] {
    if (!ran)
      for (const TStep& step : steps) {
        step.Do();
        check(step);
      }
    ran = true;
    Form1->Close();
  });
  Application->Run();
  backend_.StopTimer(driver);
  EXPECT_TRUE(ran);
  EXPECT_TRUE(backend_.Shown.empty());
}

// WindowState assigned by the program itself, from every state to every other: Windows shows a
// maximized form back at its normal bounds, also after it was minimized while maximized.
TEST_F(Win32Program, WindowStateAssignmentsKeepTheNormalBoundsApart) {
  Application->Initialize();
  Application->SetTitle("Halvik");
  Application->CreateForm(Form1);
  const HWND form = Native(Form1->Handle()), app = Native(backend_.ApplicationWindow());
  const TFrameMetrics f = backend_.FrameMetrics(FormParams());
  const TRect normal = Bounds(100, 80, 420, 330);
  RECT area;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  const TRect maximized{int(area.left) - f.Left, int(area.top) - f.Left, int(area.right) + f.Right,
                        int(area.bottom) + f.Bottom};
  bool ran = false;
  const TTimerId driver = backend_.StartTimer(20, [&] {
    if (!ran) {
      SendMessageW(app, WM_SYSCOMMAND, SC_RESTORE, 0);
      Form1->SetBounds(normal.Left, normal.Top, normal.Width(), normal.Height());
      for (const testing::TStateAssignment& step : testing::kStateAssignments) {
        SCOPED_TRACE(step.Where);
        Form1->SetWindowState(step.State);
        const TRect outer = step.Maximized ? maximized : normal;
        EXPECT_EQ(Form1->WindowState(), step.State);
        EXPECT_EQ(Bounds(Form1->Left(), Form1->Top(), Form1->Width(), Form1->Height()), outer);
        const bool shown = step.State != TWindowState::wsMinimized;
        EXPECT_EQ(bool(IsWindowVisible(form)), shown);
        EXPECT_EQ(bool(IsIconic(app)), !shown);
        int cw = outer.Width() - f.Left - f.Right, ch = outer.Height() - f.Top - f.Bottom;
        if (shown) {
          EXPECT_EQ(bool(IsZoomed(form)), step.Maximized);
          EXPECT_EQ(WindowRect(form), outer) << "where Windows has it";
          RECT c;
          GetClientRect(form, &c);
          cw = int(c.right), ch = int(c.bottom);
        }
        testing::ExpectClientAndImages(cw, ch);
      }
    }
    ran = true;
    Form1->Close();
  });
  Application->Run();
  backend_.StopTimer(driver);
  EXPECT_TRUE(ran);
  EXPECT_TRUE(backend_.Shown.empty());
}

class Win32Loop : public ::testing::Test {
 protected:
  void SetUp() override { SetPlatform(&backend_); }
  void TearDown() override { SetPlatform(nullptr); }
  TQuietBackend backend_;
};

TEST_F(Win32Loop, TimersTickFromTheLoopUntilStopped) {
  int a = 0, b = 0;
  TTimerId ta = 0;
  ta = backend_.StartTimer(10, [&] {
    if (++a == 3) backend_.StopTimer(ta);  // a handler may stop its own timer
  });
  backend_.StartTimer(15, [&] {
    if (++b == 6) backend_.Terminate();
  });
  backend_.RunMessageLoop();
  EXPECT_EQ(a, 3);
  EXPECT_EQ(b, 6);
}

TEST_F(Win32Loop, AnExceptionLeavingAHandlerIsShownAndTheLoopGoesOn) {
  int ticks = 0;
  backend_.StartTimer(10, [&] {
    ++ticks;
    if (ticks == 1) throw EOutOfResources("Cannot get a device context for the window's canvas");
    if (ticks == 2) throw 42;  // not even an exception class
    if (ticks == 4) backend_.Terminate();
  });
  backend_.RunMessageLoop();
  EXPECT_EQ(ticks, 4);
  ASSERT_EQ(backend_.Shown.size(), 2u);
  EXPECT_EQ(backend_.Shown[0], "Cannot get a device context for the window's canvas");
  EXPECT_FALSE(backend_.Shown[1].empty());
}

TEST_F(Win32Loop, TerminateBeforeTheLoopReturnsAtOnce) {
  int ticks = 0;
  backend_.StartTimer(10, [&] { ++ticks; });
  backend_.Terminate();
  backend_.RunMessageLoop();
  EXPECT_EQ(ticks, 0);
}

}  // namespace
}  // namespace halvik
