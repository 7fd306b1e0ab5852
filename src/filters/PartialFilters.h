// The filters redone only where a change of their source reaches. A stretch's destination pixel
// reads at most two source rows and two source columns, which the plan names, so a changed
// source area reaches the destination pixels that sample it and no others. The raster-order blur
// carries a change along the rest of its row and down: its rows are redone from the first that
// a change reaches until a row comes out as it was and no changed input lies below. The bytes
// are those of computing everything, whichever kernel set computes them.
#pragma once

#include <cstdint>
#include <vector>

#include "filters/KernelInterface.h"
#include "filters/StretchPlan.h"
#include "platform/core/Geometry.h"

namespace halvik {

// The destination areas of Plan (in the destination bitmap) that read a source pixel of
// Changes: one per change that the stretch reads, its rows and columns from the plan's samples.
std::vector<TRect> AreasReading(const TStretchPlan& Plan, const std::vector<TRect>& Changes);

// Rewrites the pixels of Areas (destination areas, as from AreasReading) of a stretch by Plan,
// with Kernels or, without them, the scalar passes.
void RestretchAreas(const TStretchPlan& Plan, const TSourceRows& Source, const TDestRows& Dest,
                    const std::vector<TRect>& Areas, const TKernelTable* Kernels);

// The Width x Height image at Bits (rows Stride bytes apart) holds the box blur of radius 1 of
// a stretch by Plan (over the whole image, from PlanStretch) of an earlier source; Source now
// differs only where the stretch's Inputs (destination areas, from AreasReading) read. Makes the
// image the blur of the stretch of Source, as BoxBlur would, and returns the areas whose pixels
// changed. Kernels: as for RestretchAreas.
std::vector<TRect> ReblurAreas(const TStretchPlan& Plan, const TSourceRows& Source, uint8_t* Bits, ptrdiff_t Stride,
                               int32_t Width, int32_t Height, const std::vector<TRect>& Inputs,
                               const TKernelTable* Kernels);

}  // namespace halvik
