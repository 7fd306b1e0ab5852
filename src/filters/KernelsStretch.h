// The stretch's row kernels: the horizontal mix of one source row through the column table, and
// the vertical blend of two mixed rows. Included, through InstantiateKernelSet.h, once per
// kernel set.
#pragma once

#include "filters/FilterAssert.h"
#include "filters/KernelInterface.h"
#include "filters/KernelsVector.h"

namespace halvik {
namespace HALVIK_KERNEL_NS {
namespace {

#if defined(__AVX2__)
// The sets that multiply bytes by bytes keep a row's horizontal mixes, between the two passes of
// an enlargement, with 128 taken off each byte (its top bit flipped), as a signed byte: the
// weights then multiply as unsigned bytes, whichever is heavier, and the product sums stay
// within 16 signed bits with no correction. SSE2 mixes in 16-bit lanes and keeps plain bytes.
constexpr uint8_t kMixedBias = 0x80;
inline V Unbias(V X) { return Xor(X, Words(short(0x8080))); }

// Per byte ((f * WF + s * (255 - WF)) >> 8) - 128 for the bytes F and S less 128 (signed): the
// weight pairs WF, 255 - WF in Lo for the unpacked low halves and in Hi for the high ones. The
// product sum is the mix's less 255 * 128; with 128 more taken off, an arithmetic shift gives the
// mix less 128 exactly, which packs to a signed byte.
inline V PairMix(V F, V S, V Lo, V Hi) {
  const V less = Words(-128);
  const V lo = UnpackLo8(F, S), hi = UnpackHi8(F, S);
  const V mixed_lo = Sar8(Add16(MulAddBytes(Lo, lo), less));
  const V mixed_hi = Sar8(Add16(MulAddBytes(Hi, hi), less));
  return PackS16(mixed_lo, mixed_hi);
}
#else
constexpr uint8_t kMixedBias = 0;
#endif

#if defined(__AVX2__)
// The patterns whose blocks this set reads with plain loads and fixed shuffles.
constexpr uint32_t kPatterns = kPatternDouble | kPatternHalve;
// Source pixels per block of each pattern.
constexpr int32_t kDoubleStep = kVPixels / 2, kHalveStep = 2 * kVPixels;

// The fixed shuffles of the two patterns.
struct TPatternShuffles {
  TPatternShuffles() {
    alignas(64) int32_t first[kVPixels], second[kVPixels];
    // Column 2m mixes pixels m (light) and m + 1, column 2m + 1 pixels m + 2 (light) and m + 1.
    for (int j = 0; j < kVPixels; ++j) {
      first[j] = j / 2 + 2 * (j % 2);
      second[j] = j / 2 + 1;
    }
    DoubleFirst = Load(first), DoubleSecond = Load(second);
    // Within each 16 bytes, two pairs of pixels: the bytes of the left and the right pixel of a
    // pair side by side, byte by byte.
    HalvePairs = EveryQuarter(_mm_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15));
  }
  V DoubleFirst, DoubleSecond, HalvePairs;
};

// The horizontal mix of a block of kPatternDouble from its source pixel P (kVPixels are
// loaded), with the block's weights Lo and Hi as PairMix takes them, less 128 as PairMix gives it.
inline V DoubleMix(const TPatternShuffles& K, const uint8_t* P, V Lo, V Hi) {
  const V x = Unbias(Load(P));
  return PairMix(Permute32(x, K.DoubleFirst), Permute32(x, K.DoubleSecond), Lo, Hi);
}

// The horizontal mix of a block of kPatternHalve from its source pixel P (2 * kVPixels are
// loaded), in 16-bit lanes: the first half of the block's pixels into H0, the second into H1.
// A pair's bytes lie side by side in a lane as the shuffle puts them, the light pixel's low, so
// that the weights W0 and W1 (WF, 255 - WF per lane) multiply them as PairMix does.
inline void HalveMixWords(const TPatternShuffles& K, const uint8_t* P, V W0, V W1, V& H0, V& H1) {
  const V high = Words(short(0xFF00));
  const V x0 = Shuffle8(Load(P), K.HalvePairs), x1 = Shuffle8(Load(P + kVBytes), K.HalvePairs);
  H0 = Shr8(Add16(And(x0, high), MulAddBytes(x0, W0)));
  H1 = Shr8(Add16(And(x1, high), MulAddBytes(x1, W1)));
}

// (A * WA + B * WB) >> 8 in 16-bit lanes for A and B at most 254 and WA + WB = 255: every
// product and sum stays below 65536.
inline V BlendWords(V A, V B, V WA, V WB) { return Shr8(Add16(Mul16(A, WA), Mul16(B, WB))); }
#else
constexpr uint32_t kPatterns = kPatternNone;
#endif

// The column table's arrays, copied out so that stores to the output need not be taken to
// change them, and the horizontal mix of one block.
class TColumnBlocks {
 public:
  explicit TColumnBlocks(const TStretchColumnTable& T)
#if defined(__AVX2__)
      : first_(T.First), second_(T.Second), bases_(T.BlockBase), pairs_(T.PairWeights) {
  }
#else
      : first_(T.First), second_(T.Second), bases_(T.BlockBase), weights_(T.Weight) {
  }
#endif
  // The mix of block B of Row, less kMixedBias; the same pixels of Ahead, a row to be mixed
  // later, are asked for meanwhile.
  V MixBlock(const uint8_t* Row, const uint8_t* Ahead, int32_t B) const {
    const size_t i = size_t(B) * kVPixels;
    const int32_t base = bases_[B];
    V p, q;
    if (base >= 0) {
      const uintptr_t at = reinterpret_cast<uintptr_t>(Ahead + 4 * size_t(base));
      _mm_prefetch(reinterpret_cast<const char*>(at), _MM_HINT_T0);
      _mm_prefetch(reinterpret_cast<const char*>(at + 64), _MM_HINT_T0);
      p = PermutePixels(Row, base, first_ + i);
      q = PermutePixels(Row, base, second_ + i);
    } else {
      p = GatherPixels(Row, first_ + i);
      q = GatherPixels(Row, second_ + i);
    }
#if defined(__AVX2__)
    const uint8_t* w = pairs_ + 2 * kVBytes * size_t(B);
    return PairMix(Unbias(p), Unbias(q), Load(w), Load(w + kVBytes));
#else
    const V w = Load(weights_ + i);
    return Mix(p, q, w, Xor(w, Words(0x00FF)));
#endif
  }

