// Every vector kernel set against the scalar code, byte for byte: the public filters over random
// sizes and arguments, and the kernels themselves on rows with guard pixels after each row and
// before and after the image. The seed is printed; HALVIK_TEST_SEED=<seed> replays a run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "filters/ABitmapFilters32.h"
#include "filters/FilterAssert.h"
#include "filters/KernelChoice.h"
#include "filters/KernelInterface.h"
#include "filters/StretchPlan.h"
#include "filters/StretchVectorDriver.h"

namespace halvik {
namespace {

uint64_t Seed() {
  static const uint64_t seed = [] {
    const char* env = std::getenv("HALVIK_TEST_SEED");
    const uint64_t s = env ? std::strtoull(env, nullptr, 10) : std::random_device{}();
    std::printf("FilterKernelsTest seed %llu (replay with HALVIK_TEST_SEED=%llu)\n", (unsigned long long)s,
                (unsigned long long)s);
    return s;
  }();
  return seed;
}

// Restores the kernel set chosen at start when a test ends.
class KernelSets : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = ActiveKernels(); rng_.seed(Seed() ^ std::hash<std::string>{}(Name())); }
  void TearDown() override {
    SetActiveKernels(saved_);
    SetStretchStreamBytes(0);
  }
  static std::string Name() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }
  std::vector<TKernelSet> FastSets() {
    std::vector<TKernelSet> sets;
    for (TKernelSet s : AvailableKernels())
      if (s != TKernelSet::Scalar) sets.push_back(s);
    return sets;
  }
  int Uniform(int Lo, int Hi) { return std::uniform_int_distribution<int>(Lo, Hi)(rng_); }
  // Sizes around every lane count and chunk edge, and some at random.
  int SomeSize(int Max) {
    static const int kEdges[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 66, 127, 128, 129};
    if (Uniform(0, 2) == 0) return std::min(Max, Uniform(0, Max));
    return std::min(Max, kEdges[Uniform(0, int(std::size(kEdges)) - 1)]);
  }
  void Noise(TABitmap& B, int W, int H) {
    B.SetSize(W, H);
    const int kind = Uniform(0, 3);  // noise, smooth, all 255, all 0
    for (int y = 0; y < H; ++y) {
      uint8_t* row = static_cast<uint8_t*>(B.ScanLine(y));
      uint64_t bits = 0;
      for (int k = 0; k < 4 * W; ++k) {
        if (k % 8 == 0) bits = rng_();
        row[k] = kind == 0 ? uint8_t(bits >> (8 * (k % 8))) : kind == 1 ? uint8_t((k * 3 + y * 5) & 255) : kind == 2 ? 255 : 0;
      }
    }
  }
  static std::vector<uint8_t> Bytes(TABitmap& B) {
    std::vector<uint8_t> v;
    for (int y = 0; y < B.Height(); ++y) {
      const uint8_t* row = static_cast<uint8_t*>(B.ScanLine(y));
      v.insert(v.end(), row, row + 4 * size_t(B.Width()));
    }
    return v;
  }
  // Where two bitmaps of the same size first differ, as "x, y", or "none".
  static std::string FirstDifference(TABitmap& A, TABitmap& B) {
    for (int y = 0; y < A.Height(); ++y) {
      const uint32_t* a = static_cast<uint32_t*>(A.ScanLine(y));
      const uint32_t* b = static_cast<uint32_t*>(B.ScanLine(y));
      for (int x = 0; x < A.Width(); ++x)
        if (a[x] != b[x]) return std::to_string(x) + ", " + std::to_string(y);
    }
    return "none";
  }
  static void CopyInto(TABitmap& From, TABitmap& To) {
    To.SetSize(From.Width(), From.Height());
    for (int y = 0; y < From.Height(); ++y)
      std::memcpy(To.ScanLine(y), From.ScanLine(y), 4 * size_t(From.Width()));
  }
  // The radius-1 blur of a W x H bitmap of noise by every vector set, against the scalar code.
  void BlurEqualsScalar(int W, int H) {
    TABitmap start;
    Noise(start, W, H);
    ASSERT_TRUE(SetActiveKernels(TKernelSet::Scalar));
    TABitmap want;
    CopyInto(start, want);
    BoxBlur(want, 1);
    for (TKernelSet s : FastSets()) {
      ASSERT_TRUE(SetActiveKernels(s));
      TABitmap got;
      CopyInto(start, got);
      BoxBlur(got, 1);
      ASSERT_EQ(Bytes(got), Bytes(want)) << KernelName(s) << ": " << W << "x" << H;
    }
  }
  // Count columns laid out as the tick's stretches lay them, from a start near the row's
  // beginning: an enlargement by two (Double: column 2m mixes pixels m and m + 1, column 2m + 1
  // pixels m + 1 and m + 2) or a shrink by two (Halve: column m mixes 2m and 2m + 1), with
  // weights on the pattern's side of 128 that stay the same over runs of columns, as the tick's
  // drift. Now and then a weight on the wrong side, a column out of line or a run of one column
  // breaks the pattern, so that blocks read by it and blocks read through the table alternate.
  // Columns past the row's end stop at its last pixel.
  void PatternColumns(TStretchColumnStore& Store, bool Double, int Count, int SourceWidth) {
    int start = Uniform(0, 3), run = 0;
    uint32_t light_even = 0, light_odd = 0;
    for (int i = 0; i < Count; ++i) {
      if (run-- <= 0) {
        run = Uniform(0, 3) == 0 ? 0 : Uniform(1, 300);
        light_even = uint32_t(Uniform(0, 127)), light_odd = uint32_t(Uniform(0, 127));
      }
      if (Uniform(0, 150) == 0) start += Uniform(-1, 1);
      const int left = Double ? start + i / 2 + i % 2 : start + 2 * i;
      // The light pixel's weight: the left one's is 255 - WX, the right one's WX.
      const bool left_light = !Double || i % 2 == 0;
      const uint32_t light = i % 2 == 0 ? light_even : light_odd;
      uint32_t wx = left_light ? 255 - light : light;
      if (Uniform(0, 200) == 0) wx = uint32_t(Uniform(0, 255));
      Store.Left.push_back(std::clamp(left, 0, SourceWidth - 1));
      Store.Right.push_back(std::clamp(left + 1, 0, SourceWidth - 1));
      Store.Weight.push_back(wx);
    }
  }
  std::mt19937_64 rng_;
  TKernelSet saved_ = TKernelSet::Scalar;
};

