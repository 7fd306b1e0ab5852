// Filter results kept between calls: the frame tick over a screen that does not change where
// its window reads it skips its filters, and whatever happens to the bitmaps, their bytes are
// always those of computing every call.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bitmap/ABitmap.h"
#include "filters/ABitmapFilters32.h"
#include "filters/FusedCalls.h"
#include "filters/KeptResults.h"
#include "platform/core/Backend.h"
#include "platform/shared/Platform.h"
#include "support/TestScreen.h"
#include "support/TickWork.h"

namespace halvik {
namespace {

// Kept results and the fused tick switched for one test, and back on after it. The kept world
// runs both ways, fused and separate; the plain world, the reference, computes every call
// separately.
class KeptResultsTest : public ::testing::Test {
 protected:
  void TearDown() override {
    SetKeptResults(true);
    SetFusedFilters(true);
  }
  // The plain way, every call computed separately, or the kept way, fused or not.
  static void Plain() {
    SetKeptResults(false);
    SetFusedFilters(false);
  }
  static void Kept(bool Fused) {
    SetKeptResults(true);
    SetFusedFilters(Fused);
  }
};

uint64_t Hash(const TABitmap& B) {
  uint64_t h = 1469598103934665603ull ^ (uint64_t(B.Width()) << 32 | uint32_t(B.Height()));
  for (int y = 0; y < B.Height(); ++y) {
    const auto* row = static_cast<const uint32_t*>(B.ScanLine(y));
    for (int x = 0; x < B.Width(); ++x) h = (h ^ row[x]) * 1099511628211ull;
  }
  return h;
}

struct TTickWorld {
  TTestScreen Screen{64, 48};
  TABitmap Image, Work, Out;
  TTickWorld() {
    Screen.PaintAll(7);
    Image.SetSize(64, 48);
    Work.SetSize(40, 28);
    Out.SetSize(20, 14);
  }
  void Run(int X, int Y) {
    CopyScreen(Screen, Image);
    Tick(Image, Work, Out, X, Y);
  }
};

TEST_F(KeptResultsTest, TheTickOverAStillScreenComputesNothingAndGivesThePlainBytes) {
  for (const bool fused : {true, false}) {
    SCOPED_TRACE(fused ? "fused" : "separate");
    TTickWorld kept, plain;
    Plain();
    plain.Run(10, 12);
    Kept(fused);
    kept.Run(10, 12);
    const auto counts = [] { return KeptResultCounts(); };
    // What the tick does: nothing, only what a change reaches, or everything.
    enum TDoes { kNothing, kPart, kAll };
    struct TStep {
      const char* What;
      TRect Paint;  // painted on both screens first; empty: nothing
      int X, Y;
      TDoes Does;
    };
    // The window's 20 x 14 client area at (10, 12) reads screen columns 9 to 29 and rows 12 to 26:
    // positions are scaled by 65535, so its first column samples column 9 beside 10; the tail's
    // repeated column keeps the last from reaching column 30; each row mixes in the row below.
    const TStep steps[] = {
        {"nothing changed", {}, 10, 12, kNothing},
        {"a change far from the window", TRect{50, 40, 60, 44}, 10, 12, kNothing},
        {"a change in the column just left of what the window reads", TRect{8, 12, 9, 27}, 10, 12, kNothing},
        {"a change in the column just right of it", TRect{30, 12, 32, 27}, 10, 12, kNothing},
        {"a change in the row just above it", TRect{9, 11, 30, 12}, 10, 12, kNothing},
        {"a change in the row just below it", TRect{9, 27, 30, 29}, 10, 12, kNothing},
        {"a change only in the last row read", TRect{20, 26, 21, 27}, 10, 12, kPart},
        {"still after the last row", {}, 10, 12, kNothing},
        {"a change only in the last column read", TRect{29, 20, 30, 21}, 10, 12, kPart},
        {"still after the last column", {}, 10, 12, kNothing},
        {"a change inside", TRect{20, 20, 21, 21}, 10, 12, kPart},
        {"nothing changed again", {}, 10, 12, kNothing},
        {"the window moved", {}, 11, 12, kAll},
        {"still again", {}, 11, 12, kNothing},
        // A move along one axis only leaves the plan's columns, or its rows, as they were.
        {"the window moved down only", {}, 11, 13, kAll},
        {"still after moving down", {}, 11, 13, kNothing},
        {"the window moved up only", {}, 11, 11, kAll},
        {"still after moving up", {}, 11, 11, kNothing},
    };
    for (const TStep& s : steps) {
      SCOPED_TRACE(s.What);
      if (s.Paint.Width() > 0) {
        kept.Screen.Paint(s.Paint, 0x123456);
        plain.Screen.Paint(s.Paint, 0x123456);
      }
      Plain();
      plain.Run(s.X, s.Y);
      Kept(fused);
      const TKeptResultCounts before = counts();
      kept.Run(s.X, s.Y);
      const TKeptResultCounts after = counts();
      if (s.Does == kAll) {
        EXPECT_EQ(after.Computed - before.Computed, 3u);
      } else if (s.Does == kPart) {
        // The enlargement is put off, the blur redoes the rows the change reaches, and the shrink
        // those that read what the blur changed (none, when the blur came out the same).
        EXPECT_EQ(after.Computed - before.Computed, 0u);
        EXPECT_EQ(after.Deferred - before.Deferred, 1u);
        EXPECT_GE(after.Patched - before.Patched, 1u);
        EXPECT_EQ(after.Patched - before.Patched + after.Skipped - before.Skipped, 2u);
      } else {
        // The enlargement is put off, the blur takes back the pixels it would replace, and the
        // shrink finds its result in place.
        EXPECT_EQ(after.Computed - before.Computed, 0u);
        EXPECT_EQ(after.Deferred - before.Deferred, 1u);
        EXPECT_EQ(after.Skipped - before.Skipped, 2u);
      }
      EXPECT_EQ(Hash(kept.Work), Hash(plain.Work));
      EXPECT_EQ(Hash(kept.Out), Hash(plain.Out));
    }
    // However long the screen stays still (here some seconds of ticks), nothing is computed again.
    const TKeptResultCounts before = counts();
    for (int i = 0; i < 300; ++i) kept.Run(11, 11);
    EXPECT_EQ(counts().Computed - before.Computed, 0u);
    EXPECT_EQ(Hash(kept.Out), Hash(plain.Out));
  }
}

// The enlargement put off is done as soon as anything looks at the work image, its source
// changes (filled, gone, or copied over without the tick's fill) or a blur of another radius
// comes: each sees the enlargement, not last tick's blur.
TEST_F(KeptResultsTest, WorkPutOffIsDoneBeforeAnyoneLooksOrItsSourceChanges) {
  for (int variant = 0; variant < 12; ++variant) {
    const bool fused = variant >= 6;
    SCOPED_TRACE("variant " + std::to_string(variant % 6) + (fused ? ", fused" : ", separate"));
    TTickWorld kept, plain;
    for (TTickWorld* w : {&kept, &plain}) {
      if (w == &kept) Kept(fused);
      else Plain();
      w->Run(5, 5);
      CopyScreen(w->Screen, w->Image);
      StretchBilinear(40, 28, w->Image, 5, 5, 20, 14, 0, 0, w->Work);
      if (variant % 6 == 1) w->Image.Fill(9, 9, 9);  // the source changes while the work is put off
      if (variant % 6 == 2) w->Image.SetSize(0, 0);  // the source's pixels go
      if (variant % 6 == 3 || variant % 6 == 4) BoxBlur(w->Work, variant % 6 == 3 ? 0 : 2);
      if (variant % 6 == 5) {  // the screen changes where the stretch reads
        w->Screen.Paint(TRect{10, 10, 14, 12}, 0x654321);
        CopyScreen(w->Screen, w->Image, false);
      }
    }
    EXPECT_EQ(Hash(kept.Work), Hash(plain.Work));
    EXPECT_EQ(Hash(kept.Image), Hash(plain.Image));
  }
}

// A seeded, replayable run of everything that can happen to the bitmaps around the tick,
// with results kept and without: every bitmap holds the same bytes at every look.
// The screen is copied at once or, as the program does, put off and taken where it is read.
TEST_F(KeptResultsTest, RandomCallsGiveThePlainBytes) {
  const uint32_t seed = 20261212;
  const auto run = [&](bool Kept, bool Fused, bool Lazy) {
    SetKeptResults(Kept);
    SetFusedFilters(Fused);
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return int(rng() % uint32_t(n)); };
    TTestScreen screen(48, 36);
    screen.SetLazy(Lazy);
    screen.PaintAll(rng());
    // 0, 1: screen images; 2: work; 3: out; 4: another.
    std::array<std::unique_ptr<TABitmap>, 5> b;
    for (auto& p : b) p = std::make_unique<TABitmap>();
    b[0]->SetSize(48, 36), b[1]->SetSize(48, 36), b[2]->SetSize(24, 16), b[3]->SetSize(12, 8), b[4]->SetSize(9, 7);
    // Some differ from another in their row alone: the window moved only up or down.
    const int positions[][2] = {{3, 4}, {20, 10}, {-2, 5}, {40, 30}, {3, 9}, {20, 7}};
    const int n_positions = int(std::size(positions));
    std::vector<uint64_t> looks;
    const auto look_all = [&] {
      for (auto& p : b) looks.push_back(Hash(*p));
    };
    for (int step = 0; step < 3000; ++step) {
      TABitmap& any = *b[size_t(pick(5))];
      switch (pick(16)) {
        case 0: {
          const int l = pick(48), t = pick(36);
          screen.Paint(TRect{l, t, std::min(48, l + 1 + pick(6)), std::min(36, t + 1 + pick(6))}, rng() & 0xFFFFFF);
          if (pick(30) == 0) screen.PaintAll(rng());
          break;
        }
        case 1:
          CopyScreen(screen, *b[size_t(pick(2))], pick(2) == 0);
          break;
        case 2:
        case 3:
        case 4: {  // a few ticks in a row, each with or without a new copy of the screen
          const auto& at = positions[pick(n_positions)];
          TABitmap& from = *b[size_t(pick(4) == 0 ? 1 : 0)];
          for (int n = 1 + pick(4); n > 0; --n) {
            if (pick(2) == 0) CopyScreen(screen, from);
            Tick(from, *b[2], *b[3], at[0], at[1]);
          }
          break;
        }
        case 5: {
          const auto& at = positions[pick(n_positions)];
          StretchBilinear(b[2]->Width(), b[2]->Height(), *b[0], at[0], at[1], b[3]->Width(), b[3]->Height(), 0, 0,
                          *b[2]);
          break;
        }
        case 6:
          BoxBlur(*b[2], pick(4) == 0 ? pick(3) : 1);
          break;
        case 7:
          StretchBilinear(b[3]->Width(), b[3]->Height(), *b[2], 0, 0, b[2]->Width(), b[2]->Height(), 0, 0, *b[3]);
          break;
        case 8:  // a reader looks at one pixel
          if (any.Width() > 0 && any.Height() > 0)
            looks.push_back(static_cast<const uint32_t*>(any.ScanLine(pick(any.Height())))[pick(any.Width())]);
          break;
        case 9:  // someone writes one
          if (any.Width() > 0 && any.Height() > 0)
            static_cast<uint32_t*>(any.ScanLine(pick(any.Height())))[pick(any.Width())] = rng();
          break;
        case 10:
          any.Fill(uint8_t(rng()), uint8_t(rng()), 0);
          break;
        case 11: {  // the window is resized, or a bitmap is given another size
          const int w = 1 + pick(14), h = 1 + pick(10);
          if (pick(3) == 0) {
            any.SetSize(pick(20), pick(20));
          } else {
            b[3]->SetSize(w, h);
            b[2]->SetSize(2 * w, 2 * h);
          }
          break;
        }
        case 12: {  // any stretch between any two, into itself and into part of a bitmap too
          TABitmap& to = *b[size_t(pick(5))];
          StretchBilinear(1 + pick(30), 1 + pick(30), any, pick(10) - 2, pick(10) - 2, 1 + pick(20), 1 + pick(20),
                          pick(6) - 1, pick(6) - 1, to);
          break;
        }
        case 13: {
          TABitmap& to = *b[size_t(pick(5))];
          if (any.Width() > 0 && to.Width() > 0 && any.Height() > 0 && to.Height() > 0)
            Platform().BitBlt(to.Canvas().Handle(), pick(5) - 2, pick(5) - 2, pick(50), pick(40), any.Canvas().Handle(),
                              pick(3), pick(3), kSrcCopy);
          break;
        }
        case 14:
          if (pick(2) == 0) {  // a screen image goes and comes back
            const size_t i = size_t(pick(2));
            b[i] = std::make_unique<TABitmap>();
            b[i]->SetSize(48, 36);
          } else {
            b[4]->Assign(b[size_t(pick(4))].get());
          }
          break;
        default:
          look_all();
      }
    }
    look_all();
    return looks;
  };
  for (const bool lazy : {false, true}) {
    SCOPED_TRACE(lazy ? "the screen copied lazily" : "the screen copied at once");
    const std::vector<uint64_t> plain = run(false, false, lazy);
    // Kept and fused, kept and separate, and fused computing every call.
    for (const auto& [kept, fused] : {std::pair{true, true}, std::pair{true, false}, std::pair{false, true}}) {
      SCOPED_TRACE(std::string(kept ? "kept" : "plain") + (fused ? ", fused" : ", separate"));
      const TKeptResultCounts before = KeptResultCounts();
      const TFusedCounts fused_before = FusedCounts();
      const std::vector<uint64_t> got = run(kept, fused, lazy);
      const TKeptResultCounts after = KeptResultCounts();
      ASSERT_EQ(got.size(), plain.size());
      for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], plain[i]) << "seed " << seed << ", look " << i;
      // The run reaches the kept paths and the fused ones, not only the computing one.
      if (kept) {
        EXPECT_GT(after.Skipped - before.Skipped, 50u);
        EXPECT_GT(after.Deferred - before.Deferred, 20u);
      }
      if (fused) {
        EXPECT_GT(FusedCounts().Passes - fused_before.Passes, 20u);
        EXPECT_GT(FusedCounts().DoneWhole - fused_before.DoneWhole, 20u);
      }
    }
  }
}

