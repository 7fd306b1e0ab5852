// The frame tick's three filters as one pass, held to the separate calls byte for byte on every
// kernel set: the band pass itself over sizes whose bands end at every edge, and the tick through
// the public filters, with the work image read afterwards, the screen changed after the tick,
// and the kept results on and off. The seed is printed; HALVIK_TEST_SEED=<seed> replays a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bitmap/ABitmap.h"
#include "filters/ABitmapFilters32.h"
#include "filters/FusedCalls.h"
#include "filters/FusedFilters.h"
#include "filters/KernelChoice.h"
#include "filters/KernelInterface.h"
#include "filters/KeptResults.h"
#include "filters/ScalarFilters.h"
#include "filters/StretchPlan.h"
#include "filters/StretchVectorDriver.h"
#include "support/TestScreen.h"
#include "support/TickWork.h"

namespace halvik {
namespace {

uint64_t Seed() {
  static const uint64_t seed = [] {
    const char* env = std::getenv("HALVIK_TEST_SEED");
    const uint64_t s = env ? std::strtoull(env, nullptr, 10) : 20261214;
    std::printf("FusedFiltersTest seed %llu (replay with HALVIK_TEST_SEED=%llu)\n", (unsigned long long)s,
                (unsigned long long)s);
    return s;
  }();
  return seed;
}

// The kernel set chosen at start, the fused way, the kept results and the stretch's streaming
// size again after each test.
class FusedFiltersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = ActiveKernels();
    rng_.seed(Seed() ^ std::hash<std::string>{}(::testing::UnitTest::GetInstance()->current_test_info()->name()));
  }
  void TearDown() override {
    SetActiveKernels(saved_);
    SetFusedFilters(true);
    SetKeptResults(true);
    SetStretchStreamBytes(0);
  }
  int Uniform(int Lo, int Hi) { return std::uniform_int_distribution<int>(Lo, Hi)(rng_); }
  double Fraction() { return Uniform(0, 3) == 0 ? Uniform(1, 255) / 256.0 : 0.0; }
  std::mt19937_64 rng_;
  TKernelSet saved_ = TKernelSet::Scalar;
};

// An image in plain memory, rows Stride bytes apart with guard bytes after each row.
struct TImage {
  static constexpr uint8_t kGuard = 0xEE;
  int32_t W = 0, H = 0;
  ptrdiff_t Stride = 0;
  std::vector<uint8_t> Bytes;
  TImage(int32_t Width, int32_t Height, uint8_t Fill = 0)
      : W(Width), H(Height), Stride(4 * ptrdiff_t(Width) + 12), Bytes(size_t(Stride) * size_t(Height), kGuard) {
    for (int32_t y = 0; y < H; ++y) std::memset(Row(y), Fill, 4 * size_t(W));
  }
  uint8_t* Row(int32_t Y) { return Bytes.data() + Stride * Y; }
  const uint8_t* Row(int32_t Y) const { return Bytes.data() + Stride * Y; }
  std::vector<uint8_t*> Rows() {
    std::vector<uint8_t*> rows;
    for (int32_t y = 0; y < H; ++y) rows.push_back(Row(y));
    return rows;
  }
  TSourceRows Source() const { return TSourceRows{Bytes.data(), Stride}; }
  TDestRows Dest() { return TDestRows{Bytes.data(), Stride}; }
  // The same pixels, and nothing written past any row.
  bool operator==(const TImage& O) const {
    if (W != O.W || H != O.H) return false;
    for (int32_t y = 0; y < H; ++y) {
      if (std::memcmp(Row(y), O.Row(y), 4 * size_t(W)) != 0) return false;
      for (const TImage* i : {this, &O})
        for (ptrdiff_t k = 4 * ptrdiff_t(W); k < Stride; ++k)
          if (i->Row(y)[k] != kGuard) return false;
    }
    return true;
  }
};

// Noise, or a smooth ramp, in every byte.
TImage NoiseImage(std::mt19937_64& Rng, int32_t W, int32_t H) {
  TImage image(W, H);
  const bool smooth = Rng() % 4 == 0;
  for (int32_t y = 0; y < H; ++y)
    for (int32_t k = 0; k < 4 * W; ++k) image.Row(y)[k] = smooth ? uint8_t(k * 3 + y * 7) : uint8_t(Rng());
  return image;
}

