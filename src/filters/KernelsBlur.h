// The raster-order box blur of radius 1. Included, through InstantiateKernelSet.h, once per
// kernel set.
//
// Pixel (y, x) needs the new pixels (y-1, x-1 .. x+1) and (y, x-1) and the old ones of the rest
// of its window, so along a row it is a chain n(x) = (C(x) + n(x-1)) / count. A band's rows run
// as the lanes of two vectors, each row two columns behind the row above it: at step t, row r
// works on column t - 2r, when the row above has just made column x+1 and the row below has not
// yet reached x-1. The rows are held "turned" (one vector per step, one lane per row), so that
// the neighbours of a window are the neighbouring steps and lanes.
//
// The even rows of a band fill the first vector and the odd rows the second, so each row's
// neighbours above and below are in the other vector, in the same lane or the next. A window is
// summed as three column pairs and the row's own pixels: V(x) = new (y-1, x) + old (y+1, x), which
// the row above has just made possible at x+1, so that a step adds one V and keeps the sum of
// the two before it. The row above the band (finished) and the row below it (old) enter the
// outer lanes from memory. Pixels outside the bitmap are 0 and their lanes are multiplied by 0,
// which gives the edge windows their smaller sums with no case of their own.
#pragma once

#include <algorithm>
#include <vector>

#include "filters/FilterAssert.h"
#include "filters/KernelInterface.h"
#include "filters/KernelsVector.h"

