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
#include "platform/win32/DisplayAffinity.h"
#include "platform/win32/Win32Backend.h"
#include "platform/win32/Win32Api.h"
#include "platform/shared/Platform.h"
#include "support/StateAssignments.h"
#include "support/StatePrinters.h"
#include "support/ProgramState.h"
#include "Win32Support.h"

namespace halvik {
namespace {

using testing::FormParams;
using testing::TQuietBackend;
using testing::TRecorder;
using testing::TSystemStandIn;
using testing::WindowRect;
using win32::kAffinityNone;
using win32::kExcludeFromCapture;
using win32::Native;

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

// ---- Display affinity: the back end's calls, seen through stand-ins for the system's call, its
// build and its session (what Wine answers says nothing about Windows).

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

// The affinity a window holds after the calls so far: the last one asked, none before any.
DWORD HeldAffinity(HWND Window) {
  DWORD held = kAffinityNone;
  for (const TAffinityCall& c : g_affinity_calls)
    if (c.Window == Window) held = c.Affinity;
  return held;
}

// Records every affinity call for as long as it lives.
class TAffinityRecorder {
 public:
  TAffinityRecorder() {
    g_affinity_calls.clear();
    g_affinity_answer = TRUE;
    before_ = win32::ReplaceSetWindowDisplayAffinity(&RecordAffinity);
  }
  ~TAffinityRecorder() { win32::ReplaceSetWindowDisplayAffinity(before_); }