// A source that shows each row only once the pass has said it needs it; until then the row
// holds bytes the source never has, so that a row read before it was asked for gives other bytes.
struct TShownSource {
  const TImage& Real;
  TImage Shown;
  int32_t Upto = -1;
  explicit TShownSource(const TImage& R) : Real(R), Shown(R.W, R.H, 0xA5) {}
  TSourceRowsNeeded Needed() {
    return [this](int32_t Row) {
      for (; Upto < std::min(Row, Real.H - 1); ++Upto)
        std::memcpy(Shown.Row(Upto + 1), Real.Bytes.data() + Real.Stride * (Upto + 1), 4 * size_t(Real.W));
    };
  }
};

// The bands of the pass end on every row near a multiple of a call's rows (whole bands of every
// set), near a multiple of a band, and at the smallest heights.
TEST_F(FusedFiltersTest, TheBandPassGivesTheSeparateBytes) {
  int rounds = 0, passes_with_stream = 0;
  for (const TKernelSet set : AvailableKernels()) {
    ASSERT_TRUE(SetActiveKernels(set));
    const TKernelTable* kernels = ActiveKernelTable();
    for (int round = 0; round < 90; ++round, ++rounds) {
      const int32_t w = round % 9 == 0 ? Uniform(1, 3) : Uniform(1, 300);
      const int32_t call = FusedBandRows(kernels, std::max(w, 2), 1000);
      const int32_t band = kernels != nullptr ? kernels->BlurBandRows : call;
      const int32_t k = Uniform(1, 3);
      const int32_t heights[] = {1, 2, 3, k * call - 1, k * call, k * call + 1, k * call + 2, k * band - 1,
                                 k * band,     k * band + 1};
      const int32_t h = std::max(1, heights[Uniform(0, int(std::size(heights)) - 1)]);
      // The first stretch over the whole image, from anywhere in a source, the source rectangle
      // reaching past its right or bottom edge at times, with fractions; an enlargement mostly.
      const int32_t sw = Uniform(1, 200), sh = Uniform(1, 200);
      const TImage source = NoiseImage(rng_, sw, sh);
      TStretchPlan first;
      const double src_w = Uniform(0, 3) == 0 ? Uniform(1, 2 * w) : std::max(1, w / 2) + Fraction();
      const double src_h = Uniform(0, 3) == 0 ? Uniform(1, 2 * h) : std::max(1, h / 2) + Fraction();
      ASSERT_TRUE(PlanStretch(w, h, Uniform(0, sw - 1) + Fraction(), Uniform(0, sh - 1) + Fraction(), src_w, src_h, 0, 0,
                              sw, sh, w, h, first));
      ASSERT_TRUE(first.DstWidth == w && first.DstHeight == h);
      // The second: the tick's shrink, or any stretch of the image that reads its rows in order.
      const int32_t dw = Uniform(1, 160), dh = Uniform(1, 160);
      TStretchPlan second;
      bool planned = false;
      for (int tries = 0; tries < 50 && !planned; ++tries) {
        if (Uniform(0, 2) == 0)
          planned = PlanStretch(std::max(1, w / 2), std::max(1, h / 2), 0, 0, w, h, 0, 0, w, h, dw, dh, second);
        else
          planned = PlanStretch(Uniform(1, 2 * dw), Uniform(1, 2 * dh), Uniform(0, w - 1) + Fraction(),
                                Uniform(0, h - 1) + Fraction(), Uniform(1, w + 3) + Fraction(),
                                Uniform(1, h + 3) + Fraction(), Uniform(-3, dw - 1) + Fraction(),
                                Uniform(-3, dh - 1) + Fraction(), w, h, dw, dh, second);
        planned = planned && ReadsRowsInOrder(second);
      }
      ASSERT_TRUE(planned);
      SCOPED_TRACE(std::string(KernelName(set)) + " round " + std::to_string(round) + ": image " + std::to_string(w) +
                   "x" + std::to_string(h) + ", source " + std::to_string(sw) + "x" + std::to_string(sh) +
                   ", destination " + std::to_string(dw) + "x" + std::to_string(dh));

      // The separate calls, scalar: the stretch, the blur of the whole image, the second stretch.
      TImage work(w, h);
      StretchRowsScalar(first, source.Source(), work.Dest());
      std::vector<uint8_t*> rows = work.Rows();
      BlurRowsScalar(rows.data(), w, h, 1);
      const TImage dest0 = NoiseImage(rng_, dw, dh);
      TImage want = dest0;
      StretchRowsScalar(second, work.Source(), want.Dest());

      TShownSource shown(source);
      TImage got = dest0;
      const bool stream = Uniform(0, 3) == 0;
      passes_with_stream += stream;
      StretchBlurStretch(first, shown.Shown.Source(), second, got.Dest(), kernels, stream, shown.Needed());
      ASSERT_TRUE(got == want);
      TShownSource shown_again(source);
      TImage in_place(w, h, 0x5A);
      std::vector<uint8_t*> in_place_rows = in_place.Rows();
      StretchBlurInPlace(first, shown_again.Shown.Source(), in_place_rows.data(), kernels, shown_again.Needed());
      ASSERT_TRUE(in_place == work);
    }
  }
  EXPECT_GT(passes_with_stream, rounds / 8);
}