namespace halvik {
namespace HALVIK_KERNEL_NS {
namespace {

constexpr int kLanes = kVPixels;
// Vectors per band: the even rows and the odd rows, each as two halves of bytes in 16-bit lanes.
constexpr int kVecs = 2;
constexpr int kBandLanes = kVecs * kLanes;
// Turned steps kept: the block being chained, the one after it, which its windows reach, and the
// one after that, turned meanwhile; a power of two. The ring's first three steps are kept again
// after its end, so that a block's steps and the three after them lie in a row.
constexpr int32_t kRing = 4 * kLanes;
constexpr int32_t kRingSlots = kRing + 3;
constexpr size_t kPrefetchBytes = 512;

// Sums of at most 9 * 255 divided by 4, 6 or 9 as (sum * M) >> 16.
constexpr uint16_t Reciprocal(int Count) { return uint16_t((65536 + Count - 1) / Count); }
constexpr bool ReciprocalIsExact(int Count) {
  for (uint32_t s = 0; s <= uint32_t(Count) * 255; ++s)
    if (((s * Reciprocal(Count)) >> 16) != s / uint32_t(Count)) return false;
  return true;
}
static_assert(ReciprocalIsExact(4) && ReciprocalIsExact(6) && ReciprocalIsExact(9),
              "multiply-shift division must equal truncating division for every window sum");

// Columns on each side of the columns blurred that a band writes (FirstStep, EndStep): its
// steps begin up to 3 + kLanes - 1 before them and end up to kLanes after the column after
// them, and its last row is 2 * (kBandLanes - 1) columns behind its first.
constexpr int32_t kBlurReach = 2 + kLanes + 2 * kBandLanes;

constexpr uint16_t kReciprocals[10] = {0, 0, 0, 0, Reciprocal(4), 0, Reciprocal(6), 0, 0, Reciprocal(9)};

struct TBlurRows {
  uint8_t* const* Rows;
  int32_t Width, Height;
  // The columns blurred, and where the final pixels of the others are kept (none: every column
  // is blurred); see TBlurWindow.
  int32_t X0, X1;
  const TBlurWindow* Window;
};

// Lane j of the first vector holds the band's row 2j, lane j of the second row 2j + 1, so that
// a row's neighbours above and below sit in the other vector, at most one lane away.
inline int BandRowOf(int Lane) { return 2 * (Lane % kLanes) + Lane / kLanes; }
// The bitmap row of a lane in the band whose first row is Y0.
inline int64_t LaneRow(int32_t Y0, int Lane) { return int64_t(Y0) + BandRowOf(Lane); }

// The rows of one band's lanes, nullptr outside the bitmap.
struct TBandRows {
  TBandRows(const TBlurRows& B, int32_t Y0) {
    All = true;
    for (int lane = 0; lane < kBandLanes; ++lane) {
      const int64_t row = LaneRow(Y0, lane);
      Row[lane] = row >= 0 && row < B.Height ? B.Rows[row] : nullptr;
      All = All && Row[lane] != nullptr;
      Base[lane] = LanesAt(Row[lane], -2 * BandRowOf(lane));
    }
  }
  // The pixel of a lane's row at step T, of a block that lies Inside.
  uint8_t* At(int Lane, int32_t T) const { return reinterpret_cast<uint8_t*>(Base[Lane] + 4 * uintptr_t(T)); }
  // Whether the pixels of steps T0 .. T0 + kLanes - 1 lie inside the bitmap on every lane, as in
  // all but the first and last blocks of most bands.
  bool Inside(const TBlurRows& B, int32_t T0) const {
    return All && T0 >= 2 * (kBandLanes - 1) && int64_t(T0) + kLanes <= B.Width;
  }
  uint8_t* Row[kBandLanes];
  // Where each lane's step 0 would lie: its row's start less two pixels per band row.
  uintptr_t Base[kBandLanes];
  bool All;
};

// The kLanes pixels of Row from column Col on, 0 for those outside columns 0 to Width - 1 and
// for all of them when there is no row.
inline V LoadWithin(const uint8_t* Row, int64_t Col, int64_t Width) {
  if (Row != nullptr && Col >= 0 && Col + kLanes <= Width) return Load(Row + 4 * Col);
  if (Row == nullptr || Col + kLanes <= 0 || Col >= Width) return Zero();
  return LoadLanes(Row, Col, int(std::max<int64_t>(-Col, 0)), int(std::min<int64_t>(Width - Col, kLanes)));
}

// The halves of a vector's bytes in 16-bit lanes: the even bytes and the odd ones.
struct THalves {
  V Half[2];
};
inline THalves Split(V X) { return {{And(X, Words(0x00FF)), Shr8(X)}}; }

// Puts the old pixels X of step T of vector v in its ring slot (and again in the slot after the
// ring's end that repeats it).
[[gnu::always_inline]] inline void PutTurned(V (*Ring)[kVecs], int32_t T, int v, V X) {
  const int32_t slot = T & (kRing - 1);
  Ring[slot][v] = X;
  if (slot < kRingSlots - kRing) Ring[kRing + slot][v] = X;
}

// Steps T0 .. T0 + kLanes - 1 of vector v into the ring: lane j is the pixel of the lane's row at
// column t - 2 * (its band row), or 0 outside the bitmap.
[[gnu::always_inline]] inline void TurnVector(const TBlurRows& B, const TBandRows& R, int32_t T0, int v,
                                              V (*Ring)[kVecs]) {
  V r[kLanes];
  if (R.Inside(B, T0)) {
#pragma GCC unroll 16
    for (int j = 0; j < kLanes; ++j) {
      const uint8_t* p = R.At(v * kLanes + j, T0);
      // The band reads its rows side by side, more streams than the processor follows: each
      // row is asked for a few blocks ahead (a hint past the row's end is harmless).
      _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(p) + kPrefetchBytes), _MM_HINT_T0);
      r[j] = Load(p);
    }
  } else {
    for (int j = 0; j < kLanes; ++j) {
      const int lane = v * kLanes + j;
      r[j] = LoadWithin(R.Row[lane], int64_t(T0) - 2 * BandRowOf(lane), B.Width);
    }
  }
  Transpose32(r);
#pragma GCC unroll 16
  for (int k = 0; k < kLanes; ++k) PutTurned(Ring, T0 + k, v, r[k]);
}
void TurnBlock(const TBlurRows& B, const TBandRows& R, int32_t T0, V (*Ring)[kVecs]) {
  for (int v = 0; v < kVecs; ++v) TurnVector(B, R, T0, v, Ring);
}

// A quarter of TurnBlock for a block that lies Inside: steps T0 + 4Q .. T0 + 4Q + 3. Each 16 bytes
// of a row (four pixels) go straight into their place in a vector, which leaves only the
// transposes within each 16 bytes to the shuffle unit, in pieces that the chains' own work runs
// beside.
[[gnu::always_inline]] inline void TurnQuarter(const TBandRows& R, int32_t T0, int Q, V (*Ring)[kVecs]) {
  for (int v = 0; v < kVecs; ++v) {
    V g[4];
    for (int e = 0; e < 4; ++e) {
      const uint8_t* quarters[kQuarters];
      for (int q = 0; q < kQuarters; ++q) {
        quarters[q] = R.At(v * kLanes + 4 * q + e, T0) + 16 * Q;
        // The band reads its rows side by side, more streams than the processor follows: each
        // row is asked for a few blocks ahead (a hint past the row's end is harmless).
        if (Q == 0)
          _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(quarters[q]) + kPrefetchBytes),
                       _MM_HINT_T0);
      }
      g[e] = LoadQuarters(quarters);
    }
    const V t0 = UnpackLo32(g[0], g[1]), t1 = UnpackHi32(g[0], g[1]);
    const V t2 = UnpackLo32(g[2], g[3]), t3 = UnpackHi32(g[2], g[3]);
    const int32_t t = T0 + 4 * Q;
    PutTurned(Ring, t, v, UnpackLo64(t0, t2));
    PutTurned(Ring, t + 1, v, UnpackHi64(t0, t2));
    PutTurned(Ring, t + 2, v, UnpackLo64(t1, t3));
    PutTurned(Ring, t + 3, v, UnpackHi64(t1, t3));
  }
}