 private:
  const int32_t* first_;
  const int32_t* second_;
  const int32_t* bases_;
  // The sets that multiply bytes by bytes read the weights as byte pairs, SSE2 as 16-bit lanes.
#if defined(__AVX2__)
  const uint8_t* pairs_;
#else
  const uint32_t* weights_;
#endif
};

#if defined(__AVX2__)
// The blend of two rows' mixes (each less 128) with weight WY of the second, from their bytes side
// by side in 16-bit lanes (the first row's low): the weights 255 - WY and WY as unsigned bytes,
// and 255 * 128 added back to the product sum, which then lies within 16 unsigned bits. Any WY
// from 0 to 255; one pair of unpacked vectors serves the blends of several weights.
class TPairedBlend {
 public:
  explicit TPairedBlend(uint32_t WY) : weights_(Words(short((255 - WY) | WY << 8))) {}
  V operator()(V Lo, V Hi) const {
    const V back = Words(short(255 * 128));
    return PackU16(Shr8(Add16(MulAddBytes(weights_, Lo), back)), Shr8(Add16(MulAddBytes(weights_, Hi), back)));
  }

 private:
  V weights_;
};

// The vertical blend of two mixed vectors (each less 128) with the weight WY of the second.
class TRowBlend {
 public:
  explicit TRowBlend(uint32_t WY) : bytes_(WY), wa_(Words(short(255 - WY))), wb_(Words(short(WY))) {}
  V operator()(V A, V B) const { return bytes_(UnpackLo8(A, B), UnpackHi8(A, B)); }
  // The blend of two rows' plain mixes held in 16-bit lanes.
  V Words16(V A, V B) const { return BlendWords(A, B, wa_, wb_); }