// Which second stretches the ring serves: every plan the stretch makes reads two neighbouring
// rows and never goes back up (the bottom pass starts below where the main pass ends); a plan
// whose bottom pass went back above the rows read before would find them gone from the ring.
TEST_F(FusedFiltersTest, TheRingServesStretchesThatReadRowsInOrder) {
  const struct {
    const char* What;
    int32_t DstW, DstH;
    double SrcX, SrcY, SrcW, SrcH, DstX, DstY;
    int32_t SourceH, DestH;
  } cases[] = {
      {"the tick's shrink", 50, 40, 0, 0, 100, 80, 0, 0, 80, 40},
      {"an enlargement to the source's last row", 300, 240, 0, 0, 100, 80, 0, 0, 80, 240},
      {"a part in the middle", 20, 10, 10, 20.5, 40, 30.25, 0, 0, 80, 10},
      {"a fractional height reaching the last row", 4, 7, 0, 1.75, 4, 6.2, 0, 0, 8, 7},
      {"a destination cut at its top", 4, 30, 0, 0, 4, 8, 0, -9.5, 8, 30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    TStretchPlan plan;
    ASSERT_TRUE(PlanStretch(c.DstW, c.DstH, c.SrcX, c.SrcY, c.SrcW, c.SrcH, c.DstX, c.DstY, 100, c.SourceH, c.DstW,
                            c.DestH, plan));
    EXPECT_TRUE(ReadsRowsInOrder(plan));
  }
  // By hand: the main pass two rows a row down to rows 8 and 9, then the bottom pass on rows 3
  // and 2.
  TStretchPlan back;
  back.XStep = back.InvXStep = back.InvYStep = 65536, back.YStep = 2 * 65536;
  back.DstWidth = back.MainCount = back.SourceWidth = 4;
  back.DstHeight = 6, back.MainRows = 5, back.BottomPass = true, back.LastRow = 3, back.SourceHeight = 10;
  ASSERT_EQ(back.Row(4).A, 8);
  ASSERT_EQ(back.Row(5).A, 3);
  EXPECT_FALSE(ReadsRowsInOrder(back));
  back.LastRow = 9;
  EXPECT_TRUE(ReadsRowsInOrder(back));
}

uint64_t Hash(const TABitmap& B) {
  uint64_t h = 1469598103934665603ull ^ (uint64_t(B.Width()) << 32 | uint32_t(B.Height()));
  for (int y = 0; y < B.Height(); ++y) {
    const auto* row = static_cast<const uint32_t*>(B.ScanLine(y));
    for (int x = 0; x < B.Width(); ++x) h = (h ^ row[x]) * 1099511628211ull;
  }
  return h;
}

// The tick's bitmaps over one screen, its filters called with any arguments.
struct TTickWorld {
  TTestScreen Screen;
  TABitmap Image, Work, Out, Other;
  TTickWorld(int W, int H, bool Lazy) : Screen(W, H) {
    Screen.SetLazy(Lazy);
    Screen.PaintAll(11);
    std::mt19937 rng(5);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) Screen.At(x, y) = rng() & 0xFFFFFF;
    Image.SetSize(W, H);
  }
};