 private:
  win32::TSetWindowDisplayAffinity before_ = nullptr;
};

TEST(Win32AffinityRule, LeavesTheWindowOutOnlyFromBuild19041OnAndOnlyInALocalSession) {
  const struct {
    DWORD Build;
    DWORD Local, Remote;
  } cases[] = {
      {0, kAffinityNone, kAffinityNone},               // unknown: as old
      {7601, kAffinityNone, kAffinityNone},            // Windows 7
      {9600, kAffinityNone, kAffinityNone},            // 8.1
      {17763, kAffinityNone, kAffinityNone},           // 10 1809, LTSC 2019, Server 2019
      {19040, kAffinityNone, kAffinityNone},
      {19041, kExcludeFromCapture, kAffinityNone},     // 10 2004
      {20348, kExcludeFromCapture, kAffinityNone},     // Server 2022
      {22631, kExcludeFromCapture, kAffinityNone},     // 11 23H2
  };
  for (const auto& c : cases) {
    EXPECT_EQ(win32::AffinityFor({c.Build, false}), c.Local) << c.Build << " local";
    EXPECT_EQ(win32::AffinityFor({c.Build, true}), c.Remote) << c.Build << " remote";
  }
}

// On each build and session the form is made, the computer wakes and the session tells of a
// change: where Windows can leave it out of copies it asks for that each time, elsewhere for
// nothing at all. (Each way of being shown again is held below, on a build that leaves it out.)
TEST(Win32AffinityByBuild, TheFormAsksForWhatItsBuildAndSessionAllow) {
  const struct {
    DWORD Build;
    bool Remote;
    DWORD Held;
  } cases[] = {
      {17763, false, kAffinityNone}, {17763, true, kAffinityNone},       //
      {19041, false, kExcludeFromCapture}, {19041, true, kAffinityNone},  //
      {22631, false, kExcludeFromCapture}, {22631, true, kAffinityNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Build) + (c.Remote ? " remote" : " local"));
    TAffinityRecorder recorder;
    TSystemStandIn system(c.Build, c.Remote);
    TQuietBackend backend;
    TRecorder rec;
    SetPlatform(&backend);
    const TWindowId id = backend.CreateFormWindow(FormParams(), &rec);
    const HWND form = Native(id), app = Native(backend.ApplicationWindow());
    const size_t made = g_affinity_calls.size();
    SendMessageW(app, WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0);
    SendMessageW(app, WM_WTSSESSION_CHANGE, 0x8 /* WTS_SESSION_UNLOCK */, LPARAM(1));
    EXPECT_EQ(HeldAffinity(form), c.Held);
    for (const TAffinityCall& call : g_affinity_calls) {
      EXPECT_EQ(call.Window, form) << "only the form is ever set";
      EXPECT_EQ(call.Affinity, c.Held) << "never blacked out (WDA_MONITOR), never asked for what the system lacks";
    }
    if (c.Held == kExcludeFromCapture) {
      EXPECT_GE(made, 1u) << "from its creation on";
      EXPECT_GE(g_affinity_calls.size(), made + 2) << "again at the wake and at the session's notice";
    } else {
      EXPECT_TRUE(g_affinity_calls.empty()) << "nothing asked of a system that cannot leave it out";
    }
    backend.DestroyFormWindow(id);
    SetPlatform(nullptr);
  }
}

// A session that turns remote while Halvik runs takes the form's affinity back, so that the
// person working from afar sees the window; back at the console it is left out again.
TEST(Win32AffinityBySession, FollowsTheSessionTurningRemoteAndLocalAgain) {
  // Each step: what happens to the session, the notice Windows sends, the affinity then held on
  // a build that can leave the form out.
  const struct {
    const char* What;
    bool Remote;
    WPARAM Notice;
    DWORD Held;
  } steps[] = {
      {"started at the console", false, 0, kExcludeFromCapture},
      {"connected from afar", true, 0x3 /* WTS_REMOTE_CONNECT */, kAffinityNone},
      {"unlocked from afar", true, 0x8 /* WTS_SESSION_UNLOCK */, kAffinityNone},
      {"back at the console", false, 0x1 /* WTS_CONSOLE_CONNECT */, kExcludeFromCapture},
      {"controlled from afar", true, 0x9 /* WTS_SESSION_REMOTE_CONTROL */, kAffinityNone},
      {"no longer controlled", false, 0x9, kExcludeFromCapture},
  };
  for (DWORD build : {DWORD(17763), DWORD(22631)}) {
    TAffinityRecorder recorder;
    TSystemStandIn system(build, false);
    TQuietBackend backend;
    TRecorder rec;
    SetPlatform(&backend);
    const TWindowId id = backend.CreateFormWindow(FormParams(), &rec);
    const HWND form = Native(id), app = Native(backend.ApplicationWindow());
    backend.ShowFormWindow(id, TWindowState::wsNormal);
    for (const auto& step : steps) {
      SCOPED_TRACE(std::to_string(build) + ": " + step.What);
      TSystemStandIn::SetRemote(step.Remote);
      if (step.Notice) SendMessageW(app, WM_WTSSESSION_CHANGE, step.Notice, LPARAM(1));
      const DWORD held = build >= win32::kFirstExcludingBuild ? step.Held : kAffinityNone;
      EXPECT_EQ(HeldAffinity(form), held);
      // Asked again (the computer woke), it keeps to what the session allows.
      SendMessageW(app, WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0);
      EXPECT_EQ(HeldAffinity(form), held);
      if (build < win32::kFirstExcludingBuild) {
        EXPECT_TRUE(g_affinity_calls.empty());
      }
    }
    // Minimized and restored from afar, it is not left out again.
    TSystemStandIn::SetRemote(true);
    SendMessageW(app, WM_WTSSESSION_CHANGE, 0x3 /* WTS_REMOTE_CONNECT */, LPARAM(1));
    backend.ShowFormWindow(id, TWindowState::wsMinimized);
    backend.ShowFormWindow(id, TWindowState::wsNormal);
    EXPECT_EQ(HeldAffinity(form), kAffinityNone);
    backend.DestroyFormWindow(id);
    SetPlatform(nullptr);
  }
}

class Win32Affinity : public Win32Window {
 protected:
  void SetUp() override {
    recorder_ = std::make_unique<TAffinityRecorder>();
    system_ = std::make_unique<TSystemStandIn>(22631, false);
    Win32Window::SetUp();
  }
  void TearDown() override {
    Win32Window::TearDown();
    system_.reset();
    recorder_.reset();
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
  std::unique_ptr<TAffinityRecorder> recorder_;
  std::unique_ptr<TSystemStandIn> system_;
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
  g_affinity_answer = FALSE;
  DWORD held = kAffinityNone;
  EXPECT_FALSE(win32::ApplyDisplayAffinity(form_, held));
  EXPECT_EQ(held, kAffinityNone) << "refused, the window holds none";
  const int before = Exclusions();
  backend_.ShowFormWindow(form_id_, TWindowState::wsNormal);
  EXPECT_TRUE(IsWindowVisible(form_)) << "the form shows all the same";
  EXPECT_GT(Exclusions(), before);
  EXPECT_TRUE(backend_.Shown.empty()) << "nothing shown to the user";
  g_affinity_answer = TRUE;
  EXPECT_TRUE(win32::ApplyDisplayAffinity(form_, held));
  EXPECT_EQ(held, kExcludeFromCapture);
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

// The process heap's blocks in use: LocalAlloc takes its blocks there, FormatMessage's buffer too.
size_t HeapBlocksInUse() {
  const HANDLE heap = GetProcessHeap();
  size_t n = 0;
  HeapLock(heap);
  PROCESS_HEAP_ENTRY e{};
  while (HeapWalk(heap, &e))
    if (e.wFlags & PROCESS_HEAP_ENTRY_BUSY) ++n;
  HeapUnlock(heap);
  return n;
}

// A failure that set no error code is told as such, and a failure's text, with a code or
// without, leaves nothing of the system's allocated behind.
TEST(Win32Api, ErrorTextsLeaveNothingAllocated) {
  const struct {
    DWORD Code;
    const char* Starts;
  } cases[] = {{0, "no reason given by the system"}, {ERROR_ACCESS_DENIED, "error 5: "}, {ERROR_INVALID_PARAMETER, "error 87: "}};
  for (const auto& c : cases) {
    SetLastError(c.Code);
    win32::LastErrorText();  // the first message of a kind may load what it needs
    const size_t before = HeapBlocksInUse();
    for (int i = 0; i < 32; ++i) {
      SetLastError(c.Code);
      const std::string text = win32::LastErrorText();
      EXPECT_EQ(text.rfind(c.Starts, 0), 0u) << text;
    }
    EXPECT_EQ(HeapBlocksInUse(), before) << "blocks left behind by the text of code " << c.Code;
  }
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
