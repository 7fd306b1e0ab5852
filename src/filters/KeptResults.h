// Filter results kept between calls. A bitmap whose pixels are already what a stretch would
// write, from a source whose pixels it reads are the same as then, is not written again; the
// frame tick's enlargement over its own blurred result is put off, and the blur that follows
// takes back the pixels it left. Where the source changed in a few areas, only what those reach
// is computed (PartialFilters.h). Whatever is skipped, put off or computed in part, every bitmap
// holds the bytes that computing every call would give whenever its pixels are used.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "bitmap/ABitmap.h"
#include "filters/StretchPlan.h"
#include "platform/core/PixelStore.h"
#include "platform/shared/ChangeHistory.h"

namespace halvik {

// On unless the environment has HALVIK_PLAIN_FILTERS=1: then every call computes its result,
// the way the kept results are held equal to. Tests switch it with SetKeptResults.
bool KeptResultsOn();
void SetKeptResults(bool On);

// Calls since the process started: skipped, put off, computed with their result noted, and
// computed only where a change of their source reaches.
struct TKeptResultCounts {
  uint64_t Skipped = 0, Deferred = 0, Computed = 0, Patched = 0;
};
TKeptResultCounts KeptResultCounts();

// How a bitmap's pixels came about: a stretch by Plan of source pixels marked Input, then, when
// BlurRadius is 0 or more, one box blur in place of that radius. Kept by the mark the result
// was given, a version of History's image.
struct TFilterDerivation {
  TStretchPlan Plan;
  TContentMark Input;
  int32_t BlurRadius = -1;
  // What changed from version to version of the result's image, for the stores that read it.
  std::shared_ptr<TChangeHistory> History;
  // While the stretch is put off: the mark and derivation of the pixels the store still holds
  // (a stretch by the same plan, blurred), the areas of the stretch that read source pixels
  // changed since those were computed, and the source, which stays alive and as it is while the
  // stretch is put off, with the area the stretch reads of it.
  TContentMark UnderMark;
  std::shared_ptr<TFilterDerivation> Under;
  std::vector<TRect> Changed;
  TPixelStore* Source = nullptr;
  TRect Reads;
};

// What a call does with its result: Done, nothing left to do; otherwise the caller computes
// and then calls Finish, which marks Dest's pixels and notes how they came about (nothing when
// not known).
struct TKeptCall {
  bool Done = false;
  TPixelStore* Dest = nullptr;
  std::shared_ptr<TFilterDerivation> How;
  void Finish() const;
};

// Before a stretch by Plan (from PlanStretch) of Source into Dest, which reads Reads of Source
// (Plan.ReadArea()); Write rewrites Dest's pixels with it, for when it is put off.
TKeptCall BeginKeptStretch(const TStretchPlan& Plan, const TRect& Reads, TABitmap& Source, TABitmap& Dest,
                           TPixelWork Write);
// Before a box blur of Bitmap in place.
TKeptCall BeginKeptBlur(TABitmap& Bitmap, int32_t Radius);

}  // namespace halvik
