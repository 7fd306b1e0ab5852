// How a call of StretchBilinear or BoxBlur is served, once made: timed in a profiling build
// (HALVIK_STAGE), planned, answered from the kept results where the destination already holds
// its result or the result can be put off (KeptResults.h), served with the calls around it as
// one pass where it is the frame tick's enlargement, blur or shrink (FusedCalls.h), and otherwise
// computed by the active kernel set, or by the exact scalar passes (ScalarFilters.h) where none
// is active or the set does not take the call. Whichever way serves it, the bytes are the scalar
// passes' own.
#pragma once

#include <cstdint>

#include "bitmap/ABitmap.h"

namespace halvik {

// A StretchBilinear call with its arguments as passed.
void ServeStretch(int32_t DstWidth, int32_t DstHeight, TABitmap& Source, double SrcX, double SrcY, double SrcWidth,
                  double SrcHeight, double DstX, double DstY, TABitmap& Dest);

// A BoxBlur call with its arguments as passed.
void ServeBlur(TABitmap& Bitmap, int32_t Radius);

}  // namespace halvik