TEST_F(KernelSets, ReportsTheActiveSet) {
  const std::vector<TKernelSet> sets = AvailableKernels();
  ASSERT_FALSE(sets.empty());
  EXPECT_EQ(sets.front(), TKernelSet::Scalar);
  std::printf("active kernels: %s; available:", KernelName(ActiveKernels()));
  for (TKernelSet s : sets) std::printf(" %s", KernelName(s));
  std::printf("\n");
  for (TKernelSet s : sets) {
    EXPECT_TRUE(SetActiveKernels(s));
    EXPECT_EQ(ActiveKernels(), s);
    EXPECT_EQ(ActiveKernelTable() == nullptr, s == TKernelSet::Scalar) << KernelName(s);
  }
  const char* force = std::getenv("HALVIK_FORCE_SCALAR");
  if (force != nullptr && std::string(force) == "1") {
    EXPECT_EQ(saved_, TKernelSet::Scalar);
  }
}

// One stretch on every set from the same destination content, compared with the scalar result.
struct TStretchArgs {
  int DstWidth, DstHeight;
  double SrcX, SrcY, SrcWidth, SrcHeight, DstX, DstY;
};

TEST_F(KernelSets, StretchEqualsScalar) {
  for (int round = 0; round < 400; ++round) {
    // A quarter of the rounds write every destination with streaming stores.
    SetStretchStreamBytes(round % 4 == 0 ? 1 : 0);
    TABitmap src, dst0;
    const int sw = SomeSize(200), sh = SomeSize(120);
    const int dw = SomeSize(260), dh = SomeSize(140);
    Noise(src, sw, sh);
    Noise(dst0, dw, dh);
    TStretchArgs a{};
    const auto frac = [&] { return Uniform(0, 3) == 0 ? Uniform(0, 255) / 256.0 : 0.0; };
    switch (Uniform(0, 3)) {
      case 0:  // the tick's enlarge, the window anywhere on or off the screen
        a = {dw, dh, double(Uniform(-3, sw + 3)), double(Uniform(-3, sh + 3)), double(dw / 2), double(dh / 2), 0, 0};
        break;
      case 1:  // the tick's shrink
        a = {sw / 2, sh / 2, 0, 0, double(sw), double(sh), 0, 0};
        break;
      default:  // anything, fractions and every edge
        a = {Uniform(-5, dw + 40), Uniform(-5, dh + 40), Uniform(-2, sw + 2) + frac(), Uniform(-2, sh + 2) + frac(),
             Uniform(-2, sw + 10) + frac(), Uniform(-2, sh + 10) + frac(), Uniform(-40, dw + 2) + frac(),
             Uniform(-40, dh + 2) + frac()};
    }
    ASSERT_TRUE(SetActiveKernels(TKernelSet::Scalar));
    TABitmap want;
    CopyInto(dst0, want);
    StretchBilinear(a.DstWidth, a.DstHeight, src, a.SrcX, a.SrcY, a.SrcWidth, a.SrcHeight, a.DstX, a.DstY, want);
    for (TKernelSet s : FastSets()) {
      ASSERT_TRUE(SetActiveKernels(s));
      TABitmap got;
      CopyInto(dst0, got);
      StretchBilinear(a.DstWidth, a.DstHeight, src, a.SrcX, a.SrcY, a.SrcWidth, a.SrcHeight, a.DstX, a.DstY, got);
      ASSERT_EQ(Bytes(got), Bytes(want)) << KernelName(s) << " round " << round << ": source " << sw << "x" << sh
                                         << ", dest " << dw << "x" << dh << ", args " << a.DstWidth << " "
                                         << a.DstHeight << " " << a.SrcX << " " << a.SrcY << " " << a.SrcWidth << " "
                                         << a.SrcHeight << " " << a.DstX << " " << a.DstY;
    }
  }
}

