// The frame tick's pixel work, for tests of the filters over a test screen.
#pragma once

#include <gtest/gtest.h>

#include "bitmap/ABitmap.h"
#include "filters/ABitmapFilters32.h"
#include "platform/core/Backend.h"
#include "platform/shared/Platform.h"
#include "support/TestScreen.h"

namespace halvik {

// Copies Screen into Into as the tick does: the fill first and then the copy; without the fill,
// the copy alone rewrites it.
inline void CopyScreen(TTestScreen& Screen, TABitmap& Into, bool Fill = true) {
  if (Fill) Into.Fill(0, 0, 0);
  ASSERT_TRUE(Platform().BitBlt(Into.Canvas().Handle(), 0, 0, Into.Width(), Into.Height(),
                                TDeviceContext::ToHandle(&Screen), 0, 0, kSrcCopy));
}

// The tick's filters for a client area of Out's size at (X, Y) of the screen image.
inline void Tick(TABitmap& Screen, TABitmap& Work, TABitmap& Out, int X, int Y) {
  StretchBilinear(Work.Width(), Work.Height(), Screen, X, Y, Out.Width(), Out.Height(), 0, 0, Work);
  BoxBlur(Work, 1);
  StretchBilinear(Out.Width(), Out.Height(), Work, 0, 0, Work.Width(), Work.Height(), 0, 0, Out);
}

}  // namespace halvik