// Writes the new pixels of vector v of steps T0 .. T0 + kLanes - 1, Out[step - T0][v], to the
// band's rows, where they fall inside the bitmap.
[[gnu::always_inline]] inline void UnturnVector(const TBlurRows& B, const TBandRows& R, int32_t T0, int v,
                                                V (*Out)[kVecs]) {
  V r[kLanes];
#pragma GCC unroll 16
  for (int k = 0; k < kLanes; ++k) r[k] = Out[k][v];
  Transpose32(r);
  if (R.Inside(B, T0)) {
#pragma GCC unroll 16
    for (int j = 0; j < kLanes; ++j) Store(R.At(v * kLanes + j, T0), r[j]);
    return;
  }
  for (int j = 0; j < kLanes; ++j) {
    const int lane = v * kLanes + j;
    const int64_t col = int64_t(T0) - 2 * BandRowOf(lane);
    uint8_t* row = R.Row[lane];
    if (row != nullptr && col >= 0 && col + kLanes <= B.Width)
      Store(row + 4 * col, r[j]);
    else if (row != nullptr && col + kLanes > 0 && col < B.Width)
      StoreLanes(row, col, int(std::max<int64_t>(-col, 0)), int(std::min<int64_t>(B.Width - col, kLanes)), r[j]);
  }
}
void UnturnBlock(const TBlurRows& B, const TBandRows& R, int32_t T0, V (*Out)[kVecs]) {
  for (int v = 0; v < kVecs; ++v) UnturnVector(B, R, T0, v, Out);
}

// Vectors of one call, allocated once for all its bands.
struct TVectors {
  explicit TVectors(size_t Count) : Data(new V[Count]) {}
  ~TVectors() { delete[] Data; }
  TVectors(const TVectors&) = delete;
  TVectors& operator=(const TVectors&) = delete;
  V* Data;
};

// Per lane of the band starting at Y0, the multipliers of an inner and of an edge column (the
// reciprocal of the window's count in both 16-bit halves), 0 for a row outside the bitmap.
struct TLaneFactors {
  TLaneFactors(const TBlurRows& B, int32_t Y0) {
    for (int lane = 0; lane < kBandLanes; ++lane) {
      const int64_t row = LaneRow(Y0, lane);
      const int tall = 1 + (row > 0) + (row + 1 < B.Height);
      Inner[lane] = row < B.Height ? kReciprocals[3 * tall] * 0x00010001u : 0;
      Edge[lane] = row < B.Height ? kReciprocals[2 * tall] * 0x00010001u : 0;
    }
  }
  uint32_t Inner[kBandLanes], Edge[kBandLanes];
};