// A bitmap stretched into itself reads rows that the stretch has already written.
TEST_F(KernelSets, StretchIntoItsOwnSourceEqualsScalar) {
  const TStretchArgs cases[] = {{40, 30, 0, 0, 20, 15, 0, 0},    // enlarge from the top-left quarter
                                {20, 15, 0, 0, 40, 30, 0, 0},    // shrink onto the top-left quarter
                                {40, 30, 5, 3, 30, 20, 0, 0},    // enlarge over its own source
                                {30, 20, 0, 0, 40, 30, 10, 10}};  // shrink onto the lower right
  for (const TStretchArgs& a : cases) {
    TABitmap start;
    Noise(start, 40, 30);
    ASSERT_TRUE(SetActiveKernels(TKernelSet::Scalar));
    TABitmap want;
    CopyInto(start, want);
    StretchBilinear(a.DstWidth, a.DstHeight, want, a.SrcX, a.SrcY, a.SrcWidth, a.SrcHeight, a.DstX, a.DstY, want);
    for (TKernelSet s : FastSets()) {
      ASSERT_TRUE(SetActiveKernels(s));
      TABitmap got;
      CopyInto(start, got);
      StretchBilinear(a.DstWidth, a.DstHeight, got, a.SrcX, a.SrcY, a.SrcWidth, a.SrcHeight, a.DstX, a.DstY, got);
      ASSERT_EQ(Bytes(got), Bytes(want)) << KernelName(s) << ": " << a.DstWidth << "x" << a.DstHeight;
    }
  }
}

// The tick's two stretches at every client width from 1 to 4096: the enlargement of the area
// behind the window (anywhere on a screen image a little wider, or reaching to its right edge)
// into twice its size, and the shrink of that back to the client's size. Their columns lie in
// the patterns that the vector sets read without a table, except at the row's ends; heights
// are small, and a few rounds are tall enough for the rows' weights to drift.
TEST_F(KernelSets, TickStretchesEqualScalarAtEveryClientWidth) {
  const auto check = [&](int W, int H) {
    const int left = Uniform(0, 3) == 0 ? 0 : Uniform(1, 300), top = Uniform(0, 3);
    const int right_margin = Uniform(0, 3) == 0 ? 0 : Uniform(1, 20);
    TABitmap screen, work0, out0;
    Noise(screen, left + W + right_margin, top + H + Uniform(0, 2));
    Noise(work0, 2 * W, 2 * H);
    Noise(out0, W, H);
    ASSERT_TRUE(SetActiveKernels(TKernelSet::Scalar));
    TABitmap work_want, out_want;
    CopyInto(work0, work_want);
    StretchBilinear(2 * W, 2 * H, screen, left, top, W, H, 0, 0, work_want);
    CopyInto(out0, out_want);
    StretchBilinear(W, H, work_want, 0, 0, 2 * W, 2 * H, 0, 0, out_want);
    for (TKernelSet s : FastSets()) {
      ASSERT_TRUE(SetActiveKernels(s));
      TABitmap work, out;
      CopyInto(work0, work);
      StretchBilinear(2 * W, 2 * H, screen, left, top, W, H, 0, 0, work);
      ASSERT_EQ(FirstDifference(work, work_want), "none") << KernelName(s) << ": enlarge of " << W << "x" << H
                                                          << " at " << left << ", " << top << " on a screen "
                                                          << screen.Width() << " wide";
      // The shrink from the scalar enlargement, so that a fault shows in the stretch that has it.
      CopyInto(out0, out);
      StretchBilinear(W, H, work_want, 0, 0, 2 * W, 2 * H, 0, 0, out);
      ASSERT_EQ(FirstDifference(out, out_want), "none") << KernelName(s) << ": shrink of " << 2 * W << "x" << 2 * H;
    }
  };
  for (int w = 1; w <= 4096; ++w) ASSERT_NO_FATAL_FAILURE(check(w, Uniform(1, 2)));
  for (int round = 0; round < 4; ++round) ASSERT_NO_FATAL_FAILURE(check(Uniform(1, 1200), Uniform(130, 300)));
}