// Client sizes, places (against every edge of the screen, reaching past its right and bottom
// edges, and left of or above it, where the clipping refuses the enlargement) and second
// stretches at random, the screen changed in part or whole between ticks, the work image read by
// another reader after the tick, before or after the screen's next copy, on every kernel set,
// with the kept results on and off: the fused world holds the separate world's bytes.
TEST_F(FusedFiltersTest, TheFusedTickGivesTheSeparateBytes) {
  const int sw = 170, sh = 130;
  for (const TKernelSet set : AvailableKernels()) {
    for (const bool kept : {false, true}) {
      ASSERT_TRUE(SetActiveKernels(set));
      const TKernelTable* kernels = ActiveKernelTable();
      SCOPED_TRACE(std::string(KernelName(set)) + (kept ? ", kept results" : ", every call computed"));
      const bool lazy = Uniform(0, 1) == 0;
      TTickWorld fused(sw, sh, lazy), separate(sw, sh, lazy);
      const TFusedCounts before = FusedCounts();
      int w = 40, h = 30, x = 30, y = 20;
      for (int step = 0; step < 70; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        if (step % 6 == 0 || Uniform(0, 7) == 0) {
          // Heights whose work image ends near a multiple of the pass's rows at a time.
          const int call = FusedBandRows(kernels, std::max(2 * w, 2), 1000);
          const int heights[] = {Uniform(1, 60), (call - 1) / 2, call / 2, (call + 1) / 2, call / 2 + 1, call + 1};
          w = Uniform(0, 4) == 0 ? Uniform(1, 3) : Uniform(1, 120);
          h = std::clamp(heights[Uniform(0, int(std::size(heights)) - 1)], 1, 140);
          const int places[][2] = {{0, 0}, {sw - w, sh - h}, {sw - w / 2, sh - h / 2}, {Uniform(0, sw), Uniform(0, sh)},
                                   {-Uniform(1, 5), Uniform(0, sh)}, {Uniform(0, sw), -Uniform(1, 5)}};
          const auto& at = places[Uniform(0, int(std::size(places)) - 1)];
          x = at[0], y = at[1];
        }
        // The screen changes: a box anywhere (at the read area's edges too), or everything.
        const uint32_t colour = uint32_t(rng_()) & 0xFFFFFF;
        TRect paint{};
        switch (Uniform(0, 4)) {
          case 0: paint = TRect{0, 0, sw, sh}; break;
          case 1: {
            const int l = x - 1 + Uniform(0, w + 1), t = y + Uniform(0, h);
            paint = TRect{l, t, l + 1 + Uniform(0, 3), t + 1 + Uniform(0, 2)};
            break;
          }
          case 2: {
            const int edges[][2] = {{x - 1, y}, {x + w - 1, y}, {x, y + h}, {x + w, y + h}, {x - 1, y + h - 1}};
            const auto& e = edges[Uniform(0, int(std::size(edges)) - 1)];
            paint = TRect{e[0], e[1], e[0] + 1, e[1] + 1};
            break;
          }
          default: break;
        }
        paint = Intersect(paint, TRect{0, 0, sw, sh});
        // The second stretch: mostly the tick's shrink, sometimes any stretch of the work image.
        const bool shrink = Uniform(0, 4) != 0;
        const int ow = shrink ? w : Uniform(1, 90), oh = shrink ? h : Uniform(1, 90);
        const double sx = shrink ? 0 : Uniform(0, 2 * w - 1) + Fraction(), sy = shrink ? 0 : Uniform(0, 2 * h - 1) + Fraction();
        const double swd = shrink ? 2 * w : Uniform(1, 2 * w + 2), sht = shrink ? 2 * h : Uniform(1, 2 * h + 2);
        const int dw = shrink ? w : Uniform(1, 2 * ow), dh = shrink ? h : Uniform(1, 2 * oh);
        const int dx = shrink ? 0 : Uniform(-2, ow - 1), dy = shrink ? 0 : Uniform(-2, oh - 1);
        const int look = Uniform(0, 5);
        for (TTickWorld* world : {&fused, &separate}) {
          // The reference computes every call, separately.
          SetFusedFilters(world == &fused);
          SetKeptResults(world == &fused && kept);
          if (!IsEmpty(paint)) world->Screen.Paint(paint, colour);
          if (world->Out.Width() != ow || world->Out.Height() != oh) world->Out.SetSize(ow, oh);
          if (world->Work.Width() != 2 * w || world->Work.Height() != 2 * h) world->Work.SetSize(2 * w, 2 * h);
          CopyScreen(world->Screen, world->Image);
          StretchBilinear(2 * w, 2 * h, world->Image, x, y, w, h, 0, 0, world->Work);
          BoxBlur(world->Work, 1);
          StretchBilinear(dw, dh, world->Work, sx, sy, swd, sht, dx, dy, world->Out);
          // Another reader of the work image: at once, after the screen's next copy, or not.
          if (look == 0) world->Other.Assign(&world->Work);
          if (look == 1) {
            world->Screen.Paint(TRect{0, 0, sw, sh}, colour ^ 0x808080);
            CopyScreen(world->Screen, world->Image);
            world->Screen.Paint(TRect{0, 0, sw, sh}, colour);
            CopyScreen(world->Screen, world->Image);
            world->Other.Assign(&world->Work);
          }
        }
        ASSERT_EQ(Hash(fused.Out), Hash(separate.Out));
        if (look <= 1) {
          ASSERT_EQ(Hash(fused.Other), Hash(separate.Other));
        }
      }
      ASSERT_EQ(Hash(fused.Work), Hash(separate.Work));
      ASSERT_EQ(Hash(fused.Image), Hash(separate.Image));
      // The fused way was taken, not only the separate one.
      EXPECT_GT(FusedCounts().Passes - before.Passes, 10u);
    }
  }
}