// The multipliers of step T: per lane, the reciprocal of its window's count, or 0 for a column
// outside the bitmap.
void StepMultipliers(const TBlurRows& B, const TLaneFactors& F, int32_t T, V (&M)[kVecs]) {
  alignas(64) uint32_t m[kBandLanes];
  for (int lane = 0; lane < kBandLanes; ++lane) {
    const int64_t col = int64_t(T) - 2 * BandRowOf(lane);
    m[lane] = col < 0 || col >= B.Width ? 0 : col == 0 || col == B.Width - 1 ? F.Edge[lane] : F.Inner[lane];
  }
  for (int v = 0; v < kVecs; ++v) M[v] = Load(m + v * kLanes);
}

// Lanes by how far their column lies behind the band's first row's (2 * band row): UpTo(A) has
// all ones in the lanes where that is A or less. Which lanes keep their kept pixel at a step
// follows from it: a column lies left of X where it is more than T - X behind, and so on.
struct TLanesBehind {
  TLanesBehind() {
    for (int a = -1; a <= 2 * (kBandLanes - 1); ++a) {
      alignas(64) uint32_t m[kBandLanes];
      for (int lane = 0; lane < kBandLanes; ++lane) m[lane] = 2 * BandRowOf(lane) <= a ? ~0u : 0u;
      for (int v = 0; v < kVecs; ++v) Lanes[a + 1][v] = Load(m + v * kLanes);
    }
  }
  const V* UpTo(int64_t A) const {
    return Lanes[std::min<int64_t>(std::max<int64_t>(A, -1), 2 * (kBandLanes - 1)) + 1];
  }
  V Lanes[2 * kBandLanes][kVecs];
};

// For the steps T0 .. T0 + kLanes - 1 of the band starting at Y0, turned as TurnBlock turns the
// band's rows: Fixed[step - T0][v] holds the kept pixel of each lane's column (0 where the kept
// area has none), and Keep[step - T0][v] all ones where that column lies inside the bitmap
// but outside the columns blurred, on a row of the bitmap (RowLanes), else zeros.
void TurnKept(const TBlurRows& B, const TLanesBehind& Behind, const V (&RowLanes)[kVecs], int32_t Y0, int32_t T0,
              V (*Keep)[kVecs], V (*Fixed)[kVecs]) {
  const TBlurWindow& w = *B.Window;
  for (int v = 0; v < kVecs; ++v) {
    V r[kLanes];
    for (int j = 0; j < kLanes; ++j) {
      const int lane = v * kLanes + j;
      const int64_t row = LaneRow(Y0, lane);
      const uint8_t* kept = row >= w.FirstRow && row < w.EndRow ? w.Kept + w.KeptStride * (row - w.FirstRow) : nullptr;
      r[j] = LoadWithin(kept, int64_t(T0) - 2 * BandRowOf(lane) - w.KeptLeft, w.KeptWidth);
    }
    Transpose32(r);
    for (int k = 0; k < kLanes; ++k) Fixed[k][v] = r[k];
  }
  const V ones = Dwords(~0u);
  for (int k = 0; k < kLanes; ++k) {
    const int64_t t = int64_t(T0) + k;
    // Column t - 2r lies at 0 or right of it, left of the bitmap's width, and left of X0 or at
    // X1 or right of it.
    const V* in_left = Behind.UpTo(t);
    const V* past_right = Behind.UpTo(t - B.Width);
    const V* left_of_x0 = Behind.UpTo(t - B.X0);
    const V* from_x1 = Behind.UpTo(t - B.X1);
    for (int v = 0; v < kVecs; ++v)
      Keep[k][v] = And(And(RowLanes[v], And(in_left[v], Xor(past_right[v], ones))),
                       Or(Xor(left_of_x0[v], ones), from_x1[v]));
  }
}

// The first row a band can start at with a row above all its lanes. Every band that starts there
// or lower and ends above the last row has three-row windows on every lane, so all such bands
// share the edge multipliers of the band that starts there.
constexpr int32_t kFirstInnerBandRow = 1;

