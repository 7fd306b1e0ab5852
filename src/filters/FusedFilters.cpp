#include "filters/FusedFilters.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "filters/FilterAssert.h"
#include "filters/ScalarFilters.h"
#include "filters/StretchVectorDriver.h"

namespace halvik {
namespace {

// Rows the scalar blur takes at a time; the vector sets take their band of rows.
constexpr int32_t kScalarBandRows = 16;
constexpr size_t kLineBytes = 64;

// The highest source row that rows First to End - 1 of Plan read.
int32_t LastSourceRow(const TStretchPlan& Plan, int32_t First, int32_t End) {
  int32_t last = 0;
  for (int32_t r = First; r < End; ++r) {
    const TRowSample s = Plan.Row(r);
    last = std::max({last, s.A, s.B});
  }
  return last;
}

// The rows of the band pass: the first stretch into Rows a band at a time (Place(Row) says where
// each row goes just before it is written), each band blurred once the row below it is there,
// and Done(End) told that rows above End are final; it answers whether to go on.
template <class TPlace, class TDone>
void RunBands(const TStretchPlan& First, const TSourceRows& Source, uint8_t* const* Rows, const TKernelTable* Kernels,
              const TSourceRowsNeeded& Needed, TPlace Place, TDone Done) {
  const int32_t w = First.DstWidth, h = First.DstHeight;
  HALVIK_ASSERT(First.DstLeft == 0 && First.DstTop == 0 && w > 0 && h > 0);
  // As the blur alone: the vector sets blur the tick's radius in bitmaps at least two pixels on
  // a side, the scalar code the rest.
  const bool vector = Kernels != nullptr && w >= 2 && h >= 2;
  const int32_t band = FusedBandRows(Kernels, w, h);
  // The rows stay in the cache for the blur: no streaming stores.
  TRowStretcher stretch(First, Source, Kernels, false);
  const TDestRows into{nullptr, 0, 0, Rows};
  int32_t stretched = 0;
  for (int32_t y0 = 0; y0 < h; y0 += band) {
    // A band's blur reads the finished row above it and the stretched row below it.
    const int32_t y1 = std::min(y0 + band, h), need = std::min(y1 + 1, h);
    for (int32_t r = stretched; r < need; ++r) Place(r);
    if (Needed) Needed(LastSourceRow(First, stretched, need));
    stretch.Write(into, stretched, need);
    stretched = need;
    if (vector) {
      TBlurWindow window;
      window.FirstRow = y0, window.EndRow = y1, window.FirstColumn = 0, window.EndColumn = w;
      Kernels->BlurRadius1(Rows, w, h, &window);
    } else {
      BlurRowsScalar(Rows, w, h, 1, y0, y1);
    }
    if (!Done(y1)) return;
  }
}

// Rows of the ring, on cache lines and an odd number of lines apart, as the pixel store lays its
// rows out (the blur walks its band's rows side by side), kept for the thread's next pass.
struct TRing {
  struct TFree {
    void operator()(uint8_t* P) const { ::operator delete[](P, std::align_val_t(kLineBytes)); }
  };
  std::unique_ptr<uint8_t[], TFree> Bytes;
  size_t Size = 0;
  std::vector<uint8_t*> Table;

  uint8_t* Rows(int32_t Count, ptrdiff_t Stride) {
    const size_t size = size_t(Count) * size_t(Stride);
    if (size > Size) {
      Bytes.reset();
      Size = 0;
      Bytes.reset(static_cast<uint8_t*>(::operator new[](size, std::align_val_t(kLineBytes))));
      Size = size;
    }
    return Bytes.get();
  }
};

}  // namespace

int32_t FusedBandRows(const TKernelTable* Kernels, int32_t Width, int32_t Height) {
  return Kernels != nullptr && Width >= 2 && Height >= 2 ? Kernels->BlurBandRows : kScalarBandRows;
}

void StretchBlurInPlace(const TStretchPlan& First, const TSourceRows& Source, uint8_t* const* Rows,
                        const TKernelTable* Kernels, const TSourceRowsNeeded& Needed) {
  RunBands(First, Source, Rows, Kernels, Needed, [](int32_t) {}, [](int32_t) { return true; });
}

bool ReadsRowsInOrder(const TStretchPlan& Second) {
  int32_t lowest = 0;
  for (int32_t r = 0; r < Second.DstHeight; ++r) {
    const TRowSample s = Second.Row(r);
    const int32_t lo = std::min(s.A, s.B), hi = std::max(s.A, s.B);
    if (hi - lo > 1 || lo < lowest) return false;
    lowest = lo;
  }
  return true;
}

void StretchBlurStretch(const TStretchPlan& First, const TSourceRows& Source, const TStretchPlan& Second,
                        const TDestRows& Dest, const TKernelTable* Kernels, bool Stream,
                        const TSourceRowsNeeded& Needed) {
  const int32_t w = First.DstWidth, h = First.DstHeight;
  HALVIK_ASSERT(Second.SourceWidth == w && Second.SourceHeight == h && ReadsRowsInOrder(Second));
  const int32_t band = FusedBandRows(Kernels, w, h);
  // The row above a band, the band and the row below it: each row keeps its slot until the
  // band after next, by when the second stretch has read it.
  const int32_t slots = band + 2;
  const ptrdiff_t stride = ptrdiff_t(((4 * size_t(w) + kLineBytes - 1) / kLineBytes) | 1) * ptrdiff_t(kLineBytes);
  thread_local TRing ring;
  uint8_t* const base = ring.Rows(slots, stride);
  // Every entry points into the ring, so that a row read ahead only to prefetch it is never null.
  ring.Table.assign(size_t(h), base);
  uint8_t** const rows = ring.Table.data();
  TRowStretcher second(Second, TSourceRows{nullptr, 0, rows}, Kernels, Stream);
  int32_t written = 0;
  RunBands(
      First, Source, rows, Kernels, Needed, [&](int32_t Row) { rows[Row] = base + stride * (Row % slots); },
      [&](int32_t End) {
        // The second stretch's rows whose source rows are all final; they read in order, so
        // the rest read rows from End - 1 on, which stay in the ring.
        int32_t end = written;
        while (end < Second.DstHeight) {
          const TRowSample s = Second.Row(end);
          if (std::max(s.A, s.B) >= End) break;
          ++end;
        }
        second.Write(Dest, written, end);
        written = end;
        return written < Second.DstHeight;
      });
}

}  // namespace halvik