// With the kept results on, as the program runs: the kept results decide each tick as they do
// for the separate calls (what they skip, put off, compute and patch), since the marks and notes
// after a fused tick are the separate calls' own; the tick is fused once everything changes, a
// still screen then costs nothing (the work put off stays put off), and a change does the work
// put off once before it is redone in part.
TEST_F(FusedFiltersTest, KeptResultsAfterAFusedTick) {
  TTickWorld fused(200, 150, true), separate(200, 150, true);
  for (TTickWorld* world : {&fused, &separate}) {
    world->Work.SetSize(2 * 60, 2 * 45);
    world->Out.SetSize(60, 45);
  }
  enum TScreen { kStill, kBox, kAll };
  struct TStep {
    const char* What;
    TScreen Screen;
    uint64_t Passes, DoneWhole;
  };
  const TStep steps[] = {
      {"the first tick", kAll, 1, 0},
      {"a still screen", kStill, 0, 0},
      {"still again", kStill, 0, 0},
      {"a small change: the work put off is done once, then redone in part", kBox, 0, 1},
      {"another small change", kBox, 0, 0},
      {"still after it", kStill, 0, 0},
      {"everything changed", kAll, 1, 0},
      {"still after that", kStill, 0, 0},
      {"a small change after the fused tick", kBox, 0, 1},
  };
  const auto delta = [](const TKeptResultCounts& A, const TKeptResultCounts& B) {
    return std::vector<uint64_t>{B.Skipped - A.Skipped, B.Deferred - A.Deferred, B.Computed - A.Computed,
                                 B.Patched - A.Patched};
  };
  int box = 0;
  for (const TStep& s : steps) {
    SCOPED_TRACE(s.What);
    std::vector<uint64_t> decided[2];
    TFusedCounts fused_before{}, fused_after{};
    for (TTickWorld* world : {&separate, &fused}) {
      SetFusedFilters(world == &fused);
      if (s.Screen == kAll) world->Screen.PaintAll(uint32_t(box) * 7 + 1);
      if (s.Screen == kBox) world->Screen.Paint(TRect{40 + box, 40, 44 + box, 43}, 0x203040u * uint32_t(box + 1));
      const TKeptResultCounts kept_before = KeptResultCounts();
      fused_before = FusedCounts();
      CopyScreen(world->Screen, world->Image);
      Tick(world->Image, world->Work, world->Out, 30, 25);
      decided[world == &fused] = delta(kept_before, KeptResultCounts());
      fused_after = FusedCounts();
    }
    EXPECT_EQ(decided[1], decided[0]) << "skipped, put off, computed, patched";
    EXPECT_EQ(fused_after.Passes - fused_before.Passes, s.Passes);
    EXPECT_EQ(fused_after.DoneWhole - fused_before.DoneWhole, s.DoneWhole);
    box += 3;
    ASSERT_EQ(Hash(fused.Out), Hash(separate.Out));
  }
  // After a fused tick, the screen image's next fill and copy, and a fill of its own, run nothing
  // put off; a reader of the work image runs it, once.
  for (TTickWorld* world : {&fused, &separate}) {
    SetFusedFilters(world == &fused);
    world->Screen.PaintAll(99);
    CopyScreen(world->Screen, world->Image);
    Tick(world->Image, world->Work, world->Out, 30, 25);
  }
  SetFusedFilters(true);
  const TFusedCounts before = FusedCounts();
  fused.Screen.PaintAll(100);
  CopyScreen(fused.Screen, fused.Image);
  fused.Image.Fill(1, 2, 3);
  EXPECT_EQ(FusedCounts().DoneWhole, before.DoneWhole);
  EXPECT_EQ(Hash(fused.Work), Hash(separate.Work));
  EXPECT_EQ(Hash(fused.Work), Hash(separate.Work));
  EXPECT_EQ(FusedCounts().DoneWhole - before.DoneWhole, 1u);
}

