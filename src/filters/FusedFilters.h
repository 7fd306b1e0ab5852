// A stretch, the radius-1 blur in place and a stretch of the blurred image, as the frame tick
// calls them, done as one pass over the rows: the first stretch writes a band of rows, the blur
// takes them while they are in the processor's cache, and the second stretch takes each row it
// reads once it is final. Without the second stretch the image is made in place the same way.
// The bytes are those of the separate calls (StretchRows, then the blur of the whole image),
// whichever kernel set computes them.
#pragma once

#include <cstdint>
#include <functional>

#include "filters/KernelInterface.h"
#include "filters/StretchPlan.h"

namespace halvik {

// Told, before the pass first reads its source's rows up to Row (a row of the first stretch's
// source), so that a caller can bring them there as the pass goes.
using TSourceRowsNeeded = std::function<void(int32_t Row)>;

// The rows the pass stretches and blurs at a time in an image of Width x Height pixels: a band
// of the kernel set's blur, or the scalar code's where the scalar code blurs (no set, or a side
// of one pixel). The fewer rows in flight, the more of them stay in the cache.
int32_t FusedBandRows(const TKernelTable* Kernels, int32_t Width, int32_t Height);

// Makes the image whose rows Rows gives (First.DstHeight rows of First.DstWidth pixels, which
// First covers whole from its top-left) the stretch by First of Source blurred in place with
// radius 1, a band of rows at a time. Kernels: the vector set, or the scalar passes when null.
void StretchBlurInPlace(const TStretchPlan& First, const TSourceRows& Source, uint8_t* const* Rows,
                        const TKernelTable* Kernels, const TSourceRowsNeeded& Needed = nullptr);

// Whether Second reads its source's rows in an order StretchBlurStretch serves: each of its
// rows reads two neighbouring rows (or one), none above the lowest its row before read.
bool ReadsRowsInOrder(const TStretchPlan& Second);

// Writes into Dest the stretch by Second (whose source is the image StretchBlurInPlace would
// make, and which ReadsRowsInOrder) without making that image: its rows live in a ring of a few
// rows for as long as the blur and Second read them. Stream: Dest is written past the cache.
void StretchBlurStretch(const TStretchPlan& First, const TSourceRows& Source, const TStretchPlan& Second,
                        const TDestRows& Dest, const TKernelTable* Kernels, bool Stream,
                        const TSourceRowsNeeded& Needed = nullptr);

}  // namespace halvik
