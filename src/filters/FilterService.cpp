// The way a filter call is served: its plan, its kept result, the kernel set that computes it
// and its stage's time; the exact scalar passes it falls back on are ABitmapFilters32.cpp's.
#include "filters/FilterService.h"

#include <algorithm>
#include <vector>

#include "filters/FusedCalls.h"
#include "filters/KernelInterface.h"
#include "filters/KeptResults.h"
#include "filters/ScalarFilters.h"
#include "filters/StretchPlan.h"
#include "filters/StretchVectorDriver.h"
#include "platform/shared/StageClock.h"

namespace halvik {

namespace {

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
    kernels->BlurRadius1(rows.data(), width, height, nullptr);
    return;
  }
  BlurRowsScalar(rows.data(), width, height, Radius);
}

}  // namespace

void ServeStretch(int32_t DstWidth, int32_t DstHeight, TABitmap& Source, double SrcX, double SrcY, double SrcWidth,
                  double SrcHeight, double DstX, double DstY, TABitmap& Dest) {
  const bool enlarges = double(DstWidth) * DstHeight > SrcWidth * SrcHeight;
  HALVIK_STAGE(enlarges ? TStage::Enlarge : TStage::Shrink);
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
  // Worked out once a call: the area read is what a screen copy put off takes, and what the kept
  // results compare.
  const TRect area = plan.ReadArea();
  const TKeptCall kept =
      BeginKeptStretch(plan, area, Source, Dest, [plan, area, kernels, from](uint8_t* Bits, ptrdiff_t Stride) {
        from->Flush();
        StretchRows(plan, TSourceRows{from->ReadArea(area), from->Stride()}, TDestRows{Bits, Stride}, kernels);
      });
  if (kept.Done) return;
  // The tick's three calls as one pass (FusedCalls.h): the enlargement put off, or a stretch of
  // an image whose enlargement and blur are put off.
  const bool whole = plan.DstLeft == 0 && plan.DstTop == 0 && plan.DstWidth == Dest.Width() &&
                     plan.DstHeight == Dest.Height();
  if (ServeStretchFused(plan, area, enlarges && whole, *from, *to, kernels, kept)) return;
  // The source is read, as readers do, without the store forgetting what its pixels hold, and
  // only where the stretch reads (a screen copy put off is taken there alone).
  from->Flush();
  to->Flush();
  const TSourceRows source{from->ReadArea(area), from->Stride()};
  const TDestRows dest{to->Bits(), to->Stride()};
  StretchRows(plan, source, dest, kernels);
  kept.Finish();
}

void ServeBlur(TABitmap& Bitmap, int32_t Radius) {
  HALVIK_STAGE(TStage::Blur);
  // A negative radius has an empty window and no mean: the bitmap is left as it is.
  if (Radius < 0) return;
  const TKeptCall kept = BeginKeptBlur(Bitmap, Radius);
  if (kept.Done) return;
  if (TPixelStore* store = Bitmap.Store(); store != nullptr && ServeBlurFused(*store, Radius, kept)) return;
  BlurInPlace(Bitmap, Radius);
  kept.Finish();
}

}  // namespace halvik
