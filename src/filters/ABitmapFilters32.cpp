// The public routines and the filters' exact scalar code, the reference that every vector
// kernel set is held equal to. How a call is served (its plan, kept result, kernel set and
// timing) is FilterService.cpp's, which comes back here for the scalar passes.
#include "filters/ABitmapFilters32.h"

#include <algorithm>
#include <cmath>

#include "filters/BoxBlurWindow.h"
#include "filters/FilterMath.h"
#include "filters/FilterService.h"
#include "filters/ScalarFilters.h"
#include "filters/StretchPlan.h"

namespace halvik {

namespace {

// The destination cut at its near edge (left or top), where DstStart is negative: the source
// keeps the visible extent times Ratio and moves by the cut part times Ratio.
void CutAtNearEdge(double& SrcStart, double& SrcSize, double& DstStart, int32_t& DstSize, double Ratio) {
  const long double visible = DstSize + static_cast<long double>(DstStart);
  SrcSize = static_cast<double>(visible * Ratio);
  SrcStart = static_cast<double>(SrcStart + std::fabs(static_cast<long double>(DstStart)) * Ratio);
  DstSize = TruncToInt32(visible);
  DstStart = 0.0;
}

// The destination cut at its far edge (right or bottom), past DstBitmapSize.
void CutAtFarEdge(double& SrcSize, double DstStart, int32_t& DstSize, int32_t DstBitmapSize, double Ratio) {
  const long double visible = DstBitmapSize - static_cast<long double>(DstStart);
  SrcSize = static_cast<double>(visible * Ratio);
  DstSize = TruncToInt32(visible);
}

// Writes to Out the four bytes of one pixel from pixels P, Q (row A) and R, S (row B), each four
// bytes, with weights WX of Q and S and WY of row B (0 to 255). Every value stays below 65536, so
// the 16-bit lanes never saturate and the result is at most 253.
void BilinearPixel(const uint8_t* P, const uint8_t* Q, const uint8_t* R, const uint8_t* S, uint32_t WX, uint32_t WY,
                   uint8_t* Out) {
  for (int lane = 0; lane < 4; ++lane) {
    const uint16_t top = static_cast<uint16_t>((P[lane] * (255 - WX) + Q[lane] * WX) >> 8);
    const uint16_t bottom = static_cast<uint16_t>((R[lane] * (255 - WX) + S[lane] * WX) >> 8);
    Out[lane] = static_cast<uint8_t>((top * (255 - WY) + bottom * WY) >> 8);
  }
}

// Writes the plan's columns First to End - 1 of a row, each sampled where the plan says, from
// source rows A and B with the weight WY of B, at Dst (the row's column 0) on.
void FillStretchRow(const TStretchPlan& Plan, const uint8_t* RowA, const uint8_t* RowB, uint32_t WY, uint8_t* Dst,
                    int32_t First, int32_t End) {
  // A copy of the plan, which the byte stores to Dst cannot be taken to change: its values stay
  // in registers across the row.
  const TStretchPlan plan = Plan;
  const auto fill = [&](int32_t I) {
    const TColumnSample c = plan.Column(I);
    BilinearPixel(RowA + 4 * size_t(c.Left), RowA + 4 * size_t(c.Right), RowB + 4 * size_t(c.Left),
                  RowB + 4 * size_t(c.Right), c.WX, WY, Dst + 4 * size_t(I));
  };
  // The main run and the tail run are walked apart only so that each loop is seen without the
  // test between them, and its positions as a sum that grows by XStep: the samples are the plan's.
  for (int32_t i = First; i < std::min(plan.MainCount, End); ++i) fill(i);
  for (int32_t i = std::max(plan.MainCount, First); i < End; ++i) fill(i);
}

}  // namespace

bool ClipStretchRects(double& SrcX, double& SrcY, double& SrcWidth, double& SrcHeight, double& DstX, double& DstY,
                      int32_t& DstWidth, int32_t& DstHeight, int32_t SrcBitmapWidth, int32_t SrcBitmapHeight,
                      int32_t DstBitmapWidth, int32_t DstBitmapHeight) {
  // A zero size would be divided by below; every later test refuses it anyway.
  if (DstWidth == 0 || DstHeight == 0) return false;
  const double x_ratio = static_cast<long double>(SrcWidth) / DstWidth;
  const double y_ratio = static_cast<long double>(SrcHeight) / DstHeight;

  // Each test is written as the condition to go ahead, so that a NaN refuses.
  const auto source_start_inside = [&] {
    return SrcX >= 0.0 && SrcX <= SrcBitmapWidth && SrcY >= 0.0 && SrcY <= SrcBitmapHeight;
  };
  if (!source_start_inside()) return false;
  if (!(DstX < DstBitmapWidth) || !(DstY < DstBitmapHeight)) return false;
  if (!(DstWidth + static_cast<long double>(DstX) > 0.0L)) return false;
  if (!(DstHeight + static_cast<long double>(DstY) > 0.0L)) return false;

  // The near edges first, so that the far edges are found from the moved starts.
  if (DstX < 0.0) CutAtNearEdge(SrcX, SrcWidth, DstX, DstWidth, x_ratio);
  if (DstY < 0.0) CutAtNearEdge(SrcY, SrcHeight, DstY, DstHeight, y_ratio);
  if (DstWidth + static_cast<long double>(DstX) > DstBitmapWidth)
    CutAtFarEdge(SrcWidth, DstX, DstWidth, DstBitmapWidth, x_ratio);
  if (DstHeight + static_cast<long double>(DstY) > DstBitmapHeight)
    CutAtFarEdge(SrcHeight, DstY, DstHeight, DstBitmapHeight, y_ratio);

  if (DstWidth <= 0 || DstHeight <= 0) return false;
  if (!source_start_inside()) return false;

  if (SrcX + static_cast<long double>(SrcWidth) > SrcBitmapWidth)
    SrcWidth = static_cast<double>(SrcBitmapWidth - static_cast<long double>(SrcX));
  if (SrcY + static_cast<long double>(SrcHeight) > SrcBitmapHeight)
    SrcHeight = static_cast<double>(SrcBitmapHeight - static_cast<long double>(SrcY));
  return true;
}

// Both filters are served by FilterService.cpp: it plans the call, finds its result kept or
// hands it to the active kernel set, and otherwise runs the scalar passes below.
void StretchBilinear(int32_t DstWidth, int32_t DstHeight, TABitmap& Source, double SrcX, double SrcY,
                     double SrcWidth, double SrcHeight, double DstX, double DstY, TABitmap& Dest) {
  ServeStretch(DstWidth, DstHeight, Source, SrcX, SrcY, SrcWidth, SrcHeight, DstX, DstY, Dest);
}

void BoxBlur(TABitmap& Bitmap, int32_t Radius) { ServeBlur(Bitmap, Radius); }

void StretchRowsScalar(const TStretchPlan& Plan, const TSourceRows& Source, const TDestRows& Dest, int32_t FirstRow,
                       int32_t EndRow, int32_t FirstColumn, int32_t EndColumn) {
  const int32_t left = std::max(FirstColumn, 0), right = std::min(EndColumn, Plan.DstWidth);
  for (int32_t r = std::max(FirstRow, 0); r < std::min(EndRow, Plan.DstHeight); ++r) {
    const TRowSample rows = Plan.Row(r);
    FillStretchRow(Plan, Source.Row(rows.A), Source.Row(rows.B), rows.WY,
                   Dest.Row(Plan.DstTop + r) + 4 * size_t(Plan.DstLeft), left, right);
  }
}

void BlurRowsScalar(uint8_t* const* Rows, int32_t Width, int32_t Height, int32_t Radius, int32_t FirstRow,
                    int32_t EndRow) {
  for (int32_t y = std::max(FirstRow, 0); y < std::min(EndRow, Height); ++y) {
    const int64_t top = std::max<int64_t>(int64_t(y) - Radius, 0);
    const int64_t bottom = std::min<int64_t>(int64_t(y) + Radius, Height - 1);
    for (int32_t x = 0; x < Width; ++x) {
      const int64_t left = std::max<int64_t>(int64_t(x) - Radius, 0);
      const int64_t right = std::min<int64_t>(int64_t(x) + Radius, Width - 1);
      uint16_t sums[4] = {0, 0, 0, 0};
      for (int64_t r = top; r <= bottom; ++r) {
        const uint8_t* pixel = Rows[size_t(r)] + 4 * left;
        for (int64_t c = left; c <= right; ++c, pixel += 4)
          for (int lane = 0; lane < 4; ++lane) sums[lane] = static_cast<uint16_t>(sums[lane] + pixel[lane]);
      }
      const int16_t count = WindowCount((bottom - top + 1) * (right - left + 1));
      WriteWindowMean(sums, count, Rows[size_t(y)] + 4 * size_t(x));
    }
  }
}

}  // namespace halvik
