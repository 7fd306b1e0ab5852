// The filters' exact scalar passes, the reference that every vector kernel set is held equal
// to. They are defined in ABitmapFilters32.cpp beside the public routines, whose calls
// FilterService.cpp serves: it runs these when no kernel set takes the call.
#pragma once

#include <cstdint>
#include <climits>

#include "filters/StretchPlan.h"

namespace halvik {

// Writes the destination rectangle of Plan (from PlanStretch) from Source's rows into Dest's:
// the main pass, then the bottom pass, as the plan gives their rows. Only the plan's rows
// FirstRow to EndRow - 1 and columns FirstColumn to EndColumn - 1 (clipped to its rectangle)
// when given.
void StretchRowsScalar(const TStretchPlan& Plan, const TSourceRows& Source, const TDestRows& Dest,
                       int32_t FirstRow = 0, int32_t EndRow = INT32_MAX, int32_t FirstColumn = 0,
                       int32_t EndColumn = INT32_MAX);

// Blurs the Width x Height pixels of Rows in place, in raster order, with a (2*Radius+1)^2
// window clipped to them, as BoxBlur says; Radius is 0 or more. Only rows FirstRow to EndRow - 1
// when given: the rows above them are then already blurred and those below not yet.
void BlurRowsScalar(uint8_t* const* Rows, int32_t Width, int32_t Height, int32_t Radius, int32_t FirstRow = 0,
                    int32_t EndRow = INT32_MAX);

}  // namespace halvik