// What the bands of one call share: their steps, of which InnerFrom .. InnerTo have an inner
// column on every lane, and the multipliers of the other steps for the bands whose rows all
// lie inside the bitmap with a row above and below.
struct TBandSteps {
  explicit TBandSteps(const TBlurRows& B)
      : InnerFrom(2 * (kBandLanes - 1) + 1),
        InnerTo(B.Width - 2 > InnerFrom - 1 ? B.Width - 2 : InnerFrom - 1),
        Steps((B.Width + 2 * (kBandLanes - 1) + kLanes - 1) / kLanes * kLanes),
        Edges(size_t(kVecs) * size_t(Steps - (InnerTo - InnerFrom + 1))) {
    Full = int64_t(kFirstInnerBandRow) + kBandLanes < B.Height;
    const TLaneFactors factors(B, kFirstInnerBandRow);
    for (int32_t t = 0; Full && t < Steps; ++t)
      if (t < InnerFrom || t > InnerTo) {
        StepMultipliers(B, factors, t, *reinterpret_cast<V(*)[kVecs]>(Edges.Data + kVecs * Index(t)));
      }
  }
  int32_t Index(int32_t T) const { return T < InnerFrom ? T : InnerFrom + (T - InnerTo - 1); }
  // Whether the band starting at Y0 can use Edges.
  bool Inside(const TBlurRows& B, int32_t Y0) const {
    return Full && Y0 >= kFirstInnerBandRow && int64_t(Y0) + kBandLanes < B.Height;
  }

  int32_t InnerFrom, InnerTo, Steps;
  TVectors Edges;
  bool Full = false;
};

// The row above a band and the row below it as the outer lanes take them, per step t from the
// band's first step less 2: Above[t] the new pixel of the row above at column t + 1, Below[t]
// the old pixel of the row below at column t + 3 - 2 * kBandLanes, each as its two halves in
// 16-bit lanes; 0 outside the bitmap.
struct TOuterRows {
  int32_t From;  // the step of each array's first entry
  const uint32_t* Above[2];
  const uint32_t* Below[2];
  // The entries from step T on.
  TOuterRows At(int32_t T) const {
    return {T, {Above[0] + (T - From), Above[1] + (T - From)}, {Below[0] + (T - From), Below[1] + (T - From)}};
  }
};

// What the chains carry from step to step, per vector and half, at step t: the new pixel of the
// step before (N1); the column-pair sum V of the step before (V1); the sum of the two before and
// of the row's own old pixels at x and x + 1 (VPP: V(x - 1) + V(x) + P(x)); those own pairs of the
// next step (P1: P(x + 1)); and the old pixel two steps on (S2).
struct TChains {
  V N1[kVecs][2], V1[kVecs][2], VPP[kVecs][2], P1[kVecs][2], S2[kVecs][2];
};

// The column-pair sums V(x + 1) of a step for both vectors: the new pixel of the row above at
// x + 1, made the step before (N1 of the other vector: the same lane for odd rows, the lane
// before for even rows, and the row above the band in lane 0), plus the old pixel of the row
// below at x + 1 (the turned step three on, S3, of the other vector: the same lane for even rows,
// the lane after for odd rows, and the row below the band in the last lane). O holds the step's
// outer rows at entry K.
[[gnu::always_inline]] inline void PairSums(const V (&N1)[kVecs][2], const THalves (&S3)[kVecs], const TOuterRows& O,
                                            int K, V (&Out)[kVecs][2]) {
  for (int p = 0; p < 2; ++p) {
    Out[0][p] = Add16(ShiftUp(N1[1][p], Dwords(O.Above[p][K])), S3[1].Half[p]);
    Out[1][p] = Add16(N1[0][p], ShiftDown(S3[0].Half[p], Dwords(O.Below[p][K])));
  }
}