 private:
  TPairedBlend bytes_;
  V wa_, wb_;  // the weights of the two rows in 16-bit lanes
};
#else
// The vertical blend of two mixed vectors with the weight WY of the second.
class TRowBlend {
 public:
  explicit TRowBlend(uint32_t WY) : w_(Words(short(WY))), iw_(Words(short(255 - WY))) {}
  V operator()(V A, V B) const { return Mix(A, B, iw_, w_); }

 private:
  V w_, iw_;
};
#endif

// Whether T is a table this set can read (an empty one included): every pixel a block reads lies
// inside the source row (a permuted block's two loads too), and each pair's weight of First is at
// most 127, in both halves of its word. Its segments, when it has them, cover its blocks in order,
// follow a pattern of this set, and read only pixels of the row, the table's pixels with the
// table's weights.
inline bool ColumnTableHolds(const TStretchColumnTable& T) {
  if (T.Blocks < 0 || T.SourceWidth < 1) return false;
  for (int32_t b = 0; b < T.Blocks; ++b) {
    const int32_t base = T.BlockBase[b];
    if (base >= 0 && (kPermuteSpan == 0 || int64_t(base) + kPermuteSpan > T.SourceWidth)) return false;
    // A permuted block counts its pixels from its base, a gathered one from the row's start.
    const int32_t reach = base >= 0 ? kPermuteSpan : T.SourceWidth;
    for (int32_t i = b * kVPixels; i < (b + 1) * kVPixels; ++i) {
      if (T.First[i] < 0 || T.First[i] >= reach || T.Second[i] < 0 || T.Second[i] >= reach) return false;
      if ((T.Weight[i] & 0xFFFF) > 127 || T.Weight[i] >> 16 != (T.Weight[i] & 0xFFFF)) return false;
    }
  }
  if (T.Pattern == kPatternNone) return T.SegmentCount == 0;
  if ((T.Pattern & kPatterns) != T.Pattern || (T.Pattern != kPatternDouble && T.Pattern != kPatternHalve)) return false;
#if defined(__AVX2__)
  const bool twice = T.Pattern == kPatternDouble;
  const int32_t step = twice ? kDoubleStep : kHalveStep, loaded = twice ? kVPixels : 2 * kVPixels;
  int32_t next = 0;
  for (int32_t k = 0; k < T.SegmentCount; ++k) {
    const TStretchSegment& s = T.Segments[k];
    if (s.FirstBlock != next || s.Blocks < 1) return false;
    next += s.Blocks;
    if (s.Source < 0) continue;
    if (s.Weights == nullptr || int64_t(s.Source) + int64_t(step) * (s.Blocks - 1) + loaded > T.SourceWidth) return false;
    for (int32_t b = s.FirstBlock; b < next; ++b) {
      const int32_t src = s.Source + step * (b - s.FirstBlock), base = T.BlockBase[b] < 0 ? 0 : T.BlockBase[b];
      for (int32_t j = 0; j < kVPixels; ++j) {
        const int32_t i = b * kVPixels + j;
        const int32_t first = twice ? src + j / 2 + 2 * (j % 2) : src + 2 * j;
        const int32_t second = twice ? src + j / 2 + 1 : src + 2 * j + 1;
        // Where the pattern's layout keeps the pixel's weight of First.
        const size_t at = twice ? size_t(kVBytes) * (j % 4 / 2) + 16 * size_t(j / 4) + 8 * size_t(j % 2)
                                : size_t(kVBytes) * size_t(j / (kVPixels / 2)) + 8 * size_t(j % (kVPixels / 2));
        if (base + T.First[i] != first || base + T.Second[i] != second) return false;
        for (int n = 0; n < 4; ++n)
          if (s.Weights[at + 2 * n] != (T.Weight[i] & 0xFF) || s.Weights[at + 2 * n + 1] != 255 - (T.Weight[i] & 0xFF))
            return false;
      }
    }
  }
  return next == T.Blocks;
#else
  return false;
#endif
}

// Walks blocks 0 .. Count - 1 of T in order and hands each to Put(B, Value): the value from
// General(B) for a block read through the table, and for each regular segment from
// Regular(Segment, End), which walks the segment's blocks up to End itself, with the
// segment's weights held in registers.
template <typename G, typename R>
inline void WalkBlocks(const TStretchColumnTable& T, int32_t Count, G General, R Regular) {
  const TStretchSegment all{0, T.Blocks, -1, nullptr};
  const TStretchSegment* segments = T.SegmentCount > 0 ? T.Segments : &all;
  const int32_t n = T.SegmentCount > 0 ? T.SegmentCount : 1;
  for (int32_t k = 0; k < n && segments[k].FirstBlock < Count; ++k) {
    const TStretchSegment& s = segments[k];
    const int32_t end = s.FirstBlock + s.Blocks < Count ? s.FirstBlock + s.Blocks : Count;
    if (s.Source < 0) {
      for (int32_t b = s.FirstBlock; b < end; ++b) General(b);
    } else {
      Regular(s, end);
    }
  }
}

void StretchColumns(const TStretchRowJob& Job) {
  HALVIK_ASSERT(Job.Columns != nullptr && Job.RowA != nullptr && Job.AheadA != nullptr && Job.Out != nullptr);
  HALVIK_ASSERT(ColumnTableHolds(*Job.Columns));
  HALVIK_ASSERT(Job.RowB == nullptr || (Job.AheadB != nullptr && Job.WY <= 255 && Job.Pixels >= 0 &&
                                        Job.Pixels <= Job.Columns->Blocks * kVPixels));
  const TStretchColumnTable& table = *Job.Columns;
  const TColumnBlocks blocks(table);
  const uint8_t *const row_a = Job.RowA, *const ahead_a = Job.AheadA;
  uint8_t* const out = Job.Out;
#if defined(__AVX2__)
  const TPatternShuffles shuffles;
  const bool twice = table.Pattern == kPatternDouble;
  const auto prefetch = [](const uint8_t* P) {
    _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(P)), _MM_HINT_T0);
  };
#endif
  if (Job.RowB == nullptr) {
    const auto put = [&](int32_t B, V Pixels) { Store(out + 4 * size_t(B) * kVPixels, Pixels); };
    WalkBlocks(
        table, table.Blocks, [&](int32_t B) { put(B, blocks.MixBlock(row_a, ahead_a, B)); },
        [&](const TStretchSegment& S, int32_t End) {
#if defined(__AVX2__)
          const V w0 = Load(S.Weights), w1 = Load(S.Weights + kVBytes);
          const uint8_t* p = row_a + 4 * size_t(S.Source);
          const uint8_t* ahead = ahead_a + 4 * size_t(S.Source);
          for (int32_t b = S.FirstBlock; b < End; ++b) {
            prefetch(ahead);
            if (twice) {
              put(b, DoubleMix(shuffles, p, w0, w1));
              p += 4 * kDoubleStep, ahead += 4 * kDoubleStep;
            } else {
              if constexpr (2 * kVBytes > 64) prefetch(ahead + 64);
              V h0, h1;
              HalveMixWords(shuffles, p, w0, w1, h0, h1);
              put(b, Unbias(PackU16InOrder(h0, h1)));
              p += 4 * kHalveStep, ahead += 4 * kHalveStep;
            }
          }
#else
          (void)S, (void)End;
#endif
        });
    return;
  }
  const uint8_t *const row_b = Job.RowB, *const ahead_b = Job.AheadB;
  const TRowBlend blend(Job.WY);
  const int32_t whole = Job.Pixels / kVPixels, rest = Job.Pixels % kVPixels;
  // Streaming stores need aligned addresses; a row that is not aligned is stored as usual.
  const bool streaming = Job.Stream && (reinterpret_cast<uintptr_t>(out) & (kVBytes - 1)) == 0;
  const auto put = [&](int32_t B, V Pixels) {
    uint8_t* at = out + 4 * size_t(B) * kVPixels;
    if (B == whole) StorePixels(at, Pixels, rest);
    else if (streaming) Stream(at, Pixels);
    else Store(at, Pixels);
  };
  WalkBlocks(
      table, whole + (rest > 0),
      [&](int32_t B) { put(B, blend(blocks.MixBlock(row_a, ahead_a, B), blocks.MixBlock(row_b, ahead_b, B))); },
      [&](const TStretchSegment& S, int32_t End) {
#if defined(__AVX2__)
        const V w0 = Load(S.Weights), w1 = Load(S.Weights + kVBytes);
        const size_t from = 4 * size_t(S.Source);
        const uint8_t *a = row_a + from, *b = row_b + from, *next_a = ahead_a + from, *next_b = ahead_b + from;
        for (int32_t k = S.FirstBlock; k < End; ++k) {
          prefetch(next_a), prefetch(next_b);
          if (twice) {
            put(k, blend(DoubleMix(shuffles, a, w0, w1), DoubleMix(shuffles, b, w0, w1)));
            a += 4 * kDoubleStep, b += 4 * kDoubleStep, next_a += 4 * kDoubleStep, next_b += 4 * kDoubleStep;
          } else {
            // The shrink's columns and rows blended in 16-bit lanes, packed once.
            if constexpr (2 * kVBytes > 64) prefetch(next_a + 64), prefetch(next_b + 64);
            V a0, a1, b0, b1;
            HalveMixWords(shuffles, a, w0, w1, a0, a1);
            HalveMixWords(shuffles, b, w0, w1, b0, b1);
            put(k, PackU16InOrder(blend.Words16(a0, b0), blend.Words16(a1, b1)));
            a += 4 * kHalveStep, b += 4 * kHalveStep, next_a += 4 * kHalveStep, next_b += 4 * kHalveStep;
          }
        }
#else
        (void)S, (void)End;
#endif
      });
}

