// The tick's filters redone only where a change of the screen reaches: over any sequence of
// changes, moves and sizes, on every kernel set, every image holds the bytes of computing every
// call; and a change whose difference the blur carries far is followed as far as it goes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bitmap/ABitmap.h"
#include "filters/ABitmapFilters32.h"
#include "filters/KernelChoice.h"
#include "filters/FusedCalls.h"
#include "filters/KernelInterface.h"
#include "filters/KeptResults.h"
#include "filters/PartialFilters.h"
#include "filters/ScalarFilters.h"
#include "support/TestScreen.h"
#include "support/TickWork.h"

namespace halvik {
namespace {

// Kept results, the fused tick and the fastest kernel set again after each test.
class PartialFiltersTest : public ::testing::Test {
 protected:
  void TearDown() override {
    SetKeptResults(true);
    SetFusedFilters(true);
    SetActiveKernels(AvailableKernels().back());
  }
  // The kept world's way, fused or separate; the plain world, the reference, computes every call
  // separately.
  static void WayOf(bool Kept, bool Fused) {
    SetKeptResults(Kept);
    SetFusedFilters(Kept && Fused);
  }
};

bool SameBytes(const TABitmap& A, const TABitmap& B) {
  if (A.Width() != B.Width() || A.Height() != B.Height()) return false;
  for (int y = 0; y < A.Height(); ++y)
    if (std::memcmp(A.ScanLine(y), B.ScanLine(y), 4 * size_t(A.Width())) != 0) return false;
  return true;
}

// The program's pixel work on one screen: the tick's fill, copy, enlargement, blur and shrink.
struct TWorld {
  TTestScreen Screen{160, 120};
  TABitmap Image, Work, Out;
  // Colours as a screen gives them, with the fourth byte 0: in an area of one value, a darker
  // pixel's difference runs on through the blur (the count's truncation keeps it), so a one-byte
  // difference in a flat fourth byte would reach everything right of and below it.
  explicit TWorld(bool Lazy) {
    Screen.SetLazy(Lazy);
    Screen.PaintAll(3);
    std::mt19937 rng(3);
    for (int y = 0; y < 120; ++y)
      for (int x = 0; x < 160; ++x) Screen.At(x, y) = rng() & 0xFFFFFF;
    Image.SetSize(160, 120);
  }
  void Resize(int W, int H) {
    Work.SetSize(2 * W, 2 * H);
    Out.SetSize(W, H);
  }
  void Tick(int X, int Y) {
    CopyScreen(Screen, Image);
    halvik::Tick(Image, Work, Out, X, Y);
  }
};

// A seeded run of screen changes of every kind between ticks, with the window moving and
// changing size now and then, on every kernel set, with the screen copied at once and lazily,
// and the tick fused and separate: the kept world, which redoes only what changes reach, against
// the plain one.
TEST_F(PartialFiltersTest, TheTickRedoesWhatChangesReachWithThePlainBytes) {
  for (const TKernelSet set : AvailableKernels()) {
    for (const int way : {0, 1, 2, 3}) {
      const bool lazy = way % 2 == 1, fused = way < 2;
      SCOPED_TRACE(std::string(KernelName(set)) + (lazy ? ", lazy copies" : ", copies at once") +
                   (fused ? ", fused" : ", separate"));
      ASSERT_TRUE(SetActiveKernels(set));
      const uint32_t seed = 20261213;
      std::mt19937 rng(seed);
      const auto pick = [&](int N) { return int(rng() % uint32_t(N)); };
      TWorld kept(lazy), plain(lazy);
      // Client sizes from 1 up, and places that put the read area against every edge of the
      // screen and past its bottom, where the stretch's bottom pass reads the last row.
      int w = 40, h = 30, x = 50, y = 40;
      const TKeptResultCounts before = KeptResultCounts();
      for (int step = 0; step < 240; ++step) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", step " + std::to_string(step));
        std::vector<TRect> paint;
        const TRect reads{x - 1, y, x + w, y + h + 1};
        switch (pick(12)) {
          case 0: {  // the window moves, or changes size
            if (pick(2) == 0) w = 1 + pick(70), h = 1 + pick(50);
            const int places[][2] = {{0, 0}, {160 - w, 120 - h}, {pick(160), pick(120)}, {160 - w, 0}, {0, 120 - h / 2}};
            x = std::max(0, places[pick(5)][0]), y = std::max(0, places[pick(5)][1]);
            break;
          }
          case 1:  // one pixel
            paint.push_back(TRect{reads.Left + pick(std::max(1, reads.Width())), reads.Top + pick(reads.Height()), 0, 0});
            paint.back().Right = paint.back().Left + 1, paint.back().Bottom = paint.back().Top + 1;
            break;
          case 2:  // many small boxes
            for (int n = 2 + pick(20); n > 0; --n) {
              const int l = pick(160), t = pick(120);
              paint.push_back(TRect{l, t, l + 1 + pick(6), t + 1 + pick(4)});
            }
            break;
          case 3:  // the whole screen
            paint.push_back(TRect{0, 0, 160, 120});
            break;
          case 4: {  // a box against an edge of the screen
            const int l = pick(150), t = pick(110);
            const TRect edges[] = {{0, t, 3, t + 5}, {157, t, 160, t + 5}, {l, 0, l + 7, 2}, {l, 118, l + 7, 120}};
            paint.push_back(edges[pick(4)]);
            break;
          }
          case 5: {  // a box against an edge of the read area, inside or just outside it
            const int d = pick(2);
            const TRect edges[] = {{reads.Left - d, reads.Top, reads.Left - d + 1, reads.Bottom},
                                   {reads.Right - 1 + d, reads.Top, reads.Right + d, reads.Bottom},
                                   {reads.Left, reads.Top - d, reads.Right, reads.Top - d + 1},
                                   {reads.Left, reads.Bottom - 1 + d, reads.Right, reads.Bottom + d}};
            paint.push_back(edges[pick(4)]);
            break;
          }
          case 6:  // nothing
            break;
          default: {  // a small box
            const int l = reads.Left + pick(std::max(1, reads.Width())), t = reads.Top + pick(std::max(1, reads.Height()));
            paint.push_back(TRect{l, t, l + 1 + pick(12), t + 1 + pick(8)});
          }
        }
        const uint32_t colour = rng() & 0xFFFFFF;
        for (TRect r : paint) {
          r = Intersect(r, TRect{0, 0, 160, 120});
          if (IsEmpty(r)) continue;
          kept.Screen.Paint(r, colour);
          plain.Screen.Paint(r, colour);
        }
        for (TWorld* world : {&kept, &plain}) {
          WayOf(world == &kept, fused);
          if (world->Out.Width() != w || world->Out.Height() != h) world->Resize(w, h);
          world->Tick(x, y);
        }
        ASSERT_TRUE(SameBytes(kept.Work, plain.Work));
        ASSERT_TRUE(SameBytes(kept.Out, plain.Out));
      }
      // The run reaches the partial paths, not only the whole ones.
      EXPECT_GT(KeptResultCounts().Patched - before.Patched, 100u);
    }
  }
}