// One step of the band's chains: the new pixels of the step, from the turned old pixels three
// steps on (Ring3, as bytes), the rows outside the band (O, entry K) and what the chains carry,
// into Out as bytes. Where Keep (Masked only) has a lane set, that lane's new pixel is Fixed's
// instead: a pixel outside the columns blurred, whose final value is known.
template <bool Masked = false>
[[gnu::always_inline]] inline void ChainStep(TChains& C, const V (&Ring3)[kVecs], const TOuterRows& O, int K,
                                             const V (&M)[kVecs], V (&Out)[kVecs], const V* Keep = nullptr,
                                             const V* Fixed = nullptr) {
  const THalves s3[kVecs] = {Split(Ring3[0]), Split(Ring3[1])};
  V pairs[kVecs][2];
  PairSums(C.N1, s3, O, K, pairs);
  for (int v = 0; v < kVecs; ++v)
    for (int p = 0; p < 2; ++p) {
      // The three column pairs, the row's own old pixels at x and x + 1, and its new one at x - 1.
      const V sum = Add16(Add16(C.VPP[v][p], pairs[v][p]), C.N1[v][p]);
      C.N1[v][p] = MulHi16(sum, M[v]);
      C.VPP[v][p] = Add16(Add16(pairs[v][p], C.V1[v][p]), C.P1[v][p]);
      C.V1[v][p] = pairs[v][p];
      C.P1[v][p] = Add16(C.S2[v][p], s3[v].Half[p]);
      C.S2[v][p] = s3[v].Half[p];
    }
  if constexpr (Masked) {
    for (int v = 0; v < kVecs; ++v) {
      const THalves fixed = Split(Fixed[v]);
      for (int p = 0; p < 2; ++p) C.N1[v][p] = Xor(C.N1[v][p], And(Xor(C.N1[v][p], fixed.Half[p]), Keep[v]));
    }
  }
  for (int v = 0; v < kVecs; ++v) Out[v] = Or(C.N1[v][0], Shl8(C.N1[v][1]));
}

// The steps a band works through: from three steps before its first row reaches the first
// column blurred (so that every chain holds the kept pixels left of it), to where its last row
// has written the column after the last (its unblurred pixel is replaced by the kept one);
// whole blocks.
int32_t FirstStep(const TBlurRows& B) { return B.X0 - 3 <= 0 ? 0 : (B.X0 - 3) / kLanes * kLanes; }
int32_t EndStep(const TBlurRows& B, const TBandSteps& S) {
  const int64_t end = (int64_t(B.X1) + 1 + 2 * (kBandLanes - 1) + kLanes - 1) / kLanes * kLanes;
  return int32_t(std::min<int64_t>(end, S.Steps));
}

// Memory a thread's calls reuse: the outer rows of a band.
struct TScratch {
  std::vector<uint32_t> Outer;
};

// Fills Half[0] and Half[1] (Count entries each, a multiple of kLanes) with the halves of Row's
// pixels from column Col on, 0 outside the bitmap or without a row.
void SplitRow(const uint8_t* Row, int64_t Col, int32_t Width, int32_t Count, uint32_t* Half0, uint32_t* Half1) {
  for (int32_t i = 0; i < Count; i += kLanes) {
    const THalves h = Split(LoadWithin(Row, Col + i, Width));
    Store(Half0 + i, h.Half[0]);
    Store(Half1 + i, h.Half[1]);
  }
}