// The tick's stretches take the vector sets' patterns: all blocks but those at a row's ends are
// read without the table, so a change to how blocks are matched cannot quietly send the tick
// back to the slower general path.
TEST_F(KernelSets, TickStretchesAreReadByTheirPatterns) {
  for (TKernelSet s : FastSets()) {
    ASSERT_TRUE(SetActiveKernels(s));
    const TKernelTable& kernels = *ActiveKernelTable();
    if (kernels.Patterns == kPatternNone) continue;
    for (int w : {64, 340, 1000, 1920, 2560, 4096}) {
      // The enlargement of a window at Left 0 and at Left 217, and the shrink, as the plan samples them.
      for (const TStretchArgs& a : {TStretchArgs{2 * w, 8, 0, 25, double(w), 4, 0, 0},
                                    TStretchArgs{2 * w, 8, 217, 25, double(w), 4, 0, 0},
                                    TStretchArgs{w, 4, 0, 0, double(2 * w), 8, 0, 0}}) {
        const bool enlarge = a.DstWidth > a.SrcWidth;
        TStretchPlan plan;
        ASSERT_TRUE(PlanStretch(a.DstWidth, a.DstHeight, a.SrcX, a.SrcY, a.SrcWidth, a.SrcHeight, a.DstX, a.DstY,
                                enlarge ? 4000 + w : 2 * w, enlarge ? 40 : 8, a.DstWidth, a.DstHeight, plan));
        TStretchColumnStore store;
        for (int i = 0; i < plan.DstWidth; ++i) {
          const TColumnSample c = plan.Column(i);
          store.Left.push_back(c.Left);
          store.Right.push_back(c.Right);
          store.Weight.push_back(c.WX);
        }
        store.PlanBlocks(plan.SourceWidth, kernels);
        const int blocks = store.PaddedCount() / kernels.BlockPixels;
        EXPECT_EQ(store.Pattern(), enlarge ? kPatternDouble : kPatternHalve) << KernelName(s) << " width " << w;
        // The first block (column 0 samples pixel 0 with weight 0 at Left 0) and the last two
        // (the tail's repeated column, and a whole vector loaded near the row's end).
        EXPECT_GE(store.RegularBlocks(), blocks - 3)
            << KernelName(s) << (enlarge ? " enlarge" : " shrink") << " width " << w << " at " << a.SrcX;
      }
    }
  }
}

// A stretch written a few rows at a time, as the fused pass asks for its bands (each source row
// mixed once for all the calls, pairs of rows split between calls), gives the bytes of one call.
TEST_F(KernelSets, StretchWrittenInPiecesEqualsOneCall) {
  for (int round = 0; round < 120; ++round) {
    const int sw = SomeSize(150) + 1, sh = SomeSize(100) + 1, dw = SomeSize(200) + 1, dh = SomeSize(120) + 1;
    TABitmap src;
    Noise(src, sw, sh);
    const auto frac = [&] { return Uniform(0, 3) == 0 ? Uniform(0, 255) / 256.0 : 0.0; };
    TStretchArgs a{};
    switch (Uniform(0, 2)) {
      case 0: a = {dw, dh, double(Uniform(0, sw - 1)), double(Uniform(0, sh - 1)), dw / 2.0 + 1, dh / 2.0 + 1, 0, 0}; break;
      case 1: a = {dw, dh, 0, 0, double(2 * dw), double(2 * dh), 0, 0}; break;
      default:
        a = {Uniform(1, dw + 20), Uniform(1, dh + 20), Uniform(0, sw - 1) + frac(), Uniform(0, sh - 1) + frac(),
             Uniform(1, sw + 4) + frac(), Uniform(1, sh + 4) + frac(), Uniform(-5, dw - 1) + frac(),
             Uniform(-5, dh - 1) + frac()};
    }
    TStretchPlan plan;
    if (!PlanStretch(a.DstWidth, a.DstHeight, a.SrcX, a.SrcY, a.SrcWidth, a.SrcHeight, a.DstX, a.DstY, sw, sh, dw, dh,
                     plan))
      continue;
    const TSourceRows source{src.Store()->ReadBits(), src.Store()->Stride()};
    for (TKernelSet s : AvailableKernels()) {
      ASSERT_TRUE(SetActiveKernels(s));
      const TKernelTable* kernels = ActiveKernelTable();
      std::vector<uint32_t> whole(size_t(dw) * size_t(dh), 0x01020304u), pieces = whole;
      const TDestRows whole_rows{reinterpret_cast<uint8_t*>(whole.data()), 4 * ptrdiff_t(dw)};
      const TDestRows piece_rows{reinterpret_cast<uint8_t*>(pieces.data()), 4 * ptrdiff_t(dw)};
      const int32_t left = Uniform(0, 3) == 0 ? Uniform(0, plan.DstWidth - 1) : 0;
      const int32_t end = left + Uniform(1, plan.DstWidth - left);
      TRowStretcher(plan, source, kernels, Uniform(0, 3) == 0, left, end).Write(whole_rows, 0, plan.DstHeight);
      TRowStretcher stretcher(plan, source, kernels, Uniform(0, 3) == 0, left, end);
      for (int32_t r = 0; r < plan.DstHeight;) {
        const int32_t n = Uniform(1, 9);
        stretcher.Write(piece_rows, r, r + n);
        r += n;
      }
      ASSERT_EQ(pieces, whole) << KernelName(s) << " round " << round;
    }
  }
}

TEST_F(KernelSets, BoxBlurEqualsScalarForEveryRadius) {
  for (int round = 0; round < 300; ++round) {
    TABitmap start;
    // Some bitmaps wide enough that the middle of each band runs with no edge column in it.
    const bool wide = round % 10 == 0;
    const int w = wide ? Uniform(500, 1400) : SomeSize(300), h = wide ? Uniform(8, 40) : SomeSize(90);
    const int radius = round < 60 ? 1 : Uniform(0, 9);
    Noise(start, w, h);
    ASSERT_TRUE(SetActiveKernels(TKernelSet::Scalar));
    TABitmap want;
    CopyInto(start, want);
    BoxBlur(want, radius);
    for (TKernelSet s : FastSets()) {
      ASSERT_TRUE(SetActiveKernels(s));
      TABitmap got;
      CopyInto(start, got);
      BoxBlur(got, radius);
      ASSERT_EQ(Bytes(got), Bytes(want)) << KernelName(s) << " round " << round << ": " << w << "x" << h
                                         << " radius " << radius;
    }
  }
}