// One vector for each of N rows.
template <size_t N>
struct TRowVectors {
  V Row[N];
};

// Writes Count bytes to each of the N rows Dst: Blend(k) gives the vectors of all rows at byte k,
// Scalar(k, n) the byte k of row n where a vector cannot go. Streamed rows lie alike against
// cache lines.
template <size_t N, typename F, typename S>
void BlendRows(size_t Count, uint8_t* const (&Dst)[N], bool Streaming, F Blend, S Scalar) {
  if (Streaming) {
    // Streaming stores write the destination without first reading it into the cache. They
    // need aligned addresses, and an ordinary store to a line just streamed would read it back
    // from memory: the partial lines at the ends are written byte by byte.
    constexpr size_t kLine = 64;
    const auto by_bytes = [&](size_t K) {
      for (size_t n = 0; n < N; ++n) Dst[n][K] = Scalar(K, n);
    };
    size_t k = 0;
    for (; k < Count && (reinterpret_cast<uintptr_t>(Dst[0] + k) & (kLine - 1)) != 0; ++k) by_bytes(k);
    for (; k + kLine <= Count; k += kLine)
      for (size_t j = 0; j < kLine; j += kVBytes) {
        const auto v = Blend(k + j);
        for (size_t n = 0; n < N; ++n) Stream(Dst[n] + k + j, v.Row[n]);
      }
    for (; k < Count; ++k) by_bytes(k);
    return;
  }
  // Whole vectors only: the row's last one overlaps the one before it rather than running past.
  const auto put = [&](size_t K) {
    const auto v = Blend(K);
    for (size_t n = 0; n < N; ++n) Store(Dst[n] + K, v.Row[n]);
  };
  const size_t last = Count - kVBytes;
  for (size_t k = 0; k < last; k += kVBytes) put(k);
  put(last);
}