// A change of one pixel inside a still window is redone in part: nothing is computed whole,
// the blur and the shrink redo what the change reaches, and the bytes are the plain ones.
TEST_F(PartialFiltersTest, OnePixelChangedComputesNothingWhole) {
  for (const bool fused : {true, false}) {
    SCOPED_TRACE(fused ? "fused" : "separate");
    TWorld kept(true), plain(true);
    for (TWorld* world : {&kept, &plain}) {
      WayOf(world == &kept, fused);
      world->Resize(60, 40);
      world->Tick(30, 20);
    }
    for (const TRect changed : {TRect{50, 30, 51, 31}, TRect{30, 20, 31, 21}, TRect{89, 60, 90, 61}}) {
      kept.Screen.Paint(changed, 0xFFFFFF);
      plain.Screen.Paint(changed, 0xFFFFFF);
      WayOf(false, fused);
      plain.Tick(30, 20);
      WayOf(true, fused);
      const TKeptResultCounts before = KeptResultCounts();
      kept.Tick(30, 20);
      const TKeptResultCounts after = KeptResultCounts();
      EXPECT_EQ(after.Computed - before.Computed, 0u);
      EXPECT_EQ(after.Deferred - before.Deferred, 1u);
      EXPECT_EQ(after.Patched - before.Patched, 2u);
      EXPECT_TRUE(SameBytes(kept.Work, plain.Work));
      EXPECT_TRUE(SameBytes(kept.Out, plain.Out));
    }
  }
}