// Heights around the vector sets' band heights (8, 16 and 32 rows) and widths around their
// blocks and around the width where a band's middle steps start to have no edge column.
TEST_F(KernelSets, BoxBlurEqualsScalarAroundBandEdges) {
  const int heights[] = {2, 3, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 65};
  const int widths[] = {2, 3, 4, 14, 15, 16, 17, 30, 31, 32, 33, 62, 63, 64, 65, 66, 97};
  for (int h : heights)
    for (int w : widths) ASSERT_NO_FATAL_FAILURE(BlurEqualsScalar(w, h));
}

// Wide bitmaps, with band counts and widths that end anywhere in a vector.
TEST_F(KernelSets, BoxBlurEqualsScalarOnWideBands) {
  for (int round = 0; round < 12; ++round) ASSERT_NO_FATAL_FAILURE(BlurEqualsScalar(Uniform(1100, 3000), Uniform(15, 70)));
}

// Rows apart from one another, each followed by guard bytes that no kernel may touch, and guard
// bytes before the first row (a kernel that reaches left of a row's start meets the row before).
struct TGuardedImage {
  static constexpr int kGuard = 64;
  static constexpr uint8_t kMark = 0xA5;
  TGuardedImage(int W, int H) : Width(W), Height(H), Store(size_t(H) * (4 * size_t(W) + kGuard) + 2 * kGuard, kMark) {
    for (int y = 0; y < H; ++y) Rows.push_back(Store.data() + kGuard + size_t(y) * (4 * size_t(W) + kGuard));
  }
  // A copy whose rows point into its own store.
  TGuardedImage(const TGuardedImage& Other) : Width(Other.Width), Height(Other.Height), Store(Other.Store) {
    for (int y = 0; y < Height; ++y) Rows.push_back(Store.data() + kGuard + size_t(y) * (4 * size_t(Width) + kGuard));
  }
  bool GuardsIntact() const {
    for (int k = 0; k < kGuard; ++k)
      if (Store[size_t(k)] != kMark) return false;
    for (int y = 0; y < Height; ++y)
      for (int k = 0; k < kGuard; ++k)
        if (Rows[size_t(y)][4 * size_t(Width) + k] != kMark) return false;
    for (size_t k = Store.size() - kGuard; k < Store.size(); ++k)
      if (Store[k] != kMark) return false;
    return true;
  }
  int Width, Height;
  std::vector<uint8_t> Store;
  std::vector<uint8_t*> Rows;
};

TEST_F(KernelSets, BlurKernelStaysInItsRows) {
  for (int round = 0; round < 150; ++round) {
    const bool wide = round % 10 == 0;
    const int w = wide ? Uniform(500, 1400) : std::max(2, SomeSize(200)), h = wide ? Uniform(8, 40) : std::max(2, SomeSize(40));
    TABitmap want;
    Noise(want, w, h);
    TGuardedImage img(w, h);
    for (int y = 0; y < h; ++y) std::memcpy(img.Rows[size_t(y)], want.ScanLine(y), 4 * size_t(w));
    ASSERT_TRUE(SetActiveKernels(TKernelSet::Scalar));
    BoxBlur(want, 1);
    for (TKernelSet s : FastSets()) {
      ASSERT_TRUE(SetActiveKernels(s));
      TGuardedImage got = img;
      ActiveKernelTable()->BlurRadius1(got.Rows.data(), w, h, nullptr);
      ASSERT_TRUE(got.GuardsIntact()) << KernelName(s) << " " << w << "x" << h;
      for (int y = 0; y < h; ++y)
        ASSERT_EQ(std::memcmp(got.Rows[size_t(y)], want.ScanLine(y), 4 * size_t(w)), 0)
            << KernelName(s) << " " << w << "x" << h << " row " << y;
    }
  }
}

