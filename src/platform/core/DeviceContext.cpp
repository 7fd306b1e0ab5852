#include "platform/core/DeviceContext.h"

#include "platform/core/Geometry.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace halvik {

bool TDeviceContext::ReadPixels(int SrcX, int SrcY, const TPixelRect& Dst) {
  TPixelRect s;
  if (!ReadSurface(s)) return false;
  for (int y = 0; y < Dst.Height; ++y)
    std::memmove(Dst.Row(y), s.Row(SrcY + y) + SrcX, static_cast<size_t>(Dst.Width) * 4);
  return true;
}

bool TDeviceContext::WritePixels(int X, int Y, const TPixelRect& Src) {
  TPixelRect d;
  if (!Surface(d)) return false;
  for (int y = 0; y < Src.Height; ++y)
    std::memmove(d.Row(Y + y) + X, Src.Row(y), static_cast<size_t>(Src.Width) * 4);
  return true;
}

}  // namespace halvik