// A stretch plan by hand whose every sample is one source pixel with weight 0 on its neighbours:
// destination pixel (x, y) is source pixel (x, y) less 2 (0 for 0 and 1), so an image to blur
// can be chosen pixel by pixel.
TStretchPlan OneToOnePlan(int32_t W, int32_t H) {
  TStretchPlan p;
  p.XStep = p.YStep = p.InvXStep = p.InvYStep = 65536;
  p.DstWidth = p.MainCount = p.SourceWidth = W;
  p.DstHeight = p.MainRows = p.SourceHeight = H;
  p.LastRow = H - 1;
  return p;
}

// The source of the one-to-one plan that gives the enlarged pixel E there, in all four bytes.
uint32_t SourceFor(int E) { return uint32_t(E + 2) * 0x01010101u; }

// A source pixel changed between two ticks, by Delta levels; its old value is chosen by the
// builder below.
struct TChange {
  int32_t X, Y, Delta;
};

// Builds, pixel by pixel, a source for the one-to-one plan whose blur differs, after the changes,
// exactly at the pixels where Differs(x, y) holds: each window's last unfixed pixel (the one
// below and right of its centre, which no earlier window read) is chosen so that its truncated
// mean with and without the changes differs or is the same, as Differs asks. Where that pixel is
// a changed one, its old value is the choice. Every difference is one level up, so a window can
// be held equal as long as fewer of its pixels differ than it counts; a path that asks for more
// is not built, which Built says.
struct TCarryingImage {
  int32_t W, H;
  std::vector<uint32_t> Before, After;  // the source, without and with the changes
  std::vector<TRect> Changed;           // the changed source pixels
  bool Built = true;                    // every pixel differs, or not, as asked
};
template <class TDiffers>
TCarryingImage BuildCarrying(int32_t W, int32_t H, const std::vector<TChange>& Changes, const TDiffers& Differs) {
  std::mt19937 rng(7);
  std::vector<int> e_old(size_t(W) * size_t(H)), e_new;
  for (int& v : e_old) v = int(rng() % 200) + 20;
  std::vector<int> delta(e_old.size(), 0);
  TCarryingImage image{W, H, {}, {}, {}, true};
  for (const TChange& c : Changes) {
    delta[size_t(c.Y) * size_t(W) + size_t(c.X)] = c.Delta;
    image.Changed.push_back(TRect{c.X, c.Y, c.X + 1, c.Y + 1});
  }
  e_new = e_old;
  for (size_t i = 0; i < e_new.size(); ++i) e_new[i] += delta[i];
  // The blur of both, one channel, computed as the choices are made.
  std::vector<int> n_old = e_old, n_new = e_new;
  const auto at = [&](std::vector<int>& V, int X, int Y) -> int& { return V[size_t(Y) * size_t(W) + size_t(X)]; };
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const auto sum = [&](std::vector<int>& V) {
        int s = 0, count = 0;
        for (int r = std::max(y - 1, 0); r <= std::min(y + 1, H - 1); ++r)
          for (int c = std::max(x - 1, 0); c <= std::min(x + 1, W - 1); ++c) s += at(V, c, r), ++count;
        return std::pair{s, count};
      };
      const bool differ = Differs(x, y);
      if (x + 1 < W && y + 1 < H) {
        const int d = at(delta, x + 1, y + 1);
        for (int v = 0; v + d <= 253; ++v) {
          at(n_old, x + 1, y + 1) = at(e_old, x + 1, y + 1) = v;
          at(n_new, x + 1, y + 1) = at(e_new, x + 1, y + 1) = v + d;
          const auto [so, count] = sum(n_old);
          const auto [sn, unused] = sum(n_new);
          if ((so / count != sn / count) == differ) break;
        }
      }
      const auto [so, count] = sum(n_old);
      const auto [sn, unused] = sum(n_new);
      at(n_old, x, y) = so / count;
      at(n_new, x, y) = sn / count;
      image.Built = image.Built && (so / count != sn / count) == differ;
    }
  for (int v : e_old) image.Before.push_back(SourceFor(v));
  for (int v : e_new) image.After.push_back(SourceFor(v));
  return image;
}

// One change at (X0, Y0) whose difference runs Reach columns along and Reach rows down.
TCarryingImage BuildCarrying(int32_t W, int32_t H, int32_t X0, int32_t Y0, int32_t Reach) {
  return BuildCarrying(W, H, {{X0, Y0, 3}}, [&](int X, int Y) {
    return X >= X0 && Y >= Y0 && X < X0 + Reach && Y < Y0 + Reach;
  });
}

