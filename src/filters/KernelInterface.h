// What a vector kernel set provides: its inner loops as plain function pointers, and the
// processor features it needs. Each set lives in a source file of its own compiled for its
// instruction set; the code that picks one is compiled for the baseline processor. Every entry
// gives the same bytes as the scalar code.
#pragma once

#include <cstddef>
#include <cstdint>

#include "filters/CpuFeatures.h"

namespace halvik {

// Ways in which a block of columns can lie in the source row so that a kernel set reads it with
// plain loads and a fixed shuffle, no table of source pixels. Base is the block's source pixel;
// "light" is the pixel of a pair whose weight is at most 127.
enum TStretchPattern : uint32_t {
  kPatternNone = 0,
  // An enlargement by two, as the tick's first stretch: column 2m of the block mixes Base + m
  // (light) and Base + m + 1; column 2m + 1 mixes Base + m + 1 and Base + m + 2 (light).
  kPatternDouble = 1u << 0,
  // A shrink by two, as the tick's second stretch: column m mixes Base + 2m (light) and
  // Base + 2m + 1.
  kPatternHalve = 1u << 1,
};

// Consecutive blocks of the column table read alike: with the table (Source -1), or by the
// table's pattern from Source on, each block Step source pixels after the one before (Step is
// BlockPixels / 2 for kPatternDouble, 2 * BlockPixels for kPatternHalve), with the same weights.
struct TStretchSegment {
  int32_t FirstBlock = 0, Blocks = 0;
  int32_t Source = -1;
  // Two vectors of byte pairs WF, 255 - WF: for kPatternDouble as PairWeights lays them out;
  // for kPatternHalve the block's first half of pixels, then its second half, in order, each
  // pixel's pair repeated for its four bytes.
  const uint8_t* Weights = nullptr;
};

// The stretch's columns for one call, shared by every row. Column i mixes source pixels First[i]
// and Second[i] (both inside the row) as (f * WF + s * (255 - WF)) >> 8 per byte, with the weight
// WF of First at most 127: a pair whose left pixel would weigh more is stored swapped.
// The columns fill Blocks whole blocks of the kernel set's BlockPixels; columns past the
// stretch's own repeat its last one. A block whose pixels all lie within BlockSpan source
// pixels from BlockBase[b] is read with two row loads and a permute, its First and Second
// counted from that base; BlockBase[b] is -1 otherwise and they count from the row's start.
struct TStretchColumnTable {
  const int32_t* First = nullptr;
  const int32_t* Second = nullptr;
  const uint32_t* Weight = nullptr;  // per column, WF in both 16-bit halves
  // Per block, two vectors of byte pairs WF, 255 - WF: the first for the pixels that an unpack
  // of the low halves of each 16-byte lane takes (pixels 0, 1 of every four), then the others.
  const uint8_t* PairWeights = nullptr;
  const int32_t* BlockBase = nullptr;
  int32_t Blocks = 0;
  int32_t SourceWidth = 0;  // pixels in a source row: every pair lies within them
  // The pattern of the regular segments (kPatternNone: no segments, every block through the
  // table) and the segments, which cover the blocks in order.
  uint32_t Pattern = kPatternNone;
  const TStretchSegment* Segments = nullptr;
  int32_t SegmentCount = 0;
};

// One call of StretchColumns. Without RowB: Out[i] = the mix of column i of RowA, each byte
// XOR MixedBias (the set's own form of a mixed row, which StretchBlend reads), for the
// Blocks * BlockPixels columns of the table. With RowB: the Pixels pixels at Out, and nothing
// else, are written with the two rows' mixes blended as StretchBlend does, with weight WY of
// RowB's; Stream as there, also unfenced. AheadA and AheadB are rows that will be mixed later (or the rows
// themselves): the pixels that the call reads are asked for from them meanwhile.
struct TStretchRowJob {
  const TStretchColumnTable* Columns = nullptr;
  const uint8_t* RowA = nullptr;
  const uint8_t* AheadA = nullptr;
  const uint8_t* RowB = nullptr;
  const uint8_t* AheadB = nullptr;
  uint32_t WY = 0;
  int32_t Pixels = 0;
  bool Stream = false;
  uint8_t* Out = nullptr;
};

// The part of an image a blur redoes: columns FirstColumn to EndColumn - 1 of rows FirstRow to
// EndRow - 1, which are blurred as a blur of the whole image would, given what it leaves:
// row FirstRow - 1 already blurred; rows from EndRow on not yet; in the rows blurred, every
// other column already blurred (the final pixels), except that columns FirstColumn - 1 and
// EndColumn hold their unblurred pixels until the blur is done. EndRow - FirstRow is a multiple
// of BlurBandRows, or EndRow is the image's height. Rows FirstRow - 1 to EndRow are read. Only the
// rows blurred are written: the columns blurred, and up to BlurReach columns beside them on each
// side, which get their final pixels from Kept (row FirstRow at Kept, each row KeptStride bytes
// on, holding columns KeptLeft to KeptLeft + KeptWidth - 1). Kept is not read when the columns
// are the whole width.
struct TBlurWindow {
  int32_t FirstRow = 0, EndRow = 0;
  int32_t FirstColumn = 0, EndColumn = 0;
  const uint8_t* Kept = nullptr;
  ptrdiff_t KeptStride = 0;
  int32_t KeptLeft = 0, KeptWidth = 0;
};

struct TKernelTable {
  // Every feature the set's file is compiled for, read from the compiler's own macros for its
  // flags (src/CMakeLists.txt); the set runs only where all of them are present.
  TCpuFeatures Needs;
  int32_t BlockPixels;  // columns per block of the stretch's column table
  int32_t BlockSpan;    // source pixels that one block's permute can reach; 0: none
  uint32_t Patterns;    // the TStretchPattern bits whose blocks this set reads without the table
  // The horizontal mix of one row through the column table, or of two rows blended.
  void (*StretchColumns)(const TStretchRowJob& Job);
  // What a mixed row's bytes are XORed with: 0, or 128 where the set keeps them as signed bytes.
  uint8_t MixedBias;
  // Dst[k] = (a * (255 - WY) + b * WY) >> 8 for Bytes bytes, where a and b are A[k] and B[k]
  // XOR MixedBias (rows mixed by StretchColumns); nothing outside them is read or written. Stream: write past the cache, for a destination too large to stay in it;
  // those stores are not fenced: the caller fences once after its last call.
  void (*StretchBlend)(const uint8_t* A, const uint8_t* B, uint32_t WY, size_t Bytes, uint8_t* Dst, bool Stream);
  // Two destination rows from the same two mixed rows, with the weights WY1 and WY2 of B: the
  // bytes that two calls of StretchBlend write, A and B read once.
  void (*StretchBlendPair)(const uint8_t* A, const uint8_t* B, uint32_t WY1, uint32_t WY2, size_t Bytes,
                           uint8_t* Dst1, uint8_t* Dst2, bool Stream);
  // The raster-order blur with radius 1 of the Width x Height image Rows, for Width >= 2 and
  // Height >= 2: all of it, or (Window) a part, as TBlurWindow says.
  void (*BlurRadius1)(uint8_t* const* Rows, int32_t Width, int32_t Height, const TBlurWindow* Window);
  int32_t BlurBandRows;  // rows the blur works on together
  int32_t BlurReach;     // columns beside a window's that the blur writes with their kept pixels
};

// The table of the active set, or nullptr while the scalar code is active.
const TKernelTable* ActiveKernelTable();

// Each set's table; only referenced where the build has the set (x86-64). They are data, set
// before the program starts, so that reading one runs no instruction of its set.
extern const TKernelTable kSse2Kernels;
extern const TKernelTable kAvx2Kernels;
extern const TKernelTable kAvx512Kernels;

}  // namespace halvik
