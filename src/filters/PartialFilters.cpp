#include "filters/PartialFilters.h"

#include <algorithm>
#include <cstring>

#include "filters/FilterAssert.h"
#include "filters/ScalarFilters.h"
#include "filters/StretchVectorDriver.h"

namespace halvik {
namespace {

// Flagged rows closer than this are redone in one run: each run sets up the stretch's columns
// again.
constexpr int32_t kRunGap = 8;

// Per source row: 1 when a change that the stretch reads covers it.
std::vector<uint8_t> SourceRowsChanged(const TStretchPlan& Plan, const std::vector<TRect>& Changes) {
  const TRect reads = Plan.ReadArea();
  std::vector<int32_t> edges(size_t(Plan.SourceHeight) + 1, 0);
  for (const TRect& c : Changes) {
    const TRect r = Intersect(c, reads);
    if (IsEmpty(r)) continue;
    ++edges[size_t(std::clamp(r.Top, 0, Plan.SourceHeight))];
    --edges[size_t(std::clamp(r.Bottom, 0, Plan.SourceHeight))];
  }
  std::vector<uint8_t> rows(size_t(Plan.SourceHeight), 0);
  int32_t open = 0;
  for (size_t y = 0; y < rows.size(); ++y) rows[y] = (open += edges[y]) > 0;
  return rows;
}

void StretchRange(const TStretchPlan& Plan, const TSourceRows& Source, const TDestRows& Dest,
                  const TKernelTable* Kernels, int32_t First, int32_t End) {
  if (Kernels != nullptr) return StretchWithKernels(Plan, Source, Dest, *Kernels, First, End);
  StretchRowsScalar(Plan, Source, Dest, First, End);
}

// Appends to Out the areas where rows First to End - 1 of the image at Bits differ from Old
// (their earlier pixels, Width to a row): one per run of rows that differ, as wide as their
// differences.
void AppendDifferences(const uint8_t* Bits, ptrdiff_t Stride, int32_t Width, int32_t First, int32_t End,
                       const std::vector<uint32_t>& Old, std::vector<TRect>& Out) {
  bool open = false;
  for (int32_t y = First; y < End; ++y) {
    const auto* now = reinterpret_cast<const uint32_t*>(Bits + Stride * y);
    const uint32_t* was = Old.data() + size_t(y - First) * size_t(Width);
    if (std::memcmp(now, was, 4 * size_t(Width)) == 0) {
      open = false;
      continue;
    }
    int32_t first = 0, last = Width - 1;
    while (now[first] == was[first]) ++first;
    while (now[last] == was[last]) --last;
    if (open) {
      TRect& r = Out.back();
      r.Bottom = y + 1, r.Left = std::min(r.Left, first), r.Right = std::max(r.Right, last + 1);
    } else {
      Out.push_back(TRect{first, y, last + 1, y + 1});
      open = true;
    }
  }
}

}  // namespace

std::vector<uint8_t> RowsReading(const TStretchPlan& Plan, const std::vector<TRect>& Changes) {
  const std::vector<uint8_t> source = SourceRowsChanged(Plan, Changes);
  std::vector<uint8_t> rows(size_t(std::max(Plan.DstHeight, 0)), 0);
  for (int32_t r = 0; r < Plan.DstHeight; ++r) {
    const TRowSample s = Plan.Row(r);
    rows[size_t(r)] = source[size_t(s.A)] | source[size_t(s.B)];
  }
  return rows;
}

std::vector<TRect> AreasReading(const TStretchPlan& Plan, const std::vector<TRect>& Changes) {
  std::vector<TRect> areas;
  const TRect reads = Plan.ReadArea();
  for (const TRect& c : Changes) {
    const TRect r = Intersect(c, reads);
    if (IsEmpty(r)) continue;
    const auto in = [](int32_t V, int32_t Low, int32_t High) { return V >= Low && V < High; };
    TRect a{INT32_MAX, INT32_MAX, -1, -1};
    for (int32_t i = 0; i < Plan.DstWidth; ++i) {
      const TColumnSample s = Plan.Column(i);
      if (in(s.Left, r.Left, r.Right) || in(s.Right, r.Left, r.Right)) a.Left = std::min(a.Left, i), a.Right = i + 1;
    }
    for (int32_t y = 0; y < Plan.DstHeight; ++y) {
      const TRowSample s = Plan.Row(y);
      if (in(s.A, r.Top, r.Bottom) || in(s.B, r.Top, r.Bottom)) a.Top = std::min(a.Top, y), a.Bottom = y + 1;
    }
    if (a.Right < 0 || a.Bottom < 0) continue;
    areas.push_back(TRect{Plan.DstLeft + a.Left, Plan.DstTop + a.Top, Plan.DstLeft + a.Right, Plan.DstTop + a.Bottom});
  }
  return areas;
}

void RestretchRows(const TStretchPlan& Plan, const TSourceRows& Source, const TDestRows& Dest,
                   const std::vector<uint8_t>& Rows, const TKernelTable* Kernels) {
  const int32_t height = std::min<int32_t>(Plan.DstHeight, int32_t(Rows.size()));
  for (int32_t r = 0; r < height;) {
    if (!Rows[size_t(r)]) {
      ++r;
      continue;
    }
    int32_t end = r + 1;
    for (int32_t k = end; k < height && k < end + kRunGap; ++k)
      if (Rows[size_t(k)]) end = k + 1;
    StretchRange(Plan, Source, Dest, Kernels, r, end);
    r = end;
  }
}

std::vector<TRect> ReblurRows(const TStretchPlan& Plan, const TSourceRows& Source, uint8_t* Bits, ptrdiff_t Stride,
                              int32_t Width, int32_t Height, const std::vector<uint8_t>& Rows,
                              const TKernelTable* Kernels) {
  std::vector<TRect> changed;
  if (Width <= 0 || Height <= 0) return changed;
  // Rows are redone whole: a stretch over part of the image would leave the rest unblurred.
  HALVIK_ASSERT(Plan.DstLeft == 0 && Plan.DstTop == 0 && Plan.DstWidth == Width && Plan.DstHeight == Height);
  const auto flagged = [&](int32_t Y) { return Y < int32_t(Rows.size()) && Rows[size_t(Y)] != 0; };
  const auto next_flagged = [&](int32_t From) {
    while (From < Height && !flagged(From)) ++From;
    return From;
  };
  // The vector sets blur whole bands of rows; the scalar code any rows.
  const bool vector = Kernels != nullptr && Width >= 2 && Height >= 2;
  const int32_t band = vector ? Kernels->BlurBandRows : 1;
  std::vector<uint8_t*> rows(static_cast<size_t>(Height));
  for (int32_t y = 0; y < Height; ++y) rows[size_t(y)] = Bits + Stride * y;
  std::vector<uint32_t> below(static_cast<size_t>(Width)), old;
  const TDestRows image{Bits, Stride};

  int32_t first = next_flagged(0);
  if (first == Height) return changed;
  // A changed input row changes the windows of the row above it too.
  int32_t c0 = std::max(first - 1, 0);
  while (c0 < Height) {
    // The run of flagged rows from c0 (with short gaps), whole bands of it.
    int32_t want = c0 + 1;
    for (int32_t y = c0; y < Height && y < want + band + kRunGap; ++y)
      if (flagged(y)) want = y + 1;
    const int32_t c1 = std::min<int64_t>(c0 + int64_t(want - c0 + band - 1) / band * band, Height);
    // The blurred rows as they were, to find what changes.
    old.resize(size_t(c1 - c0) * size_t(Width));
    for (int32_t y = c0; y < c1; ++y) std::memcpy(&old[size_t(y - c0) * size_t(Width)], rows[size_t(y)], 4 * size_t(Width));
    // The stretch's rows c0 to c1 - 1 in place, and row c1, which their windows read, beside.
    StretchRange(Plan, Source, image, Kernels, c0, c1);
    if (c1 < Height) {
      StretchRange(Plan, Source, TDestRows{reinterpret_cast<uint8_t*>(below.data()), 0, c1}, Kernels, c1, c1 + 1);
      rows[size_t(c1)] = reinterpret_cast<uint8_t*>(below.data());
    }
    if (vector)
      Kernels->BlurRadius1(rows.data(), Width, Height, c0, c1);
    else
      BlurRowsScalar(rows.data(), Width, Height, 1, c0, c1);
    if (c1 < Height) rows[size_t(c1)] = Bits + Stride * c1;
    const size_t before = changed.size();
    AppendDifferences(Bits, Stride, Width, c0, c1, old, changed);
    const bool last_changed = changed.size() > before && changed.back().Bottom == c1;
    if (c1 == Height) break;
    if (last_changed) {
      c0 = c1;  // the row below sees the changed row above it
      continue;
    }
    const int32_t next = next_flagged(c1);
    if (next == Height) break;
    c0 = std::max(next - 1, c1);
  }
  // Runs that touch (a chunk ending where the next began) are one area.
  std::vector<TRect> merged;
  for (const TRect& r : changed) {
    if (!merged.empty() && merged.back().Bottom == r.Top) {
      TRect& m = merged.back();
      m.Bottom = r.Bottom, m.Left = std::min(m.Left, r.Left), m.Right = std::max(m.Right, r.Right);
    } else {
      merged.push_back(r);
    }
  }
  return merged;
}

}  // namespace halvik