// The enlargement by Plan of Source (W x H) blurred whole: the bytes a partial blur must give.
std::vector<uint32_t> BlurOf(const TStretchPlan& Plan, const std::vector<uint32_t>& Source, int32_t W, int32_t H) {
  std::vector<uint32_t> out(size_t(W) * size_t(H));
  StretchRowsScalar(Plan, TSourceRows{reinterpret_cast<const uint8_t*>(Source.data()), 4 * W},
                    TDestRows{reinterpret_cast<uint8_t*>(out.data()), 4 * W});
  std::vector<uint8_t*> rows;
  for (int32_t y = 0; y < H; ++y) rows.push_back(reinterpret_cast<uint8_t*>(out.data()) + 4 * size_t(W) * size_t(y));
  BlurRowsScalar(rows.data(), W, H, 1);
  return out;
}

// Every pixel whose blur differs lies inside an area the partial blur says changed.
void ExpectAreasCover(const std::vector<uint32_t>& Was, const std::vector<uint32_t>& Now, int32_t W, int32_t H,
                      const std::vector<TRect>& Areas) {
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      if (Was[size_t(y) * size_t(W) + size_t(x)] == Now[size_t(y) * size_t(W) + size_t(x)]) continue;
      const bool covered = std::any_of(Areas.begin(), Areas.end(), [&](const TRect& a) {
        return x >= a.Left && x < a.Right && y >= a.Top && y < a.Bottom;
      });
      ASSERT_TRUE(covered) << "pixel " << x << ", " << y << " changed outside every area said";
    }
}

// A one-pixel change whose difference the blur's truncation carries 150 columns along its row
// and 70 rows down: the rows are redone as far as the difference goes, and no further than
// where it stops, on every kernel set.
TEST_F(PartialFiltersTest, ADifferenceIsFollowedAsFarAsItRuns) {
  const int32_t W = 200, H = 130, X0 = 20, Y0 = 30, Reach = 70;
  const TCarryingImage image = BuildCarrying(W, H, X0, Y0, Reach);
  const TStretchPlan plan = OneToOnePlan(W, H);
  const std::vector<uint32_t> was = BlurOf(plan, image.Before, W, H), want = BlurOf(plan, image.After, W, H);
  // The image does what it was built for: the difference runs Reach along and down, then stops.
  int32_t right = 0, bottom = 0;
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x)
      if (was[size_t(y) * size_t(W) + size_t(x)] != want[size_t(y) * size_t(W) + size_t(x)])
        right = std::max(right, x), bottom = std::max(bottom, y);
  ASSERT_GE(right, X0 + Reach - 1);
  ASSERT_GE(bottom, Y0 + Reach - 1);
  ASSERT_LT(bottom, H - 8) << "the difference should stop before the last rows";

  // The stretch's pixels that read the changed one: its own, and those left of it and above it,
  // which read it with weight 0.
  const std::vector<TRect> inputs = AreasReading(plan, {TRect{X0, Y0, X0 + 1, Y0 + 1}});
  ASSERT_EQ(inputs, std::vector<TRect>{(TRect{X0 - 1, Y0 - 1, X0 + 1, Y0 + 1})});
  for (const TKernelSet set : AvailableKernels()) {
    SCOPED_TRACE(KernelName(set));
    ASSERT_TRUE(SetActiveKernels(set));
    std::vector<uint32_t> got = was;
    const std::vector<TRect> areas =
        ReblurAreas(plan, TSourceRows{reinterpret_cast<const uint8_t*>(image.After.data()), 4 * W},
                    reinterpret_cast<uint8_t*>(got.data()), 4 * W, W, H, inputs, ActiveKernelTable());
    ASSERT_EQ(got, want);
    ExpectAreasCover(was, want, W, H, areas);
    // The areas said end where the difference ends.
    int32_t area_right = 0, area_bottom = 0;
    for (const TRect& a : areas) area_right = std::max(area_right, a.Right), area_bottom = std::max(area_bottom, a.Bottom);
    EXPECT_EQ(area_right, right + 1);
    EXPECT_EQ(area_bottom, bottom + 1);
  }
}

