// The frame tick's three filter calls served as one pass where the enlarged image is read by
// nothing but the blur and the shrink. The enlargement is put off in its destination's store
// (TPixelStore::Defer), a radius-1 blur of that store joins it there, and a stretch that reads
// the store then runs the band pass (FusedFilters.h) straight into its own destination, so that
// the enlarged image is never written out. The work put off stays in the store, still to be done
// if anything reads the image; for that it keeps its own copy of the source pixels it reads,
// taken as the pass reads them, so that the source may change (the next tick's fill) without it
// running. Every read of every bitmap sees the bytes of the separate calls, and the marks and the
// kept results' notes are those the separate calls leave (KeptResults.h).
#pragma once

#include <cstdint>

#include "filters/KernelInterface.h"
#include "filters/KeptResults.h"
#include "filters/StretchPlan.h"
#include "platform/core/PixelStore.h"

namespace halvik {

// On unless the environment has HALVIK_SEPARATE_FILTERS=1: then each call computes its own
// result, the way the fused one is held equal to. Tests switch it with SetFusedFilters.
bool FusedFiltersOn();
void SetFusedFilters(bool On);

// Since the process started: stretches put off to be fused, passes run from a stretch and blur
// put off into another stretch's destination, and work put off that was done whole in its own
// store because something read it there.
struct TFusedCounts {
  uint64_t PutOff = 0, Passes = 0, DoneWhole = 0;
};
TFusedCounts FusedCounts();

// A stretch by Plan (reading Reads of From, with Kernels: null for the scalar passes) that Kept
// says is to be computed into To. Served the fused way, and Kept finished, where it can be:
//   - From holds a stretch and blur put off here: the band pass from that stretch's source into
//     To, and the work put off in From reads a copy of that source from then on;
//   - otherwise a stretch that enlarges over the whole of To (WholeEnlargement) is put off in To.
// False when neither: the caller computes it.
bool ServeStretchFused(const TStretchPlan& Plan, const TRect& Reads, bool WholeEnlargement, TPixelStore& From,
                       TPixelStore& To, const TKernelTable* Kernels, const TKeptCall& Kept);

// A box blur of Radius in place that Kept says is to be computed in Store: when Store holds a
// stretch put off here and Radius is 1, the blur is put off with it and Kept finished, true.
bool ServeBlurFused(TPixelStore& Store, int32_t Radius, const TKeptCall& Kept);

}  // namespace halvik
