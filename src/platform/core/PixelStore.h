// A bitmap's pixel memory, as a back end provides it (plain memory, or a DIB section on Win32).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/core/DeviceContext.h"

namespace halvik {

// What a store's pixels hold as a whole, when that is known: version Version of the image
// numbered Image (a screen's change history). Empty (Image 0) when unknown.
struct TContentMark {
  uint64_t Image = 0;
  uint64_t Version = 0;
};

class TPixelStore {
 public:
  virtual ~TPixelStore() = default;
  // The first byte of the top row, for writing: work put off is done first, and what the
  // pixels were known to hold is forgotten. Rows follow Stride bytes apart and stay put for the
  // store's life.
  virtual uint8_t* Bits() = 0;
  // The same pixels, for reading only: work put off is done first.
  virtual const uint8_t* ReadBits() { return Bits(); }
  virtual ptrdiff_t Stride() const = 0;
  // A device context holding these pixels, usable with BitBlt; null when the store has none
  // (stores of other than 32 bits per pixel). Valid for the store's life.
  virtual HDC Handle() = 0;
  // Completes drawing into the store still pending in the platform.
  virtual void Flush() {}

  // Sets each of the Width x Height 32-bit pixels to Pixel. A store may put this off until its
  // pixels are next used, so that a copy over all of them can skip it.
  virtual void FillAll(int Width, int Height, uint32_t Pixel);
  // For a copy about to write every pixel: a fill put off is dropped, Before tells what the
  // pixels hold beneath it (empty when the store keeps no marks), and it is forgotten. The
  // copier then says what they hold with SetMark.
  virtual uint8_t* BeginRewrite(TContentMark& Before) {
    Before = {};
    return Bits();
  }
  virtual void SetMark(const TContentMark& Mark) { (void)Mark; }
};

// Bytes a row of Width pixels at BitsPerPixel takes, rounded up to whole 32-bit words.
inline ptrdiff_t RowBytes(int Width, int BitsPerPixel) {
  return static_cast<ptrdiff_t>((static_cast<int64_t>(Width) * BitsPerPixel + 31) / 32 * 4);
}

// Writes Pixel into Count consecutive words from Row on (nothing for Count <= 0).
void FillPixels(uint32_t* Row, int Count, uint32_t Pixel);

// A store in ordinary memory; the built-in one and the one headless and X11 use. It puts whole
// fills off and keeps marks. Raises EOutOfResources when the memory cannot be had.
std::unique_ptr<TPixelStore> CreateMemoryPixelStore(int Width, int Height, int BitsPerPixel);

}  // namespace halvik