void StretchBlend(const uint8_t* A, const uint8_t* B, uint32_t WY, size_t Count, uint8_t* Dst, bool Streaming) {
  HALVIK_ASSERT(WY <= 255 && (Count == 0 || (A != nullptr && B != nullptr && Dst != nullptr)));
  const auto scalar = [&](size_t K) { return MixByte(A[K] ^ kMixedBias, B[K] ^ kMixedBias, WY); };
  if (Count < size_t(kVBytes)) {
    for (size_t k = 0; k < Count; ++k) Dst[k] = scalar(k);
    return;
  }
  uint8_t* const dst[1] = {Dst};
  const auto scalar_row = [&](size_t K, size_t) { return scalar(K); };
  if (WY == 0 || WY == 255) {
    // One row alone, as every other row of an enlargement by 2 takes it: (x * 255) >> 8 is
    // x - 1 for x >= 1 and 0 for 0, one saturating subtraction of the plain mix.
    const uint8_t* only = WY == 0 ? A : B;
    const V one = Words(0x0101);
    const V bias = Words(short(kMixedBias * 0x0101));
    BlendRows(
        Count, dst, Streaming, [&](size_t K) { return TRowVectors<1>{{SubsU8(Xor(Load(only + K), bias), one)}}; },
        scalar_row);
    return;
  }
  const TRowBlend mix(WY);
  BlendRows(Count, dst, Streaming, [&](size_t K) { return TRowVectors<1>{{mix(Load(A + K), Load(B + K))}}; }, scalar_row);
}