// Paths a difference takes that the partial blur must follow however its chunks of rows fall:
// along a row past the window it redoes, on a chunk's last row; born on a chunk's last row and
// carried down into the next chunk; and both at once. Each path is swept over every row
// offset within two chunks of the tallest band in use, so that for every kernel set (and the
// scalar code's chunks) some offset puts the turn on a chunk's last row; and along staircases
// that widen the difference by a few columns a row. Each is held to the whole recompute.
TEST_F(PartialFiltersTest, DifferencesAlongBuiltPathsAreFollowedAcrossChunks) {
  int32_t tallest = 16;  // the scalar code's chunk
  for (const TKernelSet set : AvailableKernels()) {
    ASSERT_TRUE(SetActiveKernels(set));
    if (const TKernelTable* t = ActiveKernelTable()) tallest = std::max(tallest, t->BlurBandRows);
  }
  const int32_t W = 320, X0 = 20, Y0 = 4, Bx = 100, End = W - 24;
  struct TPath {
    std::string Name;
    TCarryingImage Image;
  };
  std::vector<TPath> paths;
  for (int32_t k = 0; k <= 2 * tallest + 3; ++k) {
    const std::string at = " at row offset " + std::to_string(k);
    // Two columns wide down to row Y0 + k, then along that row to the right, far past any window.
    paths.push_back({"turns right" + at, BuildCarrying(W, Y0 + k + 8, {{X0, Y0, 3}}, [&](int X, int Y) {
                       return (Y >= Y0 && Y <= Y0 + k && X >= X0 && X <= X0 + 1) || (Y == Y0 + k && X >= X0 && X < End);
                     })});
    // A change at (X0, Y0) that carries nothing starts the chunk; one k + 1 rows lower is born
    // there and runs 20 rows down, two columns wide.
    const int32_t by = Y0 + k + 1;
    paths.push_back({"born low" + at, BuildCarrying(W, by + 28, {{X0, Y0, 3}, {Bx, by, 3}}, [&](int X, int Y) {
                       return Y >= by && Y < by + 20 && X >= Bx && X <= Bx + 1;
                     })});
    // Born low and running along its first row far to the right, then down from there.
    paths.push_back({"born low, turns right" + at,
                     BuildCarrying(W, by + 20, {{X0, Y0, 3}, {Bx, by, 3}}, [&](int X, int Y) {
                       return (Y == by && X >= Bx && X < End) || (Y > by && Y < by + 12 && X >= End - 2 && X < End);
                     })});
  }
  for (const int32_t step : {3, 7, 13}) {
    // Row Y0 + r differs from X0 to X0 + 1 + step * r, for 40 rows.
    paths.push_back({"staircase of " + std::to_string(step), BuildCarrying(W, Y0 + 48, {{X0, Y0, 3}}, [&](int X, int Y) {
                       return Y >= Y0 && Y < Y0 + 40 && X >= X0 && X <= std::min(X0 + 1 + step * (Y - Y0), End);
                     })});
  }
  for (const TPath& path : paths) {
    SCOPED_TRACE(path.Name);
    const TCarryingImage& image = path.Image;
    ASSERT_TRUE(image.Built) << "the image does not carry the difference along the path asked";
    const TStretchPlan plan = OneToOnePlan(W, image.H);
    const std::vector<uint32_t> was = BlurOf(plan, image.Before, W, image.H), want = BlurOf(plan, image.After, W, image.H);
    const std::vector<TRect> inputs = AreasReading(plan, image.Changed);
    for (const TKernelSet set : AvailableKernels()) {
      SCOPED_TRACE(KernelName(set));
      ASSERT_TRUE(SetActiveKernels(set));
      std::vector<uint32_t> got = was;
      const std::vector<TRect> areas =
          ReblurAreas(plan, TSourceRows{reinterpret_cast<const uint8_t*>(image.After.data()), 4 * W},
                      reinterpret_cast<uint8_t*>(got.data()), 4 * W, W, image.H, inputs, ActiveKernelTable());
      size_t wrong = 0, first = got.size();
      for (size_t i = 0; i < got.size(); ++i)
        if (got[i] != want[i]) wrong += 1, first = std::min(first, i);
      ASSERT_EQ(wrong, 0u) << "the first wrong pixel is at " << first % size_t(W) << ", " << first / size_t(W);
      ExpectAreasCover(was, want, W, image.H, areas);
    }
  }
}

}  // namespace
}  // namespace halvik
