// The filters' exact scalar code, the reference that every vector kernel set is held equal to,
// and the hand-over to the active set.
#include "filters/ABitmapFilters32.h"

#include <algorithm>
#include <vector>

#include "filters/BoxBlurWindow.h"
#include "filters/KernelInterface.h"
#include "filters/KeptResults.h"
#include "filters/StretchPlan.h"
#include "filters/StretchVectorDriver.h"
#include "platform/shared/StageClock.h"

namespace halvik {

namespace {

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

// Writes the plan's DstWidth pixels from Dst on, each column sampled where the plan says, from
// source rows A and B with the weight WY of B.
void FillStretchRow(const TStretchPlan& Plan, const uint8_t* RowA, const uint8_t* RowB, uint32_t WY, uint8_t* Dst) {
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
  for (int32_t i = 0; i < plan.MainCount; ++i) fill(i);
  for (int32_t i = plan.MainCount; i < plan.DstWidth; ++i) fill(i);
}

// Writes the destination rectangle of Plan from Source's rows into Dest's, with Kernels or,
// without them, the scalar code: the main pass, then the bottom pass, as the plan gives their rows.
void StretchRows(const TStretchPlan& Plan, const TSourceRows& Source, const TDestRows& Dest,
                 const TKernelTable* Kernels) {
  if (Kernels != nullptr) return StretchWithKernels(Plan, Source, Dest, *Kernels);
  for (int32_t r = 0; r < Plan.DstHeight; ++r) {
    const TRowSample rows = Plan.Row(r);
    FillStretchRow(Plan, Source.Row(rows.A), Source.Row(rows.B), rows.WY,
                   Dest.Row(Plan.DstTop + r) + 4 * size_t(Plan.DstLeft));
  }
}

// The blur itself, every time.
void BlurInPlace(TABitmap& Bitmap, int32_t Radius) {
  // Sides past 32768 (which the platform bitmap refuses) are blurred alike with 32-bit indices.
  const int32_t height = std::max(Bitmap.Height(), 0);
  const int32_t width = std::max(Bitmap.Width(), 0);
  if (height == 0) return;
  std::vector<uint8_t*> rows(static_cast<size_t>(height));
  for (int32_t y = 0; y < height; ++y) rows[size_t(y)] = static_cast<uint8_t*>(Bitmap.ScanLine(y));
  if (width == 0) return;
  // The vector sets run the frame tick's radius; other radii and strips one pixel wide or high
  // stay with the scalar code.
  if (const TKernelTable* kernels = ActiveKernelTable(); kernels != nullptr && Radius == 1 && width >= 2 && height >= 2) {
    kernels->BlurRadius1(rows.data(), width, height);
    return;
  }

  for (int32_t y = 0; y < height; ++y) {
    const int64_t top = std::max<int64_t>(int64_t(y) - Radius, 0);
    const int64_t bottom = std::min<int64_t>(int64_t(y) + Radius, height - 1);
    for (int32_t x = 0; x < width; ++x) {
      const int64_t left = std::max<int64_t>(int64_t(x) - Radius, 0);
      const int64_t right = std::min<int64_t>(int64_t(x) + Radius, width - 1);
      uint16_t sums[4] = {0, 0, 0, 0};
      for (int64_t r = top; r <= bottom; ++r) {
        const uint8_t* pixel = rows[size_t(r)] + 4 * left;
        for (int64_t c = left; c <= right; ++c, pixel += 4)
          for (int lane = 0; lane < 4; ++lane) sums[lane] = static_cast<uint16_t>(sums[lane] + pixel[lane]);
      }
      const int16_t count = WindowCount((bottom - top + 1) * (right - left + 1));
      WriteWindowMean(sums, count, rows[size_t(y)] + 4 * size_t(x));
    }
  }
}

}  // namespace

void StretchBilinear(int32_t DstWidth, int32_t DstHeight, TABitmap& Source, double SrcX, double SrcY,
                     double SrcWidth, double SrcHeight, double DstX, double DstY, TABitmap& Dest) {
  HALVIK_STAGE(double(DstWidth) * DstHeight > SrcWidth * SrcHeight ? TStage::Enlarge : TStage::Shrink);
  TStretchPlan plan;
  if (!PlanStretch(DstWidth, DstHeight, SrcX, SrcY, SrcWidth, SrcHeight, DstX, DstY, Source.Width(),
                   Source.Height(), Dest.Width(), Dest.Height(), plan))
    return;
  TPixelStore* from = Source.Store();
  TPixelStore* to = Dest.Store();
  if (from == nullptr || to == nullptr) return;  // a bitmap without pixels has none to read or write
  // The vector rows mix each source row once, ahead of the rows it serves: a stretch of a bitmap
  // into itself, which reads rows it has already overwritten, stays with the scalar code.
  const TKernelTable* kernels = &Source != &Dest ? ActiveKernelTable() : nullptr;
  TPixelStore& reads = *from;
  // Worked out once a call: the area read is what a screen copy put off takes, and what the kept
  // results compare.
  const TRect area = plan.ReadArea();
  const TKeptCall kept =
      BeginKeptStretch(plan, area, Source, Dest, [plan, area, kernels, &reads](uint8_t* Bits, ptrdiff_t Stride) {
        reads.Flush();
        StretchRows(plan, TSourceRows{reads.ReadArea(area), reads.Stride()}, TDestRows{Bits, Stride}, kernels);
      });
  if (kept.Done) return;
  // The source is read, as readers do, without the store forgetting what its pixels hold, and
  // only where the stretch reads (a screen copy put off is taken there alone).
  from->Flush();
  to->Flush();
  const TSourceRows source{from->ReadArea(area), from->Stride()};
  const TDestRows dest{to->Bits(), to->Stride()};
  StretchRows(plan, source, dest, kernels);
  kept.Finish();
}

void BoxBlur(TABitmap& Bitmap, int32_t Radius) {
  HALVIK_STAGE(TStage::Blur);
  // A negative radius has an empty window and no mean: the bitmap is left as it is.
  if (Radius < 0) return;
  const TKeptCall kept = BeginKeptBlur(Bitmap, Radius);
  if (kept.Done) return;
  BlurInPlace(Bitmap, Radius);
  kept.Finish();
}

}  // namespace halvik