// A part of an image blurred again: rows above it final, rows below it unblurred, in its rows
// the columns outside it final but the two beside it unblurred, the kept final pixels beside.
// Every set gives the part the whole blur's bytes and restores the columns beside it, and
// writes nothing outside its rows (the guards).
TEST_F(KernelSets, BlurOfAWindowGivesTheWholeBlursBytes) {
  for (int round = 0; round < 200; ++round) {
    const int w = round % 10 == 0 ? Uniform(300, 900) : std::max(2, SomeSize(260)), h = std::max(2, SomeSize(120));
    TABitmap plain, want;
    Noise(plain, w, h);
    want.Assign(&plain);
    ASSERT_TRUE(SetActiveKernels(TKernelSet::Scalar));
    BoxBlur(want, 1);
    const auto at = [](const TABitmap& B, int X, int Y) { return static_cast<const uint32_t*>(B.ScanLine(Y))[X]; };
    for (TKernelSet s : FastSets()) {
      ASSERT_TRUE(SetActiveKernels(s));
      const TKernelTable& kernels = *ActiveKernelTable();
      // Whole bands, or up to the last row; any columns, the first or last among them too.
      const int r0 = Uniform(0, h - 1), r1 = std::min(h, r0 + kernels.BlurBandRows * Uniform(1, 3));
      const int x0 = Uniform(0, w - 1), x1 = Uniform(x0 + 1, w);
      TGuardedImage img(w, h);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const bool unblurred = y >= r1 || (y >= r0 && x >= x0 - 1 && x <= x1);
          const uint32_t p = unblurred ? at(plain, x, y) : at(want, x, y);
          std::memcpy(img.Rows[size_t(y)] + 4 * size_t(x), &p, 4);
        }
      const int k0 = std::max(0, x0 - kernels.BlurReach), k1 = std::min(w, x1 + kernels.BlurReach);
      std::vector<uint32_t> kept;
      for (int y = r0; y < r1; ++y)
        for (int x = k0; x < k1; ++x) kept.push_back(at(want, x, y));
      TBlurWindow window;
      window.FirstRow = r0, window.EndRow = r1, window.FirstColumn = x0, window.EndColumn = x1;
      window.Kept = reinterpret_cast<const uint8_t*>(kept.data()), window.KeptStride = 4 * ptrdiff_t(k1 - k0);
      window.KeptLeft = k0, window.KeptWidth = k1 - k0;
      kernels.BlurRadius1(img.Rows.data(), w, h, &window);
      ASSERT_TRUE(img.GuardsIntact()) << KernelName(s) << " " << w << "x" << h;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const uint32_t expected = y < r1 ? at(want, x, y) : at(plain, x, y);
          uint32_t got;
          std::memcpy(&got, img.Rows[size_t(y)] + 4 * size_t(x), 4);
          ASSERT_EQ(got, expected)
              << KernelName(s) << " " << w << "x" << h << ", rows " << r0 << " to " << r1 << ", columns " << x0
              << " to " << x1 << ": pixel " << x << ", " << y;
        }
    }
  }
}

TEST_F(KernelSets, StretchColumnsFillWholeBlocksOfTheirTable) {
  for (int round = 0; round < 450; ++round) {
    // Columns anywhere in the row, or walking along it in steps of 0 to 2 pixels as the
    // stretches do, so that both the gathered and the permuted blocks run, up to the row's end;
    // weights on both sides of 128, where a pair is stored swapped. Or columns in the tick's
    // patterns, in rows that end anywhere near their last column.
    const int kind = round % 3;
    const bool walk = kind == 1, twice = Uniform(0, 1) == 1;
    const int count = kind == 2 ? Uniform(0, 700) : SomeSize(200);
    const int src_width = kind == 2 ? std::max(1, (twice ? count / 2 : 2 * count) + Uniform(-40, 40))
                                    : std::max(1, SomeSize(150));
    // Now and then only the bytes 0 and 255, whose mixes reach the ends of the sums the sets
    // keep in 16 bits (0 and 255 on both sides of a pair, at every weight).
    const bool extremes = Uniform(0, 3) == 0;
    std::vector<uint8_t> row(4 * size_t(src_width));
    for (auto& b : row) b = extremes ? uint8_t(255 * Uniform(0, 1)) : uint8_t(rng_());
    TStretchColumnStore store;
    if (kind == 2) {
      PatternColumns(store, twice, count, src_width);
    } else {
      int col = walk ? Uniform(0, src_width - 1) : 0;
      for (int i = 0; i < count; ++i) {
        col = walk ? std::min(col + Uniform(0, 2), src_width - 1) : Uniform(0, src_width - 1);
        store.Left.push_back(col);
        store.Right.push_back(std::min(col + Uniform(0, 1), src_width - 1));
        store.Weight.push_back(uint32_t(Uniform(0, 3) == 0 ? Uniform(126, 129) : Uniform(0, 255)));
      }
    }
    for (TKernelSet s : FastSets()) {
      ASSERT_TRUE(SetActiveKernels(s));
      store.PlanBlocks(src_width, *ActiveKernelTable());
      const int padded = store.PaddedCount();
      const int block = ActiveKernelTable()->BlockPixels;
      ASSERT_TRUE(padded >= count && padded < count + block && padded % block == 0)
          << KernelName(s) << " count " << count << " padded " << padded;
      TGuardedImage mixed(padded, 1);
      const TStretchColumnTable table = store.Table();
      TStretchRowJob job;
      job.Columns = &table;
      job.RowA = job.AheadA = row.data();
      job.Out = mixed.Rows[0];
      ActiveKernelTable()->StretchColumns(job);
      ASSERT_TRUE(mixed.GuardsIntact()) << KernelName(s) << " count " << count;
      // The padding repeats the last column; the set keeps its mixes XOR its bias.
      const uint8_t bias = ActiveKernelTable()->MixedBias;
      for (int i = 0; i < padded; ++i)
        for (int lane = 0; lane < 4; ++lane) {
          const size_t c = size_t(std::min(i, count - 1));
          const uint32_t wx = store.Weight[c];
          const uint32_t p = row[4 * size_t(store.Left[c]) + lane], q = row[4 * size_t(store.Right[c]) + lane];
          ASSERT_EQ(mixed.Rows[0][4 * i + lane] ^ bias, (p * (255 - wx) + q * wx) >> 8)
              << KernelName(s) << " pixel " << i << " of " << count << ", weight " << wx;
        }
    }
  }
}