void StretchBlendPair(const uint8_t* A, const uint8_t* B, uint32_t WY1, uint32_t WY2, size_t Count, uint8_t* Dst1,
                      uint8_t* Dst2, bool Streaming) {
  HALVIK_ASSERT(WY1 <= 255 && WY2 <= 255 &&
                (Count == 0 || (A != nullptr && B != nullptr && Dst1 != nullptr && Dst2 != nullptr)));
#if defined(__AVX2__)
  // Streamed rows that lie differently against cache lines, short rows, and a row that takes one
  // source row alone (a saturating subtraction, cheaper than any blend) go one at a time.
  const auto alone = [](uint32_t WY) { return WY == 0 || WY == 255; };
  if (Count >= size_t(kVBytes) && !alone(WY1) && !alone(WY2) &&
      !(Streaming && ((reinterpret_cast<uintptr_t>(Dst1) ^ reinterpret_cast<uintptr_t>(Dst2)) & 63) != 0)) {
    const TPairedBlend first(WY1), second(WY2);
    uint8_t* const dst[2] = {Dst1, Dst2};
    BlendRows(
        Count, dst, Streaming,
        [&](size_t K) {
          const V a = Load(A + K), b = Load(B + K);
          const V lo = UnpackLo8(a, b), hi = UnpackHi8(a, b);
          return TRowVectors<2>{{first(lo, hi), second(lo, hi)}};
        },
        [&](size_t K, size_t N) { return MixByte(A[K] ^ kMixedBias, B[K] ^ kMixedBias, N == 0 ? WY1 : WY2); });
    return;
  }
#endif
  StretchBlend(A, B, WY1, Count, Dst1, Streaming);
  StretchBlend(A, B, WY2, Count, Dst2, Streaming);
}

}  // namespace
}  // namespace HALVIK_KERNEL_NS
}  // namespace halvik
