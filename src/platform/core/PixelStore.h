// A bitmap's pixel memory, as a back end provides it (plain memory, or a DIB section on Win32).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/core/DeviceContext.h"

namespace halvik {

// What a store's pixels hold as a whole, when that is known: version Version of the image
// numbered Image (a screen's change history). Empty (Image 0) when unknown.
struct TContentMark {
  uint64_t Image = 0;
  uint64_t Version = 0;
  bool operator==(const TContentMark&) const = default;
};

// What a user of the store knows of how its pixels came about, beyond the mark: kept with the
// mark and forgotten with it. The filters derive from it.
struct TDerivation {
  virtual ~TDerivation() = default;
};

// Work that rewrites every pixel of a store, given its first byte and its stride.
using TPixelWork = std::function<void(uint8_t* Bits, ptrdiff_t Stride)>;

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
  // Says what the pixels now hold (and, with How, how they came about).
  virtual void SetMark(const TContentMark& Mark, std::shared_ptr<TDerivation> How = nullptr) {
    (void)Mark, (void)How;
  }
  // What the pixels hold; empty while unknown, and while a fill is put off.
  virtual TContentMark Mark() const { return {}; }
  virtual std::shared_ptr<TDerivation> Derivation() const { return nullptr; }

  // Puts off a rewrite of every pixel: Work runs before the pixels are next used, and reads
  // Source, which runs it in turn before its own pixels change or the store goes. The pixels
  // are then as Mark and How say. False, and nothing put off, when this store or Source cannot
  // (the caller then does the work now).
  virtual bool Defer(TPixelWork Work, TPixelStore& Source, const TContentMark& Mark, std::shared_ptr<TDerivation> How) {
    (void)Work, (void)Source, (void)Mark, (void)How;
    return false;
  }
  // Whether a rewrite is put off.
  virtual bool Deferred() const { return false; }
  // Drops the rewrite put off, for a caller that knows the pixels as they stand are what it
  // wants; false, and nothing dropped, when there is none or work put off elsewhere reads this
  // store. The mark is then the caller's to set.
  virtual bool DropDeferred() { return false; }
  // The store that holds the pixels: this one, or the one a wrapping store forwards to.
  virtual TPixelStore& Innermost() { return *this; }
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