void BlurBand(const TBlurRows& B, const TBandSteps& S, int32_t Y0, TScratch& X, V (*__restrict Ring)[kVecs],
              V (*__restrict Out)[kVecs]) {
  static_assert(kVecs == 2, "the band's rows alternate between two vectors");
  const int32_t first_step = FirstStep(B), end_step = EndStep(B, S);
  const int32_t inner_from = S.InnerFrom, inner_to = S.InnerTo;
  const V* edges = S.Inside(B, Y0) ? S.Edges.Data : nullptr;
  const TBandRows rows(B, Y0);
  const TLaneFactors factors(B, Y0);
  V inner[kVecs];
  StepMultipliers(B, factors, inner_from, inner);
  // For the blocks beside a window: the lanes by their columns, and those on a row of the bitmap.
  static const TLanesBehind behind;
  V row_lanes[kVecs];
  if (B.Window != nullptr) {
    alignas(64) uint32_t m[kBandLanes];
    for (int lane = 0; lane < kBandLanes; ++lane) m[lane] = LaneRow(Y0, lane) < B.Height ? ~0u : 0u;
    for (int v = 0; v < kVecs; ++v) row_lanes[v] = Load(m + v * kLanes);
  }
  // The multipliers of step T: an inner column's, the shared edge ones, or this band's own.
  const auto step_multipliers = [&](int32_t T, V(&M)[kVecs]) {
    if (T >= inner_from && T <= inner_to)
      for (int v = 0; v < kVecs; ++v) M[v] = inner[v];
    else if (edges != nullptr)
      for (int v = 0; v < kVecs; ++v) M[v] = edges[kVecs * S.Index(T) + v];
    else
      StepMultipliers(B, factors, T, M);
  };

  // The finished row above the band and the old row below it, per step from two before the first.
  const int32_t from = first_step - 2, count = (end_step - from + kLanes - 1) / kLanes * kLanes;
  X.Outer.resize(4 * size_t(count));
  uint32_t* outer = X.Outer.data();
  SplitRow(Y0 > 0 ? B.Rows[Y0 - 1] : nullptr, int64_t(from) + 1, B.Width, count, outer, outer + count);
  SplitRow(int64_t(Y0) + kBandLanes < B.Height ? B.Rows[Y0 + kBandLanes] : nullptr,
           int64_t(from) + 3 - 2 * kBandLanes, B.Width, count, outer + 2 * count, outer + 3 * count);
  const TOuterRows o{from, {outer, outer + count}, {outer + 2 * count, outer + 3 * count}};

  TurnBlock(B, rows, first_step, Ring);
  TurnBlock(B, rows, first_step + kLanes, Ring);
  // The chains start with no new pixel before the first step, and with the column pairs of the
  // two steps before it: those of the columns left of the bitmap are 0, and a band that starts
  // within the bitmap keeps only kept pixels for its first three steps.
  TChains chains;
  {
    THalves s[3][kVecs];
    for (int k = 0; k < 3; ++k)
      for (int v = 0; v < kVecs; ++v) s[k][v] = Split(Ring[(first_step + k) & (kRing - 1)][v]);
    for (int v = 0; v < kVecs; ++v)
      for (int p = 0; p < 2; ++p) chains.N1[v][p] = Zero();
    V before1[kVecs][2], before2[kVecs][2];
    PairSums(chains.N1, s[2], o, first_step - 1 - o.From, before1);
    PairSums(chains.N1, s[1], o, first_step - 2 - o.From, before2);
    for (int v = 0; v < kVecs; ++v)
      for (int p = 0; p < 2; ++p) {
        chains.V1[v][p] = before1[v][p];
        chains.VPP[v][p] = Add16(Add16(before1[v][p], before2[v][p]), Add16(s[0][v].Half[p], s[1][v].Half[p]));
        chains.P1[v][p] = Add16(s[1][v].Half[p], s[2][v].Half[p]);
        chains.S2[v][p] = s[2][v].Half[p];
      }
  }
  // Each block's new pixels are written back while the next block is chained, and the block after
  // next is turned meanwhile: where the blocks lie Inside, in pieces between the steps, so that
  // the shuffles of the turns run beside the chains' arithmetic rather than after it.
  for (int32_t t0 = first_step; t0 < end_step; t0 += kLanes) {
    V(*out)[kVecs] = Out + kLanes * ((t0 / kLanes) & 1);
    V(*last)[kVecs] = Out + kLanes * (((t0 / kLanes) & 1) ^ 1);
    const int32_t ahead = t0 + 2 * kLanes, behind_block = t0 - kLanes;
    // The block after next is read by the next block (its first three steps) if not by its own.
    const bool turn = ahead <= end_step, unturn = behind_block >= first_step;
    // A block where some lane lies in the bitmap outside the columns blurred keeps those pixels.
    const bool masked = B.Window != nullptr && (int64_t(t0) - 2 * (kBandLanes - 1) < B.X0 || t0 + kLanes > B.X1);
    const bool inner_block = !masked && t0 >= inner_from && t0 + kLanes - 1 <= inner_to;
    const bool turn_beside = inner_block && turn && rows.Inside(B, ahead);
    const bool unturn_beside = inner_block && unturn && rows.Inside(B, behind_block);
    if (unturn && !unturn_beside) UnturnBlock(B, rows, behind_block, last);
    const V(*steps)[kVecs] = Ring + (t0 & (kRing - 1)) + 3;
    const TOuterRows outer = o.At(t0);
    if (masked) {
      V keep[kLanes][kVecs], fixed[kLanes][kVecs];
      TurnKept(B, behind, row_lanes, Y0, t0, keep, fixed);
      for (int k = 0; k < kLanes; ++k) {
        V m[kVecs];
        step_multipliers(t0 + k, m);
        ChainStep<true>(chains, steps[k], outer, k, m, out[k], keep[k], fixed[k]);
      }
    } else if (inner_block) {
#pragma GCC unroll 16
      for (int k = 0; k < kLanes; ++k) {
        ChainStep(chains, steps[k], outer, k, inner, out[k]);
        if ((k & 3) == 3 && turn_beside) TurnQuarter(rows, ahead, k >> 2, Ring);
        if (k == kLanes / 2 - 1 && unturn_beside) UnturnVector(B, rows, behind_block, 0, last);
        if (k == kLanes - 1 && unturn_beside) UnturnVector(B, rows, behind_block, 1, last);
      }
    } else {
      for (int k = 0; k < kLanes; ++k) {
        V m[kVecs];
        step_multipliers(t0 + k, m);
        ChainStep(chains, steps[k], outer, k, m, out[k]);
      }
    }
    if (turn && !turn_beside) TurnBlock(B, rows, ahead, Ring);
  }
  // The last block's pixels.
  const int32_t final_block = end_step - kLanes;
  UnturnBlock(B, rows, final_block, Out + kLanes * ((final_block / kLanes) & 1));
}

