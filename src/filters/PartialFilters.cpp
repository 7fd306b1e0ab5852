#include "filters/PartialFilters.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "filters/FilterAssert.h"
#include "filters/ScalarFilters.h"
#include "filters/StretchVectorDriver.h"

namespace halvik {
namespace {

// Rows the scalar code redoes at a time; the vector sets take their band of rows.
constexpr int32_t kScalarChunkRows = 16;
// Columns a window takes beyond those a change can reach, so that a difference the blur
// carries a little way to the right seldom makes it start again wider.
constexpr int32_t kSlack = 32;
// Bands a chunk takes while a difference runs over most of the width.
constexpr int32_t kWideBands = 4;

// Columns Left to Right - 1; empty when Left >= Right.
struct TSpan {
  int32_t Left = INT32_MAX, Right = INT32_MIN;
  bool Empty() const { return Left >= Right; }
  void Add(int32_t L, int32_t R) { Left = std::min(Left, L), Right = std::max(Right, R); }
};

}  // namespace

std::vector<TRect> AreasReading(const TStretchPlan& Plan, const std::vector<TRect>& Changes) {
  std::vector<TRect> areas;
  // A tick over a screen that did not change asks too: the tables below are not built for it.
  if (Plan.DstWidth <= 0 || Plan.DstHeight <= 0 || std::all_of(Changes.begin(), Changes.end(), IsEmpty)) return areas;
  // The first and last destination column (row) that samples each source column (row): a change
  // then finds its pixels from its own columns and rows, not from every destination pixel again.
  struct TReach {
    int32_t First = INT32_MAX, Last = -1;
  };
  std::vector<TReach> columns(size_t(Plan.SourceWidth)), rows(size_t(Plan.SourceHeight));
  const auto note = [](TReach& R, int32_t Dest) { R.First = std::min(R.First, Dest), R.Last = std::max(R.Last, Dest); };
  for (int32_t i = 0; i < Plan.DstWidth; ++i) {
    const TColumnSample s = Plan.Column(i);
    note(columns[size_t(s.Left)], i), note(columns[size_t(s.Right)], i);
  }
  for (int32_t y = 0; y < Plan.DstHeight; ++y) {
    const TRowSample s = Plan.Row(y);
    note(rows[size_t(s.A)], y), note(rows[size_t(s.B)], y);
  }
  // Samples lie only where the stretch reads: a change elsewhere finds none.
  const auto reach = [](const std::vector<TReach>& Of, int32_t From, int32_t To) {
    TReach all;
    for (int32_t k = std::max(From, 0); k < std::min(To, int32_t(Of.size())); ++k)
      all.First = std::min(all.First, Of[size_t(k)].First), all.Last = std::max(all.Last, Of[size_t(k)].Last);
    return all;
  };
  for (const TRect& r : Changes) {
    if (IsEmpty(r)) continue;
    const TReach across = reach(columns, r.Left, r.Right), down = reach(rows, r.Top, r.Bottom);
    if (across.Last < 0 || down.Last < 0) continue;
    areas.push_back(TRect{Plan.DstLeft + across.First, Plan.DstTop + down.First, Plan.DstLeft + across.Last + 1,
                          Plan.DstTop + down.Last + 1});
  }
  return areas;
}

void RestretchAreas(const TStretchPlan& Plan, const TSourceRows& Source, const TDestRows& Dest,
                    const std::vector<TRect>& Areas, const TKernelTable* Kernels) {
  for (const TRect& a : Areas)
    StretchRows(Plan, Source, Dest, Kernels, a.Top - Plan.DstTop, a.Bottom - Plan.DstTop, a.Left - Plan.DstLeft,
                a.Right - Plan.DstLeft);
}

std::vector<TRect> ReblurAreas(const TStretchPlan& Plan, const TSourceRows& Source, uint8_t* Bits, ptrdiff_t Stride,
                               int32_t Width, int32_t Height, const std::vector<TRect>& Inputs,
                               const TKernelTable* Kernels) {
  std::vector<TRect> changed;
  if (Width <= 0 || Height <= 0) return changed;
  // Rows are redone from the stretch: a stretch over part of the image would leave the rest unblurred.
  HALVIK_ASSERT(Plan.DstLeft == 0 && Plan.DstTop == 0 && Plan.DstWidth == Width && Plan.DstHeight == Height);
  // The vector sets blur a band of rows at a time over any columns; the scalar code whole rows.
  const bool vector = Kernels != nullptr && Width >= 2 && Height >= 2;
  const int32_t band = vector ? Kernels->BlurBandRows : kScalarChunkRows;
  const int32_t reach = vector ? Kernels->BlurReach : 0;
  std::vector<uint8_t*> rows(static_cast<size_t>(Height));
  for (int32_t y = 0; y < Height; ++y) rows[size_t(y)] = Bits + Stride * y;
  const TDestRows image{Bits, Stride};
  std::vector<uint32_t> below(static_cast<size_t>(Width)), kept;

  // A changed input pixel changes the windows of the row above it and of its own row.
  const auto next_input_row = [&](int32_t From) {
    int32_t next = Height;
    for (const TRect& in : Inputs)
      if (in.Bottom > From && !IsEmpty(in)) next = std::min(next, std::max(in.Top - 1, From));
    return next;
  };
  TSpan carried;  // the columns that changed in the row above the chunk
  // A difference that runs over most of the width (through an area of one colour, where the
  // truncation keeps it) goes on for many rows: those are taken several bands at a time.
  const auto chunk_rows = [&] {
    return !carried.Empty() && carried.Right - carried.Left > Width / 2 ? kWideBands * band : band;
  };
  int32_t c0 = next_input_row(0);
  while (c0 < Height) {
    const int32_t c1 = std::min(c0 + chunk_rows(), Height), rows_in = c1 - c0;
    // The columns a change can reach in these rows: each row widens what reached the row above
    // by one on each side, and the chain along a row goes on to the right while it differs.
    TSpan span;
    if (!carried.Empty()) span.Add(carried.Left - 1 - rows_in, carried.Right + 1 + rows_in);
    for (const TRect& in : Inputs)
      if (!IsEmpty(in) && in.Top - 1 < c1 && in.Bottom > c0) span.Add(in.Left - 1 - rows_in, in.Right + 1 + rows_in);
    if (span.Empty()) {
      c0 = next_input_row(c1);
      continue;
    }
    int32_t x0 = std::max(span.Left, 0), x1 = std::min(span.Right + kSlack, Width);
    if (!vector || x1 - x0 > Width / 4 * 3) x0 = 0, x1 = Width;
    // The pixels as they were, columns k0 to k0 + kw - 1: kept for the columns beside the window,
    // and compared after.
    int32_t k0 = 0, kw = 0;
    const auto kept_row = [&](int32_t Y) { return &kept[size_t(Y - c0) * size_t(kw)]; };
    for (;;) {
      k0 = std::max(x0 - reach, 0), kw = std::min(x1 + reach, Width) - k0;
      kept.resize(size_t(rows_in) * size_t(kw));
      for (int32_t y = c0; y < c1; ++y) std::memcpy(kept_row(y), rows[size_t(y)] + 4 * size_t(k0), 4 * size_t(kw));
      // The stretch's pixels the windows read: the window's columns and one more on each side,
      // and the same of the row below, beside the image.
      const int32_t e0 = std::max(x0 - 1, 0), e1 = std::min(x1 + 1, Width);
      StretchRows(Plan, Source, image, Kernels, c0, c1, e0, e1);
      if (c1 < Height) {
        StretchRows(Plan, Source, TDestRows{reinterpret_cast<uint8_t*>(below.data()), 0, c1}, Kernels, c1, c1 + 1, e0, e1);
        rows[size_t(c1)] = reinterpret_cast<uint8_t*>(below.data());
      }
      if (vector) {
        TBlurWindow window;
        window.FirstRow = c0, window.EndRow = c1, window.FirstColumn = x0, window.EndColumn = x1;
        window.Kept = reinterpret_cast<const uint8_t*>(kept.data());
        window.KeptStride = 4 * ptrdiff_t(kw), window.KeptLeft = k0, window.KeptWidth = kw;
        Kernels->BlurRadius1(rows.data(), Width, Height, &window);
      } else {
        BlurRowsScalar(rows.data(), Width, Height, 1, c0, c1);
      }
      if (c1 < Height) rows[size_t(c1)] = Bits + Stride * c1;
      // A row whose last column blurred came out other than it was may carry the difference on
      // to the right: the rows are done again, wider.
      bool wider = false;
      for (int32_t y = c0; y < c1 && x1 < Width && !wider; ++y)
        wider = reinterpret_cast<const uint32_t*>(rows[size_t(y)])[x1 - 1] != kept_row(y)[x1 - 1 - k0];
      if (!wider) break;
      for (int32_t y = c0; y < c1; ++y)
        std::memcpy(rows[size_t(y)] + 4 * size_t(x0), kept_row(y) + (x0 - k0), 4 * size_t(x1 - x0));
      x1 = std::min(Width, x1 + std::max(4 * kSlack, x1 - x0));
    }
    // What changed, row by row: runs of rows that differ become one area each.
    carried = TSpan{};
    bool open = false;
    for (int32_t y = c0; y < c1; ++y) {
      const auto* now = reinterpret_cast<const uint32_t*>(rows[size_t(y)]);
      const uint32_t* was = kept_row(y);
      int32_t first = x0, last = x1 - 1;
      if (std::memcmp(now + x0, was + (x0 - k0), 4 * size_t(x1 - x0)) == 0) first = x1;
      while (first <= last && now[first] == was[first - k0]) ++first;
      while (last >= first && now[last] == was[last - k0]) --last;
      if (first > last) {
        open = false;
        continue;
      }
      const TRect here{first, y, last + 1, y + 1};
      if (open)
        changed.back() = Union(changed.back(), here);
      else
        changed.push_back(here);
      open = true;
      if (y == c1 - 1) carried = TSpan{first, last + 1};
    }
    c0 = carried.Empty() ? next_input_row(c1) : c1;
  }
  // Areas that touch (a chunk ending where the next began) are one, unless their union would be
  // much larger than both: a difference that ran over the whole width in some rows and goes on
  // down as a narrow trail would have the rows below redone over the whole width too.
  const auto pixels = [](const TRect& R) { return int64_t(R.Width()) * R.Height(); };
  std::vector<TRect> merged;
  int64_t inside = 0;  // the pixels of the areas the last merged one is made of
  for (const TRect& r : changed) {
    if (!merged.empty() && merged.back().Bottom == r.Top && r.Left < merged.back().Right + kSlack &&
        merged.back().Left < r.Right + kSlack &&
        pixels(Union(merged.back(), r)) <= (inside + pixels(r)) * 5 / 4 + 4096) {
      merged.back() = Union(merged.back(), r);
      inside += pixels(r);
    } else {
      merged.push_back(r);
      inside = pixels(r);
    }
  }
  return merged;
}

}  // namespace halvik
