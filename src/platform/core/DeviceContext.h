// Device contexts as the program sees them: opaque handles that only a back end looks inside,
// and the generic context that back ends without a native one build on.
#pragma once

#include <cstddef>
#include <cstdint>

namespace halvik {

class TPixelStore;

// A device context handle. Only the back end that made it knows what it points at.
struct TDCHandle;
using HDC = TDCHandle*;

// The one raster operation the program uses: copy the source unchanged.
constexpr uint32_t kSrcCopy = 0x00CC0020;

// A rectangle of 32-bit pixels in memory, top row first.
struct TPixelRect {
  uint8_t* Bits = nullptr;  // the top-left pixel
  ptrdiff_t Stride = 0;     // bytes from one row to the next
  int Width = 0;
  int Height = 0;
  uint32_t* Row(int y) const { return reinterpret_cast<uint32_t*>(Bits + Stride * y); }
};

// The device context of back ends that have no native one (headless, X11). Memory contexts
// expose their pixels; screen and window contexts override the copy entries.
class TDeviceContext {
 public:
  virtual ~TDeviceContext() = default;
  // The pixels of a memory context; false for a context without directly addressable pixels.
  virtual bool Surface(TPixelRect& Out) { (void)Out; return false; }
  // The same pixels, to be read only: a store then keeps what it knows of them.
  virtual bool ReadSurface(TPixelRect& Out) { return Surface(Out); }
  // The size of what this context can be drawn on or read from (pixels outside are clipped).
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  // Reads Dst.Width x Dst.Height pixels from (SrcX, SrcY) of this context into Dst; the area
  // lies inside this context. False when the pixels cannot be read (Dst is then unspecified).
  virtual bool ReadPixels(int SrcX, int SrcY, const TPixelRect& Dst);
  // Writes Src at (X, Y) of this context; the area lies inside this context.
  virtual bool WritePixels(int X, int Y, const TPixelRect& Src);
  // The pixel store behind a bitmap's context, null for other contexts.
  virtual TPixelStore* Store() { return nullptr; }
  // Copies the whole of this context into the whole of Dst, of the same size, in a way of its
  // own (writing only what changed since it last filled Dst); false when it has none, and the
  // copy then goes the generic way.
  virtual bool CopyWholeInto(TDeviceContext& Dst) { (void)Dst; return false; }
  // Takes the whole of Src, of this context's size, in a way of its own (not sending again a
  // picture it already shows); false when it has none, and the copy then goes the generic way.
  virtual bool CopyWholeFrom(TDeviceContext& Src) { (void)Src; return false; }

  static HDC ToHandle(TDeviceContext* Dc) { return reinterpret_cast<HDC>(Dc); }
  static TDeviceContext* FromHandle(HDC Dc) { return reinterpret_cast<TDeviceContext*>(Dc); }
};

}  // namespace halvik