void BlurRadius1(uint8_t* const* Rows, int32_t Width, int32_t Height, const TBlurWindow* Window) {
  // The windows here span at least two columns and two rows: a bitmap one pixel wide or high
  // would be divided by the wrong counts (by 0 when one row high), silently.
  HALVIK_ASSERT(Rows != nullptr && Width >= 2 && Height >= 2);
  const int32_t first = Window ? Window->FirstRow : 0, end = Window ? Window->EndRow : Height;
  // A band past the last row blurred would write rows that are not to be written.
  HALVIK_ASSERT(first >= 0 && first <= end && end <= Height && ((end - first) % kBandLanes == 0 || end == Height));
  TBlurRows b{Rows, Width, Height, 0, Width, nullptr};
  if (Window != nullptr && (Window->FirstColumn > 0 || Window->EndColumn < Width)) {
    b.X0 = Window->FirstColumn, b.X1 = Window->EndColumn, b.Window = Window;
    // The kept pixels cover every column the bands write outside the columns blurred.
    HALVIK_ASSERT(b.X0 >= 0 && b.X0 < b.X1 && b.X1 <= Width && Window->Kept != nullptr &&
                  Window->KeptLeft <= std::max(b.X0 - kBlurReach, 0) &&
                  Window->KeptLeft + Window->KeptWidth >= std::min(b.X1 + kBlurReach, Width));
  }
  V ring[kRingSlots][kVecs];
  V out[2 * kLanes][kVecs];
  // The steps' multipliers depend on the image's size alone: a pass that blurs an image a few
  // bands a call (FusedFilters.cpp) makes them once, not once a call.
  struct TStepsKept {
    int32_t Width = -1, Height = -1;
    TBandSteps* Steps = nullptr;
    TScratch Scratch;
    ~TStepsKept() { delete Steps; }
  };
  thread_local TStepsKept kept;
  if (kept.Steps == nullptr || kept.Width != Width || kept.Height != Height) {
    delete kept.Steps;
    kept.Steps = nullptr;
    kept.Steps = new TBandSteps(b);
    kept.Width = Width, kept.Height = Height;
  }
  const TBandSteps& steps = *kept.Steps;
  for (int32_t y0 = first; y0 < end; y0 += kBandLanes) BlurBand(b, steps, y0, kept.Scratch, ring, out);
}

}  // namespace
}  // namespace HALVIK_KERNEL_NS
}  // namespace halvik
