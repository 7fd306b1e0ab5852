// The whole program on the headless desktop: start, the stored settings, user actions, and
// every tick's picture against the filters applied by hand.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>

#include "app/Unit1.h"
#include "platform/vcl/Forms.h"
#include "platform/headless/HeadlessBackend.h"
#include "support/ProgramFixture.h"
#include "support/StateAssignments.h"
#include "support/StatePrinters.h"
#include "support/TickModel.h"

namespace halvik {
namespace {

using testing::ClientPixels;
using testing::ExpectClientAndImages;
using testing::TTickModel;

using testing::Scene;

constexpr int kScreenW = 640, kScreenH = 480;

class ProgramTest : public testing::TProgramFixture {
 protected:
  ProgramTest() : TProgramFixture(kScreenW, kScreenH) {}
  // Advances one tick and checks the picture against the model at the window's place now.
  void TickAndCompare(TTickModel& Model, const char* Where) {
    desk_->AdvanceTime(30);
    Model.Tick(*desk_, Form1->Left(), Form1->Top(), Form1->ClientWidth(), Form1->ClientHeight());
    EXPECT_EQ(TTickModel::Pixels(*OutputBitmap), Model.Output()) << Where;
    EXPECT_EQ(ClientPixels(Info()), Model.Output()) << Where;
  }
};

TEST_F(ProgramTest, StartsMinimizedToItsTaskbarEntryOnly) {
  Start();
  Run({[&] {
    EXPECT_EQ(desk_->TaskbarText(), "Halvik");
    EXPECT_TRUE(desk_->ApplicationMinimized());
    EXPECT_FALSE(Info().Visible);
    EXPECT_EQ(Form1->WindowState(), TWindowState::wsMinimized);
    // The view is the bare desktop.
    std::vector<uint32_t> desktop;
    for (int y = 0; y < kScreenH; ++y)
      for (int x = 0; x < kScreenW; ++x) desktop.push_back(Scene(x, y));
    EXPECT_EQ(desk_->ComposedView(), desktop);
    // The images are sized for the normal client area although the window is minimized.
    ExpectClientAndImages(356 - 16, 481 - 39);
    EXPECT_EQ(ScreenBitmap->Width(), kScreenW);
    EXPECT_EQ(ScreenBitmap->Height(), kScreenH);
    EXPECT_EQ(ScreenDC, nullptr);
  }});
}

TEST_F(ProgramTest, AppliesEveryStoredSetting) {
  Start();
  EXPECT_EQ(Form1->Left(), 216);
  EXPECT_EQ(Form1->Top(), 216);
  EXPECT_EQ(Form1->Width(), 356);
  EXPECT_EQ(Form1->Height(), 481);
  EXPECT_EQ(Form1->Caption, "-Halvik-");
  EXPECT_EQ(Form1->Color, clGray);
  EXPECT_TRUE(Form1->TransparentColor);
  EXPECT_EQ(Form1->TransparentColorValue, clGray);
  EXPECT_EQ(Form1->FormStyle, TFormStyle::fsStayOnTop);
  EXPECT_EQ(Form1->WindowState(), TWindowState::wsMinimized);
  EXPECT_FALSE(Form1->OldCreateOrder);
  EXPECT_EQ(Form1->Font.Charset, 128);
  EXPECT_EQ(Form1->Font.Color, clWindowText);
  EXPECT_EQ(Form1->Font.Height, -12);
  EXPECT_EQ(Form1->Font.Name, "\uFF2D\uFF33 \uFF30\u30B4\u30B7\u30C3\u30AF");
  EXPECT_TRUE(Form1->Font.Style.empty());
  EXPECT_EQ(Form1->PixelsPerInch, 96);
  EXPECT_EQ(Form1->TextHeight, 12);
  EXPECT_EQ(Form1->BorderStyle, TFormBorderStyle::bsSizeable);
  EXPECT_FALSE(Form1->AlphaBlend);
  EXPECT_EQ(Form1->AlphaBlendValue, 255);
  ASSERT_NE(Form1->Timer1, nullptr);
  EXPECT_EQ(Form1->Timer1->Interval(), 30u);
  EXPECT_TRUE(Form1->Timer1->Enabled());
  // The window the platform made from them: hidden, topmost, keyed on grey.
  EXPECT_FALSE(Info().Visible);
  EXPECT_TRUE(Info().Topmost);
  EXPECT_TRUE(Info().ColorKeyed);
  EXPECT_EQ(Info().ColorKey, 0x808080u);
  EXPECT_EQ(Info().Caption, "-Halvik-");
}

TEST_F(ProgramTest, TicksEvery30MsWhileMinimizedOnTheNormalArea) {
  Start();
  TTickModel model;
  model.Start(kScreenW, kScreenH, Form1->ClientWidth(), Form1->ClientHeight());
  Run({[&] {
    desk_->AdvanceTime(29);
    EXPECT_EQ(ScreenDC, nullptr) << "no tick before 30 ms";
    desk_->AdvanceTime(1);
    EXPECT_NE(ScreenDC, nullptr);
    model.Tick(*desk_, 216, 216, 340, 442);
    EXPECT_EQ(TTickModel::Pixels(*OutputBitmap), model.Output());
    for (int i = 0; i < 3; ++i) TickAndCompare(model, "minimized");
    EXPECT_FALSE(Info().Visible);
  }});
}

TEST_F(ProgramTest, RestoreShowsTheWindowAtItsStoredBoundsAndPaints) {
  Start();
  TTickModel model;
  model.Start(kScreenW, kScreenH, Form1->ClientWidth(), Form1->ClientHeight());
  Run({[&] {
         desk_->AdvanceTime(30);
         model.Tick(*desk_, 216, 216, 340, 442);
         desk_->PostRestoreFromTaskbar();
       },
       [&] {
         EXPECT_FALSE(desk_->ApplicationMinimized());
         EXPECT_TRUE(Info().Visible);
         EXPECT_EQ(Info().State, TWindowState::wsNormal);
         EXPECT_EQ(Info().Outer, Bounds(216, 216, 356, 481));
         EXPECT_EQ(Form1->WindowState(), TWindowState::wsNormal);
         // The restore's paint copied the last picture into the window.
         EXPECT_EQ(ClientPixels(Info()), model.Output());
         TickAndCompare(model, "restored");
         // What a person sees in the client area: the picture, grey showing through.
         const auto view = desk_->ComposedView();
         const auto out = model.Output();
         for (int y = 0; y < 442; y += 17)
           for (int x = 0; x < 340; x += 13) {
             const uint32_t p = out[size_t(y) * 340 + size_t(x)];
             const int sx = 216 + 8 + x, sy = 216 + 31 + y;
             if (sy >= kScreenH) continue;
             EXPECT_EQ(view[size_t(sy) * kScreenW + size_t(sx)], p == 0x808080 ? Scene(sx, sy) : p);
           }
       }});
}

TEST_F(ProgramTest, FollowsMovesSizesAndMaximize) {
  Start();
  TTickModel model;
  model.Start(kScreenW, kScreenH, Form1->ClientWidth(), Form1->ClientHeight());
  Run({[&] { desk_->PostRestoreFromTaskbar(); },
       [&] {
         model.Resize(Form1->ClientWidth(), Form1->ClientHeight());
         desk_->PostMove(40, 10);
       },
       [&] {
         EXPECT_EQ(Form1->Left(), 40);
         EXPECT_EQ(Form1->Top(), 10);
         TickAndCompare(model, "moved");
         desk_->PostSize(120, 90);
       },
       [&] {
         EXPECT_EQ(Form1->ClientWidth(), 104);
         EXPECT_EQ(Form1->ClientHeight(), 51);
         EXPECT_EQ(WorkBitmap->Width(), 208);
         EXPECT_EQ(WorkBitmap->Height(), 102);
         model.Resize(104, 51);
         TickAndCompare(model, "sized");
         desk_->PostMaximize();
       },
       [&] {
         EXPECT_EQ(Form1->WindowState(), TWindowState::wsMaximized);
         EXPECT_EQ(Form1->ClientWidth(), kScreenW);
         EXPECT_EQ(WorkBitmap->Width(), 2 * Form1->ClientWidth());
         EXPECT_EQ(WorkBitmap->Height(), 2 * Form1->ClientHeight());
         EXPECT_EQ(OutputBitmap->Height(), Form1->ClientHeight());
         model.Resize(Form1->ClientWidth(), Form1->ClientHeight());
         TickAndCompare(model, "maximized");
         desk_->PostMinimize();
       },
       [&] {
         EXPECT_TRUE(desk_->ApplicationMinimized()) << "minimizing the form minimizes the application";
         EXPECT_FALSE(Info().Visible);
       }});
  EXPECT_TRUE(desk_->ShownExceptions().empty());
}

// Minimized, the window comes back from its taskbar entry in the state it had before: maximized
// if it was, and its restore button then returns it to the normal bounds it had before it was
// maximized. A state change may come without a change of the window's bounds (minimizing from
// maximized leaves the maximized bounds in place, and restoring finds them there), yet the client
// size the ticks use changes with it: the images must follow every state change, not only every
// bounds change.
TEST_F(ProgramTest, MinimizeAndRestoreKeepTheStateTheBoundsAndTheImagesInStep) {
  Start();
  TTickModel model;
  model.Start(kScreenW, kScreenH, Form1->ClientWidth(), Form1->ClientHeight());
  const auto& frame = THeadlessBackend::kFrame;
  const TRect stored = Bounds(216, 216, 356, 481), normal = Bounds(40, 30, 120, 90);
  // The maximized window's sizing border lies off the screen; its client covers the screen below
  // the caption.
  const TRect maximized = Bounds(-frame.Left, -frame.Left, kScreenW + frame.Left + frame.Right,
                                 kScreenH + frame.Left + frame.Bottom);
  const auto client_of = [&](const TRect& R) {
    return std::pair{R.Width() - frame.Left - frame.Right, R.Height() - frame.Top - frame.Bottom};
  };
  const auto expect = [&](const char* Where, TWindowState State, const TRect& Outer) {
    SCOPED_TRACE(Where);
    EXPECT_EQ(Form1->WindowState(), State);
    // Minimized, the form gives its normal bounds; shown, the window's.
    EXPECT_EQ(Bounds(Form1->Left(), Form1->Top(), Form1->Width(), Form1->Height()), Outer);
    const bool shown = State != TWindowState::wsMinimized;
    EXPECT_EQ(Info().Visible, shown);
    EXPECT_EQ(desk_->ApplicationMinimized(), !shown);
    if (shown) {
      EXPECT_EQ(Info().State, State);
      EXPECT_EQ(Info().Outer, Outer);
    }
    const auto [cw, ch] = client_of(Outer);
    ExpectClientAndImages(cw, ch);
    // And the tick that follows draws the picture of that client size.
    model.Resize(cw, ch);
    desk_->AdvanceTime(30);
    model.Tick(*desk_, Outer.Left, Outer.Top, cw, ch);
    EXPECT_EQ(TTickModel::Pixels(*OutputBitmap), model.Output());
    if (shown) {
      EXPECT_EQ(ClientPixels(Info()), model.Output());
    }
  };
  using enum TWindowState;
  // Each state the window reaches, its bounds then, and the user's next action.
  const struct {
    const char* Where;
    TWindowState State;
    TRect Outer;
    std::function<void()> Next;
  } steps[] = {
      {"started minimized", wsMinimized, stored, [&] { desk_->PostRestoreFromTaskbar(); }},
      {"restored", wsNormal, stored,
       [&] {
         desk_->PostSize(normal.Width(), normal.Height());
         desk_->PostMove(normal.Left, normal.Top);
       }},
      {"moved and sized", wsNormal, normal, [&] { desk_->PostMaximize(); }},
      {"maximized", wsMaximized, maximized, [&] { desk_->PostMinimize(); }},
      {"minimized from maximized", wsMinimized, normal,
       [&] {
         EXPECT_EQ(Info().Outer, maximized) << "no bounds change came";
         desk_->PostRestoreFromTaskbar();
       }},
      {"restored maximized", wsMaximized, maximized, [&] { desk_->PostUnmaximize(); }},
      {"unmaximized", wsNormal, normal, [&] { desk_->PostMinimize(); }},
      {"minimized from normal", wsMinimized, normal, [&] { desk_->PostRestoreFromTaskbar(); }},
      {"restored normal", wsNormal, normal, [&] { desk_->PostMaximize(); }},
      {"maximized again", wsMaximized, maximized, [&] { desk_->PostMinimize(); }},
      {"minimized again", wsMinimized, normal, [&] { desk_->PostRestoreFromTaskbar(); }},
      {"restored maximized again", wsMaximized, maximized, [&] { desk_->PostUnmaximize(); }},
      {"unmaximized again", wsNormal, normal, [] {}},
  };
  std::vector<std::function<void()>> run;
  for (const auto& step : steps)
    run.push_back([&] {
      expect(step.Where, step.State, step.Outer);
      step.Next();
    });
  Run(run);
  EXPECT_TRUE(desk_->ShownExceptions().empty());
}

TEST_F(ProgramTest, TakesTheScreenAreaTwentyFivePixelsBelowTheTop) {
  Start();
  TTickModel at25, at31;
  at25.Start(kScreenW, kScreenH, 340, 442);
  at31.Start(kScreenW, kScreenH, 340, 442);
  Run({[&] {
    desk_->AdvanceTime(30);
    at25.Tick(*desk_, 216, 216, 340, 442, 25);
    at31.Tick(*desk_, 216, 216, 340, 442, 31);  // the real caption height here
    EXPECT_EQ(TTickModel::Pixels(*OutputBitmap), at25.Output());
    EXPECT_NE(TTickModel::Pixels(*OutputBitmap), at31.Output());
  }});
}

TEST_F(ProgramTest, OffTheLeftOrTopEdgeThePictureKeepsBlurringAndComesBack) {
  Start();
  TTickModel model;
  model.Start(kScreenW, kScreenH, Form1->ClientWidth(), Form1->ClientHeight());
  Run({[&] { desk_->PostRestoreFromTaskbar(); },
       [&] { desk_->PostSize(80, 70); },
       [&] {
         model.Resize(Form1->ClientWidth(), Form1->ClientHeight());
         TickAndCompare(model, "on screen");
         desk_->PostMove(-1, 100);
       },
       [&] {
         std::vector<uint32_t> before = TTickModel::Pixels(*OutputBitmap);
         TickAndCompare(model, "off the left edge");
         EXPECT_NE(TTickModel::Pixels(*OutputBitmap), before) << "the old picture blurs once more";
         desk_->PostMove(100, -26);
       },
       [&] {
         TickAndCompare(model, "off the top edge");
         desk_->PostMove(100, -25);  // Top + 25 == 0 is inside again
       },
       [&] { TickAndCompare(model, "back at the top"); }});
}

TEST_F(ProgramTest, PartlyPastTheRightAndBottomEdges) {
  Start();
  TTickModel model;
  model.Start(kScreenW, kScreenH, Form1->ClientWidth(), Form1->ClientHeight());
  Run({[&] { desk_->PostRestoreFromTaskbar(); },
       [&] { desk_->PostSize(90, 80); },
       [&] {
         model.Resize(Form1->ClientWidth(), Form1->ClientHeight());
         desk_->PostMove(kScreenW - 30, kScreenH - 40);
       },
       [&] {
         TickAndCompare(model, "past both edges");
         TickAndCompare(model, "again");
       }});
}

TEST_F(ProgramTest, ZeroClientHeightDrawsNothingAndRaisesNothing) {
  Start();
  Run({[&] { desk_->PostRestoreFromTaskbar(); },
       [&] { desk_->PostSize(200, 39); },
       [&] {
         EXPECT_EQ(Form1->ClientHeight(), 0);
         EXPECT_EQ(WorkBitmap->Width(), 2 * 184);
         EXPECT_EQ(WorkBitmap->Height(), 0);
         EXPECT_EQ(OutputBitmap->Width(), 184);
         EXPECT_EQ(OutputBitmap->Height(), 0);
         desk_->AdvanceTime(90);
         desk_->PostInvalidate();
       },
       [&] { desk_->PostSize(200, 100); },
       [&] { desk_->AdvanceTime(30); }});
  EXPECT_TRUE(desk_->ShownExceptions().empty());
}

TEST_F(ProgramTest, PaintBetweenAResizeAndTheNextTickShowsTheResizedImage) {
  Start();
  Run({[&] {
         desk_->AdvanceTime(30);
         desk_->PostRestoreFromTaskbar();
       },
       [&] { desk_->PostSize(400, 500); },
       [&] {
         // The paint after the size change copied OutputBitmap as the resize left it: the old
         // picture at the top left, white where the image grew.
         EXPECT_EQ(ClientPixels(Info()), TTickModel::Pixels(*OutputBitmap));
         EXPECT_EQ(ClientPixels(Info()).back(), 0xFFFFFFu);
       }});
}

TEST_F(ProgramTest, ClosingBeforeTheFirstTickReleasesNoScreenContext) {
  Start();
  Run({});  // closes at once
  EXPECT_EQ(ScreenDC, nullptr);
  DoneApplication();
  started_ = false;
  const auto& r = desk_->Releases();
  EXPECT_EQ(std::count(r.begin(), r.end(), "release screen"), 0);
  EXPECT_EQ(desk_->LivePixelStores(), 0);
  EXPECT_TRUE(desk_->Windows().empty());
}

TEST_F(ProgramTest, DestroyReleasesTheScreenContextThenFreesTheImagesInOrder) {
  Start();
  Run({[&] { desk_->AdvanceTime(30); }});
  const size_t before = desk_->Releases().size();
  DoneApplication();
  started_ = false;
  std::vector<std::string> r(desk_->Releases().begin() + long(before), desk_->Releases().end());
  const std::vector<std::string> expected = {"release screen", "free 640x480", "free 680x884", "free 340x442"};
  ASSERT_GE(r.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(r.begin(), r.begin() + 4), expected);
  EXPECT_EQ(desk_->LivePixelStores(), 0);
  EXPECT_EQ(desk_->OpenDeviceContexts(), 0);
}

TEST_F(ProgramTest, KeyColouredPicturePixelsShowTheScreenBehind) {
  // A uniform 0x84 grey comes out of the two stretches (2 darker each) as exactly 0x80, the key.
  desk_->FillScreen([](int X, int) { return X < kScreenW / 2 ? 0x848484u : 0xF0F0F0u; });
  Start();
  Run({[&] { desk_->PostRestoreFromTaskbar(); },
       [&] { desk_->PostMove(kScreenW / 2 - 180, 100); },
       [&] {
         desk_->AdvanceTime(30);
         const auto view = desk_->ComposedView();
         const auto out = TTickModel::Pixels(*OutputBitmap);
         int keyed = 0, shown = 0;
         for (int y = 0; y < Form1->ClientHeight(); ++y)
           for (int x = 0; x < Form1->ClientWidth(); ++x) {
             const int sx = Form1->Left() + 8 + x, sy = Form1->Top() + 31 + y;
             if (sy >= kScreenH) continue;
             const uint32_t p = out[size_t(y) * size_t(Form1->ClientWidth()) + size_t(x)];
             const uint32_t seen = view[size_t(sy) * kScreenW + size_t(sx)];
             if (p == 0x808080) {
               ++keyed;
               EXPECT_EQ(seen, sx < kScreenW / 2 ? 0x848484u : 0xF0F0F0u);
             } else {
               ++shown;
               EXPECT_EQ(seen, p);
             }
           }
         EXPECT_GT(keyed, 1000);
         EXPECT_GT(shown, 1000);
       }});
}

// WindowState assigned by the program itself, from every state to every other: a maximized
// window comes back to its normal bounds, also after it was minimized while maximized.
TEST_F(ProgramTest, WindowStateAssignmentsKeepTheNormalBoundsApart) {
  Start();
  const auto& frame = THeadlessBackend::kFrame;
  const TRect normal = Bounds(40, 30, 120, 90);
  const TRect maximized = Bounds(-frame.Left, -frame.Left, kScreenW + frame.Left + frame.Right,
                                 kScreenH + frame.Left + frame.Bottom);
  std::vector<std::function<void()>> run{[&] { desk_->PostRestoreFromTaskbar(); },
                                          [&] { Form1->SetBounds(normal.Left, normal.Top, normal.Width(), normal.Height()); }};
  for (const testing::TStateAssignment& step : testing::kStateAssignments)
    run.push_back([&] {
      SCOPED_TRACE(step.Where);
      Form1->SetWindowState(step.State);
      const TRect outer = step.Maximized ? maximized : normal;
      EXPECT_EQ(Form1->WindowState(), step.State);
      EXPECT_EQ(Bounds(Form1->Left(), Form1->Top(), Form1->Width(), Form1->Height()), outer);
      const bool shown = step.State != TWindowState::wsMinimized;
      EXPECT_EQ(Info().Visible, shown);
      EXPECT_EQ(desk_->ApplicationMinimized(), !shown);
      if (shown) {
        EXPECT_EQ(Info().Outer, outer) << "where the desktop shows it";
      }
      ExpectClientAndImages(outer.Width() - frame.Left - frame.Right, outer.Height() - frame.Top - frame.Bottom);
    });
  Run(run);
  EXPECT_TRUE(desk_->ShownExceptions().empty());
}

// Maximized by the start rather than by the user, the window still comes back maximized from its
// taskbar entry, and unmaximizes to its stored bounds.
TEST_F(ProgramTest, StartedMaximizedShowsAtOnceAndComesBackMaximized) {
  desk_->SetStartupShowCommand(TShowCommand::Maximized);
  Start();
  TRect maximized;
  Run({[&] {
         EXPECT_TRUE(Info().Visible);
         EXPECT_EQ(Info().State, TWindowState::wsMaximized);
         EXPECT_EQ(Form1->WindowState(), TWindowState::wsMaximized);
         EXPECT_EQ(WorkBitmap->Width(), 2 * Form1->ClientWidth());
         EXPECT_EQ(Form1->ClientWidth(), kScreenW);
         maximized = Info().Outer;
         desk_->PostMinimize();
       },
       [&] {
         EXPECT_EQ(Form1->WindowState(), TWindowState::wsMinimized);
         ExpectClientAndImages(340, 442);
         desk_->PostRestoreFromTaskbar();
       },
       [&] {
         EXPECT_EQ(Form1->WindowState(), TWindowState::wsMaximized);
         EXPECT_EQ(Info().Outer, maximized);
         ExpectClientAndImages(kScreenW, maximized.Height() - THeadlessBackend::kFrame.Top - THeadlessBackend::kFrame.Bottom);
         desk_->PostUnmaximize();
       },
       [&] {
         EXPECT_EQ(Form1->WindowState(), TWindowState::wsNormal);
         EXPECT_EQ(Info().Outer, Bounds(216, 216, 356, 481));
         ExpectClientAndImages(340, 442);
       }});
}

TEST_F(ProgramTest, AMinuteOfMovesAndResizesMatchesTheExpectedPictures) {
  // A small desktop keeps two thousand checked ticks quick.
  constexpr int sw = 200, sh = 150;
  desk_->ResizeScreen(sw, sh);
  desk_->FillScreen(Scene);
  Start();
  TTickModel model;
  model.Start(sw, sh, Form1->ClientWidth(), Form1->ClientHeight());
  std::mt19937 rng(20261211);
  int ticks = 0;
  bool restored = false;
  desk_->SetDriver([&](THeadlessBackend& d) {
    if (!restored) {
      restored = true;
      d.PostRestoreFromTaskbar();
      d.PostSize(70, 60);
      return true;
    }
    if (d.Now() >= 60'000) {
      d.PostClose();
      return true;
    }
    model.Resize(Form1->ClientWidth(), Form1->ClientHeight());
    d.AdvanceTime(30);
    ++ticks;
    model.Tick(d, Form1->Left(), Form1->Top(), Form1->ClientWidth(), Form1->ClientHeight());
    std::vector<uint32_t> view = d.ComposedView();
    // The client area of the composed view is the picture with the key showing through.
    const auto out = model.Output();
    bool same = TTickModel::Pixels(*OutputBitmap) == out;
    for (int y = 0; y < Form1->ClientHeight() && same; ++y)
      for (int x = 0; x < Form1->ClientWidth(); ++x) {
        const int sx = Form1->Left() + 8 + x, sy = Form1->Top() + 31 + y;
        if (sx < 0 || sy < 0 || sx >= sw || sy >= sh) continue;
        const uint32_t p = out[size_t(y) * size_t(Form1->ClientWidth()) + size_t(x)];
        same = same && view[size_t(sy) * sw + size_t(sx)] == (p == 0x808080 ? Scene(sx, sy) : p);
      }
    EXPECT_TRUE(same) << "tick " << ticks << " at " << Form1->Left() << "," << Form1->Top();
    if (ticks % 25 == 0) {
      std::uniform_int_distribution<int> pos(-60, sw), size(16, 90);
      if (rng() % 2) d.PostMove(pos(rng), pos(rng) * sh / sw);
      else d.PostSize(size(rng), size(rng));
    }
    return true;
  });
  Application->Run();
  EXPECT_EQ(ticks, 2000);
  EXPECT_TRUE(desk_->ShownExceptions().empty());
}

}  // namespace
}  // namespace halvik