// Two source rows mixed and blended in one pass: exactly the pixels asked for, at any offset
// from a cache line, for counts that end anywhere in a block.
TEST_F(KernelSets, StretchColumnsBlendTwoRowsIntoExactlyTheirPixels) {
  constexpr size_t kGuard = 160;
  constexpr uint8_t kMark = 0xA5;
  for (int round = 0; round < 450; ++round) {
    // The shrink's columns with any weights, columns in the tick's patterns (in rows that end
    // anywhere near their last column), or columns anywhere in the row.
    const int kind = round % 3;
    const bool twice = Uniform(0, 1) == 1;
    const int count = kind == 2 ? Uniform(1, 400) : std::max(1, SomeSize(200));
    const int src_width = kind == 2 ? std::max(1, (twice ? count / 2 : 2 * count) + Uniform(-40, 40))
                                    : std::max(1, SomeSize(150));
    std::vector<uint8_t> row_a(4 * size_t(src_width)), row_b(4 * size_t(src_width));
    for (auto& b : row_a) b = uint8_t(rng_());
    for (auto& b : row_b) b = uint8_t(rng_());
    TStretchColumnStore store;
    if (kind == 2) {
      PatternColumns(store, twice, count, src_width);
    } else {
      for (int i = 0; i < count; ++i) {
        const int col = kind == 0 ? std::min(std::max(2 * i - 1, 0), src_width - 1) : Uniform(0, src_width - 1);
        store.Left.push_back(col);
        store.Right.push_back(std::min(col + 1, src_width - 1));
        store.Weight.push_back(uint32_t(Uniform(0, 255)));
      }
    }
    const uint32_t wy = uint32_t(Uniform(0, 3) == 0 ? Uniform(126, 129) : Uniform(0, 255));
    const int pixels = Uniform(0, count);
    const size_t offset = 4 * size_t(Uniform(0, 31)) + (Uniform(0, 3) == 0 ? size_t(Uniform(1, 3)) : 0);
    const bool stream = Uniform(0, 1) == 1;
    for (TKernelSet s : FastSets()) {
      ASSERT_TRUE(SetActiveKernels(s));
      store.PlanBlocks(src_width, *ActiveKernelTable());
      const TStretchColumnTable table = store.Table();
      std::vector<uint8_t> out(kGuard + 128 + 4 * size_t(count) + kGuard, kMark);
      const uintptr_t at = reinterpret_cast<uintptr_t>(out.data()) + kGuard;
      uint8_t* dst = reinterpret_cast<uint8_t*>((at + 63) & ~uintptr_t(63)) + offset;
      TStretchRowJob job;
      job.Columns = &table;
      job.RowA = job.AheadA = row_a.data();
      job.RowB = job.AheadB = row_b.data();
      job.WY = wy;
      job.Pixels = pixels;
      job.Stream = stream;
      job.Out = dst;
      ActiveKernelTable()->StretchColumns(job);
      for (uint8_t* p = out.data(); p < dst; ++p) ASSERT_EQ(*p, kMark) << KernelName(s) << " wrote before the row";
      for (uint8_t* p = dst + 4 * size_t(pixels); p < out.data() + out.size(); ++p)
        ASSERT_EQ(*p, kMark) << KernelName(s) << " wrote past " << pixels << " pixels";
      for (int i = 0; i < pixels; ++i)
        for (int lane = 0; lane < 4; ++lane) {
          const size_t l = 4 * size_t(store.Left[size_t(i)]) + lane, r = 4 * size_t(store.Right[size_t(i)]) + lane;
          const uint32_t wx = store.Weight[size_t(i)];
          const uint32_t top = (row_a[l] * (255 - wx) + row_a[r] * wx) >> 8;
          const uint32_t bottom = (row_b[l] * (255 - wx) + row_b[r] * wx) >> 8;
          ASSERT_EQ(dst[4 * size_t(i) + lane], (top * (255 - wy) + bottom * wy) >> 8)
              << KernelName(s) << " pixel " << i << " of " << pixels << ", offset " << offset << ", stream " << stream;
        }
    }
  }
}