// The tick over a screen copy put off takes from the screen only what its enlargement reads,
// and over a still screen it keeps its results as with a copy made at once.
TEST_F(KeptResultsTest, TheTickTakesOnlyWhatTheWindowReads) {
  for (const bool fused : {true, false}) {
    SCOPED_TRACE(fused ? "fused" : "separate");
    Kept(fused);
    TTickWorld lazy;
    lazy.Screen.SetLazy(true);
    const TKeptResultCounts before = KeptResultCounts();
    for (int tick = 0; tick < 3; ++tick) lazy.Run(10, 12);
    const TKeptResultCounts after = KeptResultCounts();
    EXPECT_EQ(after.Computed - before.Computed, 3u) << "only the first tick computes";
    // Columns 9 to 29 and rows 12 to 26, taken once a tick.
    EXPECT_EQ(lazy.Screen.Taken(), std::vector<TRect>(3, TRect{9, 12, 30, 27}));
    // A stretch of another area takes that area alone.
    TABitmap work;
    work.SetSize(20, 16);
    StretchBilinear(20, 16, lazy.Image, 30, 20, 10, 8, 0, 0, work);
    EXPECT_EQ(lazy.Screen.Taken().back(), (TRect{30, 20, 40, 27})) << "columns 30 to 39 and rows 20 to 26";
  }
}

}  // namespace
}  // namespace halvik
