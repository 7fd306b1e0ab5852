// The values one bilinear stretch works from, and its sampling rule: steps from the rectangles
// as passed, then the clipped rectangles, the two column runs and the two row passes, made safe
// for any arguments. The scalar row loops and the vector driver take every sample from here,
// so the two cannot come to sample differently.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "platform/core/Geometry.h"

namespace halvik {

// Where one destination column samples: source pixels Left and Right of a row (Left at most
// Right, both inside the row) and WX, the weight of Right, 0 to 255.
struct TColumnSample {
  int32_t Left = 0, Right = 0;
  uint32_t WX = 0;
};

// Where one destination row samples: source rows A and B (both inside the bitmap) and WY, the
// weight of B, 0 to 255.
struct TRowSample {
  int32_t A = 0, B = 0;
  uint32_t WY = 0;
};

// Positions are scaled by 65535 per source pixel and read with 16 fraction bits: 65535, not
// 65536, because the stretch's pictures are fixed to the bit with this factor (a whole-number
// SrcX samples the column before it with weight 255), and every tick's output depends on it.
constexpr int32_t kPositionScale = 65535;

struct TStretchPlan {
  // 16.16 steps per destination pixel and their inverses, from the rectangles as passed.
  int32_t XStep = 0, YStep = 0, InvXStep = 0, InvYStep = 0;
  // Position of the first column, as an unsigned 16.16 value.
  uint32_t XStart = 0;
  int32_t SrcTop = 0, DstLeft = 0, DstTop = 0, SrcCols = 0, SrcRows = 0;
  // The clipped destination size: every pixel of this rectangle is written once.
  int32_t DstWidth = 0, DstHeight = 0;
  // Pixels of the main column run (1 to DstWidth) and of the tail run that follows it.
  int32_t MainCount = 0, TailCount = 0;
  bool BottomPass = false;
  // Rows of the main pass (0 to DstHeight); the bottom pass writes the rest.
  int32_t MainRows = 0;
  // Kept in 64 bits so that strange source heights cannot wrap it; rows are clamped on use.
  int64_t LastRow = 0;
  // The source bitmap's size, at least 1 by 1: a sample outside it reads its nearest pixel.
  int32_t SourceWidth = 1, SourceHeight = 1;

  // Destination column I, 0 to DstWidth - 1. The main run samples at XStart + I * XStep; the
  // tail run steps back once and goes on, so its first pixel repeats the main run's last.
  TColumnSample Column(int32_t I) const {
    const uint32_t n = static_cast<uint32_t>(I < MainCount ? I : I - 1);
    const uint32_t pos = XStart + n * static_cast<uint32_t>(XStep);
    const uint32_t last = static_cast<uint32_t>(SourceWidth - 1);
    const uint32_t col = pos >> 16;
    return {static_cast<int32_t>(std::min(col, last)), static_cast<int32_t>(std::min(col + 1, last)), (pos >> 8) & 255};
  }

  // Destination row R, 0 to DstHeight - 1. The main pass walks down from SrcTop and mixes in
  // the row below; the bottom pass starts again at position 0 on the last source row and mixes
  // in the row above it.
  TRowSample Row(int32_t R) const {
    const bool main = R < MainRows;
    const uint32_t pos = static_cast<uint32_t>(main ? R : R - MainRows) * static_cast<uint32_t>(YStep);
    const int64_t a = main ? int64_t(SrcTop) + (pos >> 16) : LastRow;
    return {ClampRow(a), ClampRow(main ? a + 1 : a - 1), (pos >> 8) & 255};
  }

  // The source pixels that the stretch reads, weight 0 or not (empty for an empty plan).
  TRect ReadArea() const;

  // The same stretch reading a copy of Area of the source (which holds ReadArea()), whose pixel
  // (0, 0) is Area's top-left: every sample is the same pixel, Area.Left and Area.Top nearer.
  TStretchPlan Within(const TRect& Area) const;

  // Row, or the source bitmap's nearest row when it lies above or below it.
  int32_t ClampRow(int64_t Row) const { return static_cast<int32_t>(std::clamp<int64_t>(Row, 0, SourceHeight - 1)); }

  // Plans that are equal sample alike: from equal source pixels they write equal pixels.
  bool operator==(const TStretchPlan&) const = default;
};

// The pixels a stretch reads and those it writes: row Y begins Stride bytes after row Y - 1, or,
// where Table is given, at Table[Y] (rows of a bitmap that a pass keeps in a few buffers).
struct TSourceRows {
  const uint8_t* Bits = nullptr;
  ptrdiff_t Stride = 0;
  const uint8_t* const* Table = nullptr;
  const uint8_t* Row(int32_t Y) const { return Table != nullptr ? Table[Y] : Bits + Stride * Y; }
};
struct TDestRows {
  uint8_t* Bits = nullptr;
  ptrdiff_t Stride = 0;
  // The row that Bits is: rows above it are not at hand (a buffer for a few rows of a bitmap).
  int32_t FirstRow = 0;
  uint8_t* const* Table = nullptr;
  uint8_t* Row(int32_t Y) const { return Table != nullptr ? Table[Y] : Bits + Stride * (Y - FirstRow); }
};

// Fills Plan for a stretch of the given rectangles between bitmaps of the given sizes.
// False: nothing is to be drawn.
bool PlanStretch(int32_t DstWidth, int32_t DstHeight, double SrcX, double SrcY, double SrcWidth, double SrcHeight,
                 double DstX, double DstY, int32_t SrcBitmapWidth, int32_t SrcBitmapHeight, int32_t DstBitmapWidth,
                 int32_t DstBitmapHeight, TStretchPlan& Plan);

}  // namespace halvik
