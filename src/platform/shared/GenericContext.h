// The generic contexts' tools: a context over memory someone else owns, and the copy and fill
// between generic contexts that back ends without a native one use.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/core/DeviceContext.h"

namespace halvik {

// A context over a pixel rectangle owned by someone else (a bitmap's pixel store).
class TMemoryDC : public TDeviceContext {
 public:
  explicit TMemoryDC(const TPixelRect& Pixels) : pixels_(Pixels) {}
  bool Surface(TPixelRect& Out) override { Out = pixels_; return true; }
  int Width() const override { return pixels_.Width; }
  int Height() const override { return pixels_.Height; }

 private:
  TPixelRect pixels_;
};

// Pixels, a Width x Height grid row by row, made a NewWidth x NewHeight grid, as a window's
// picture or a desktop is resized: what lies inside both sizes keeps its place, the rest is Added.
void ResizePixels(std::vector<uint32_t>& Pixels, int Width, int Height, int NewWidth, int NewHeight, uint32_t Added);

// BitBlt with SRCCOPY between two generic contexts, clipped to both; false when a context is
// null, the raster operation is not SRCCOPY, or a side cannot move its pixels.
bool GenericBitBlt(HDC Dst, int X, int Y, int W, int H, HDC Src, int SrcX, int SrcY, uint32_t Rop);
// Fills Rect (clipped to the context) with a 0x00BBGGRR colour on a generic context.
bool GenericFillRect(HDC Dc, int Left, int Top, int Right, int Bottom, uint32_t Color);

}  // namespace halvik
