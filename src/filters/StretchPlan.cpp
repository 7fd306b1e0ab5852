// The stretch's plan, made from the rectangles as ClipStretchRects (ABitmapFilters32.h) fits them.
#include "filters/StretchPlan.h"

#include <algorithm>
#include <climits>

#include "filters/ABitmapFilters32.h"
#include "filters/FilterMath.h"

namespace halvik {

bool PlanStretch(int32_t DstWidth, int32_t DstHeight, double SrcX, double SrcY, double SrcWidth, double SrcHeight,
                 double DstX, double DstY, int32_t SrcBitmapWidth, int32_t SrcBitmapHeight, int32_t DstBitmapWidth,
                 int32_t DstBitmapHeight, TStretchPlan& Plan) {
  // An empty destination is refused before the steps divide by its size.
  if (DstWidth <= 0 || DstHeight <= 0) return false;

  TStretchPlan p;
  const long double scale = kPositionScale;
  p.XStep = TruncToInt32(Quotient(SrcWidth * scale, DstWidth));
  p.YStep = TruncToInt32(Quotient(SrcHeight * scale, DstHeight));
  // n * 65535 as the 32-bit value (n << 16) - n: it wraps once n passes 32768.
  const int32_t nx = WrapToInt32(int64_t(DstWidth) * 65536 - DstWidth);
  const int32_t ny = WrapToInt32(int64_t(DstHeight) * 65536 - DstHeight);
  p.InvXStep = TruncToInt32(Quotient(nx, SrcWidth));
  p.InvYStep = TruncToInt32(Quotient(ny, SrcHeight));

  if (!ClipStretchRects(SrcX, SrcY, SrcWidth, SrcHeight, DstX, DstY, DstWidth, DstHeight, SrcBitmapWidth,
                        SrcBitmapHeight, DstBitmapWidth, DstBitmapHeight))
    return false;
  // A source without pixels has nothing to stand in for its samples: nothing is written.
  if (SrcBitmapWidth <= 0 || SrcBitmapHeight <= 0) return false;
  p.SourceWidth = SrcBitmapWidth;
  p.SourceHeight = SrcBitmapHeight;

  // The clipping leaves SrcX within 0 .. SrcBitmapWidth (at most 32768), so this fits.
  p.XStart = static_cast<uint32_t>(TruncToInt32(SrcX * scale));
  p.SrcTop = TruncToInt32(SrcY);
  p.DstLeft = TruncToInt32(DstX);
  p.DstTop = TruncToInt32(DstY);
  p.SrcCols = TruncToInt32(SrcWidth);
  p.SrcRows = TruncToInt32(SrcHeight);

  // The clipping keeps the rectangle inside Dest; checked again here, and cut to it if not.
  if (p.DstLeft < 0 || p.DstTop < 0 || p.DstLeft >= DstBitmapWidth || p.DstTop >= DstBitmapHeight) return false;
  p.DstWidth = static_cast<int32_t>(std::min<int64_t>(DstWidth, int64_t(DstBitmapWidth) - p.DstLeft));
  p.DstHeight = static_cast<int32_t>(std::min<int64_t>(DstHeight, int64_t(DstBitmapHeight) - p.DstTop));
  if (p.DstWidth <= 0 || p.DstHeight <= 0) return false;

  const int32_t main_count = WrapToInt32((int64_t(p.SrcCols) - 1) * p.InvXStep >> 16);
  // An empty main run would start the tail left of XStart, a full one leaves no tail: the main
  // run is kept to 1 .. DstWidth pixels, so the first pixel is sampled at XStart.
  p.MainCount = std::clamp(main_count, 1, p.DstWidth);
  p.TailCount = p.DstWidth - p.MainCount;

  p.BottomPass = int64_t(SrcBitmapHeight) <= int64_t(p.SrcTop) + p.SrcRows;
  const int32_t main_rows =
      p.BottomPass ? WrapToInt32((int64_t(p.SrcRows) - 1) * p.InvYStep / kPositionScale) : p.DstHeight;
  // Negative main rows would move the bottom pass above DstTop: the main pass is kept to
  // 0 .. DstHeight rows.
  p.MainRows = std::clamp(main_rows, 0, p.DstHeight);
  p.LastRow = int64_t(p.SrcTop) + p.SrcRows - 1;

  Plan = p;
  return true;
}

TRect TStretchPlan::ReadArea() const {
  if (DstWidth <= 0 || DstHeight <= 0) return TRect{};
  // Each tick asks for the areas of its enlargement and its shrink, the same two plans tick
  // after tick: a window's thousands of columns and rows are gone over once a plan.
  struct TKept {
    TStretchPlan Plan;
    TRect Area;
  };
  thread_local TKept kept[2];
  thread_local size_t next = 0;
  for (const TKept& k : kept)
    if (k.Plan == *this) return k.Area;
  int32_t left = INT32_MAX, right = -1, top = INT32_MAX, bottom = -1;
  for (int32_t i = 0; i < DstWidth; ++i) {
    const TColumnSample c = Column(i);
    left = std::min(left, c.Left), right = std::max(right, c.Right);
  }
  for (int32_t r = 0; r < DstHeight; ++r) {
    const TRowSample s = Row(r);
    top = std::min({top, s.A, s.B}), bottom = std::max({bottom, s.A, s.B});
  }
  const TRect area{left, top, right + 1, bottom + 1};
  kept[next] = TKept{*this, area};
  next = (next + 1) % 2;
  return area;
}

TStretchPlan TStretchPlan::Within(const TRect& Area) const {
  TStretchPlan p = *this;
  // Every sample lies at or right of Area.Left, so its position less Area.Left whole pixels has
  // the same fraction and does not wrap; a sample clamped to the source's last column or row was
  // the area's last, which the area's own size clamps to alike.
  p.XStart = XStart - (static_cast<uint32_t>(Area.Left) << 16);
  p.SrcTop = static_cast<int32_t>(int64_t(SrcTop) - Area.Top);
  p.LastRow = LastRow - Area.Top;
  p.SourceWidth = Area.Width();
  p.SourceHeight = Area.Height();
  return p;
}

}  // namespace halvik