// One row blended, or two rows blended from the same pair with two weights (the enlargement's
// rows come in such pairs): exactly their bytes, with rows that lie alike or differently against
// cache lines. The rows are handed over as StretchColumns leaves mixed rows (XOR the set's bias);
// the mixes' extremes 0 and 254 come often.
TEST_F(KernelSets, StretchBlendWritesExactlyItsBytes) {
  constexpr size_t kGuard = 160;
  constexpr uint8_t kMark = 0xA5;
  const auto weight = [&] {
    const int kind = Uniform(0, 5);
    return uint32_t(kind == 0 ? Uniform(126, 129) : kind == 1 ? 255 * Uniform(0, 1) : Uniform(0, 255));
  };
  for (int round = 0; round < 900; ++round) {
    // Byte counts around every vector width, also ones that are no whole number of pixels,
    // at every offset from a cache line, written both ways.
    const size_t bytes = size_t(std::max(0, 4 * SomeSize(300) - Uniform(0, 3)));
    const bool stream = Uniform(0, 1) == 1, pair = round % 3 != 0;
    const uint32_t wy[2] = {weight(), weight()};
    size_t offset[2] = {size_t(Uniform(0, 127)), 0};
    offset[1] = Uniform(0, 1) == 0 ? offset[0] : size_t(Uniform(0, 127));
    std::vector<uint8_t> a(bytes), b(bytes);
    const auto mix = [&] { return uint8_t(Uniform(0, 4) == 0 ? 254 * Uniform(0, 1) : Uniform(0, 254)); };
    for (auto& v : a) v = mix();
    for (auto& v : b) v = mix();
    for (TKernelSet s : FastSets()) {
      ASSERT_TRUE(SetActiveKernels(s));
      std::vector<uint8_t> mixed_a(a), mixed_b(b);
      for (auto& v : mixed_a) v ^= ActiveKernelTable()->MixedBias;
      for (auto& v : mixed_b) v ^= ActiveKernelTable()->MixedBias;
      std::vector<uint8_t> store[2];
      uint8_t* dst[2];
      for (int d = 0; d < 2; ++d) {
        store[d].assign(kGuard + 128 + bytes + kGuard, kMark);
        // The row starts Offset bytes past a 64-byte boundary.
        const uintptr_t at = reinterpret_cast<uintptr_t>(store[d].data()) + kGuard;
        dst[d] = reinterpret_cast<uint8_t*>((at + 63) & ~uintptr_t(63)) + offset[d];
      }
      if (pair)
        ActiveKernelTable()->StretchBlendPair(mixed_a.data(), mixed_b.data(), wy[0], wy[1], bytes, dst[0], dst[1], stream);
      else
        ActiveKernelTable()->StretchBlend(mixed_a.data(), mixed_b.data(), wy[0], bytes, dst[0], stream);
      for (int d = 0; d < (pair ? 2 : 1); ++d) {
        const std::string what = std::string(KernelName(s)) + (pair ? " pair, row " + std::to_string(d) : "") + ", " +
                                 std::to_string(bytes) + " bytes at offset " + std::to_string(offset[d]) +
                                 ", weight " + std::to_string(wy[d]) + ", stream " + std::to_string(stream);
        for (uint8_t* p = store[d].data(); p < dst[d]; ++p) ASSERT_EQ(*p, kMark) << what << ": wrote before the row";
        for (uint8_t* p = dst[d] + bytes; p < store[d].data() + store[d].size(); ++p)
          ASSERT_EQ(*p, kMark) << what << ": wrote after the row";
        for (size_t k = 0; k < bytes; ++k)
          ASSERT_EQ(dst[d][k], (a[k] * (255 - wy[d]) + b[k] * wy[d]) >> 8) << what << ", byte " << k;
      }
    }
  }
}

// Calls a kernel cannot serve are programmer errors: where asserts are compiled in, each kernel
// stops at its entry rather than reading a zero multiplier or a pixel outside its row.
TEST_F(KernelSets, KernelsStopAtSizesAndTablesTheyCannotServe) {
  if (!HALVIK_ASSERTS_ACTIVE) GTEST_SKIP() << "asserts are compiled out of this build";
#if !GTEST_HAS_DEATH_TEST
  GTEST_SKIP() << "this platform's GoogleTest has no death tests";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::vector<uint8_t> pixels(4 * 8, 7);
  uint8_t* rows[8];
  for (uint8_t*& r : rows) r = pixels.data();
  for (TKernelSet s : FastSets()) {
    ASSERT_TRUE(SetActiveKernels(s));
    const TKernelTable& kernels = *ActiveKernelTable();
    EXPECT_DEATH(kernels.BlurRadius1(rows, 8, 1, nullptr), "Height >= 2") << KernelName(s);
    EXPECT_DEATH(kernels.BlurRadius1(rows, 1, 8, nullptr), "Width >= 2") << KernelName(s);
    // A table planned for a row of 8 pixels, handed over as one for a row of 4.
    TStretchColumnStore store;
    for (int i = 0; i < 8; ++i) {
      store.Left.push_back(i);
      store.Right.push_back(std::min(i + 1, 7));
      store.Weight.push_back(100);
    }
    store.PlanBlocks(8, kernels);
    TStretchColumnTable table = store.Table();
    std::vector<uint8_t> out(4 * size_t(store.PaddedCount()));
    TStretchRowJob job;
    job.Columns = &table;
    job.RowA = job.AheadA = pixels.data();
    job.Out = out.data();
    kernels.StretchColumns(job);  // as planned, it runs
    table.SourceWidth = 4;
    EXPECT_DEATH(kernels.StretchColumns(job), "ColumnTableHolds") << KernelName(s);
  }
#endif
}

}  // namespace
}  // namespace halvik
