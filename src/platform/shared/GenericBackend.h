// The pixel entries of a back end without native device contexts (headless, X11): stores in
// ordinary memory, and copies and fills between generic contexts.
#pragma once

#include <memory>

#include "platform/core/Backend.h"
#include "platform/shared/GenericContext.h"
#include "platform/shared/MemoryPixelStore.h"

namespace halvik {

class TGenericPixelBackend : public TPlatformBackend {
 public:
  std::unique_ptr<TPixelStore> CreatePixelStore(int Width, int Height, int BitsPerPixel) override {
    return CreateMemoryPixelStore(Width, Height, BitsPerPixel);
  }
  bool BitBlt(HDC Dst, int X, int Y, int W, int H, HDC Src, int SrcX, int SrcY, uint32_t Rop) override {
    return GenericBitBlt(Dst, X, Y, W, H, Src, SrcX, SrcY, Rop);
  }
  bool FillRect(HDC Dc, const TRect& Rect, TColor Color) override {
    return GenericFillRect(Dc, Rect.Left, Rect.Top, Rect.Right, Rect.Bottom, Color);
  }
};

}  // namespace halvik
