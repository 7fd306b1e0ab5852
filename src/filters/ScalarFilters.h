// The filters' exact scalar passes, the reference that every vector kernel set is held equal
// to. They are defined in ABitmapFilters32.cpp beside the public routines, whose calls
// FilterService.cpp serves: it runs these when no kernel set takes the call.
#pragma once

#include <cstdint>

#include "filters/StretchPlan.h"

namespace halvik {

// Writes the destination rectangle of Plan (from PlanStretch) from Source's rows into Dest's:
// the main pass, then the bottom pass, as the plan gives their rows.
void StretchRowsScalar(const TStretchPlan& Plan, const TSourceRows& Source, const TDestRows& Dest);

// Blurs the Width x Height pixels of Rows in place, in raster order, with a (2*Radius+1)^2
// window clipped to them, as BoxBlur says; Radius is 0 or more.
void BlurRowsScalar(uint8_t* const* Rows, int32_t Width, int32_t Height, int32_t Radius);

}  // namespace halvik
