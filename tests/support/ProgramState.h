// The program's own unit state as tests that run the whole program see it, on any back end.
#pragma once

#include <gtest/gtest.h>

#include "app/Unit1.h"

namespace halvik::testing {

// The unit's variables outlive a program run; each test starts a fresh program.
inline void ForgetProgram() {
  Form1 = nullptr;
  ScreenDC = nullptr;
  ScreenBitmap = WorkBitmap = OutputBitmap = nullptr;
}

// The client area is Width x Height, the work image twice that and the output image as large.
inline void ExpectClientAndImages(int Width, int Height) {
  EXPECT_EQ(Form1->ClientWidth(), Width);
  EXPECT_EQ(Form1->ClientHeight(), Height);
  EXPECT_EQ(WorkBitmap->Width(), 2 * Width);
  EXPECT_EQ(WorkBitmap->Height(), 2 * Height);
  EXPECT_EQ(OutputBitmap->Width(), Width);
  EXPECT_EQ(OutputBitmap->Height(), Height);
}

}  // namespace halvik::testing