// The kept results switched on and off from call to call (a test, or a profile run, may do it):
// what one call puts off or marks never leads a later call to bytes other than the separate
// calls' computing every call. First orders that a random run seldom reaches (a blur the kept
// results do not note between enlargements they do, over an unchanged source), then a random run.
TEST_F(FusedFiltersTest, KeptResultsSwitchedBetweenCallsGiveTheSeparateBytes) {
  enum TCall { kPaint, kCopy, kEnlarge, kBlur, kShrink, kLook };
  struct TStep {
    TCall Call;
    bool Kept;
  };
  const std::vector<TStep> orders[] = {
      {{kCopy, false}, {kEnlarge, true}, {kBlur, false}, {kEnlarge, true}, {kLook, false}, {kShrink, true}},
      {{kCopy, false}, {kEnlarge, true}, {kBlur, false}, {kEnlarge, true}, {kBlur, true}, {kShrink, true}},
      {{kCopy, false}, {kEnlarge, false}, {kBlur, true}, {kShrink, true}, {kEnlarge, true}, {kBlur, true},
       {kShrink, true}, {kLook, false}},
      {{kCopy, true}, {kEnlarge, true}, {kBlur, true}, {kShrink, false}, {kPaint, true}, {kShrink, true}, {kLook, true}},
  };
  std::vector<TStep> random;
  for (int step = 0; step < 400; ++step) random.push_back({TCall(Uniform(0, 5)), Uniform(0, 1) == 0});
  int run = 0;
  for (const std::vector<TStep>& steps : {orders[0], orders[1], orders[2], orders[3], random}) {
    TTickWorld fused(90, 70, true), separate(90, 70, true);
    for (TTickWorld* world : {&fused, &separate}) {
      world->Work.SetSize(40, 30);
      world->Out.SetSize(20, 15);
    }
    for (size_t k = 0; k < steps.size(); ++k) {
      SCOPED_TRACE("run " + std::to_string(run) + ", step " + std::to_string(k));
      const int x = steps.size() < 100 ? 3 : Uniform(0, 2) * 3, y = steps.size() < 100 ? 2 : Uniform(0, 1) * 2;
      const uint32_t colour = uint32_t(rng_()) & 0xFFFFFF;
      for (TTickWorld* world : {&fused, &separate}) {
        SetFusedFilters(world == &fused);
        SetKeptResults(world == &fused && steps[k].Kept);
        switch (steps[k].Call) {
          case kPaint: world->Screen.Paint(TRect{x + 2, y + 3, x + 5, y + 4}, colour); break;
          case kCopy: CopyScreen(world->Screen, world->Image); break;
          case kEnlarge: StretchBilinear(40, 30, world->Image, x, y, 20, 15, 0, 0, world->Work); break;
          case kBlur: BoxBlur(world->Work, 1); break;
          case kShrink: StretchBilinear(20, 15, world->Work, 0, 0, 40, 30, 0, 0, world->Out); break;
          case kLook: world->Other.Assign(&world->Work); break;
        }
      }
      ASSERT_EQ(Hash(fused.Out), Hash(separate.Out));
      if (steps[k].Call == kLook) {
        ASSERT_EQ(Hash(fused.Other), Hash(separate.Other));
      }
    }
    ++run;
  }
}

// The separate calls, when asked for, put nothing off and run no pass.
TEST_F(FusedFiltersTest, TheSeparateWayPutsNothingOff) {
  SetFusedFilters(false);
  EXPECT_FALSE(FusedFiltersOn());
  TTickWorld world(100, 80, false);
  world.Work.SetSize(60, 40);
  world.Out.SetSize(30, 20);
  const TFusedCounts before = FusedCounts();
  for (int tick = 0; tick < 3; ++tick) {
    world.Screen.PaintAll(uint32_t(tick));
    CopyScreen(world.Screen, world.Image);
    Tick(world.Image, world.Work, world.Out, 10, 10);
  }
  const TFusedCounts after = FusedCounts();
  EXPECT_EQ(after.PutOff, before.PutOff);
  EXPECT_EQ(after.Passes, before.Passes);
  SetFusedFilters(true);
  EXPECT_TRUE(FusedFiltersOn());
}

}  // namespace
}  // namespace halvik
