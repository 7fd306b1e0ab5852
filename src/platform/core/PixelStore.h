// A bitmap's pixel memory, as a back end provides it (plain memory, or a DIB section on Win32).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/core/DeviceContext.h"
#include "platform/core/Geometry.h"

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

// A copy into a store that is taken area by area, when each is first read: the screen, whose
// areas that nothing reads need never be taken.
class TAreaSource {
 public:
  virtual ~TAreaSource() = default;
  // Writes the copy's pixels of Area (inside the store; Bits and Stride give the store's whole
  // memory) as they are now. Before says what the store's pixels held when the copy was put off,
  // and Within where (null: everywhere): an area known not to have changed since may be left as
  // it is. Returns the mark of everything taken so far.
  virtual TContentMark Take(const TRect& Area, uint8_t* Bits, ptrdiff_t Stride, const TContentMark& Before,
                            const std::vector<TRect>* Within) = 0;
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

  // Puts off a copy of every pixel from Source, marked Mark: an area is taken when first read,
  // all that is left when the pixels are written or read whole, and nothing more once the store
  // is filled or copied into again. Every read thus sees the source as it stood at a moment
  // between the copy and the read; the program reads a screen copy within the tick that made
  // it. False when the store cannot (the caller then copies now).
  virtual bool DeferCopy(std::shared_ptr<TAreaSource> Source, const TContentMark& Mark) {
    (void)Source, (void)Mark;
    return false;
  }
  // The pixels, for reading inside Area only: work put off is done, and a copy put off is
  // taken there at least.
  virtual const uint8_t* ReadArea(const TRect& Area) {
    (void)Area;
    return ReadBits();
  }
};

// Bytes a row of Width pixels at BitsPerPixel takes, rounded up to whole 32-bit words.
inline ptrdiff_t RowBytes(int Width, int BitsPerPixel) {
  return static_cast<ptrdiff_t>((static_cast<int64_t>(Width) * BitsPerPixel + 31) / 32 * 4);
}

// Writes Pixel into Count consecutive words from Row on (nothing for Count <= 0).
void FillPixels(uint32_t* Row, int Count, uint32_t Pixel);
// Writes Pixel into Area of 32-bit pixels whose top row starts at Bits, Stride bytes apart.
void FillArea(uint8_t* Bits, ptrdiff_t Stride, const TRect& Area, uint32_t Pixel);

// A store in ordinary memory; the built-in one and the one headless and X11 use. It puts whole
// fills off and keeps marks. Raises EOutOfResources when the memory cannot be had.
std::unique_ptr<TPixelStore> CreateMemoryPixelStore(int Width, int Height, int BitsPerPixel);

// Pixel memory that a back end provides for a store: rows that stay put for its life, and the
// platform's own context over them where it has one.
class TPixelMemory {
 public:
  virtual ~TPixelMemory() = default;
  virtual uint8_t* Bits() = 0;
  virtual ptrdiff_t Stride() const = 0;
  // The platform's context over these pixels; null where there is none, and the store hands
  // out a generic one.
  virtual HDC Handle() { return nullptr; }
  // Completes drawing into the memory still pending in the platform.
  virtual void Flush() {}
};

// A 32-bit store over Memory that works as the memory store does: fills and rewrites put off,
// copies taken area by area, marks.
std::unique_ptr<TPixelStore> CreatePixelStoreOver(int Width, int Height, std::unique_ptr<TPixelMemory> Memory);

// The generic context over such a store's pixels (whatever its Handle is), through which a copy
// to or from a generic context goes; null for other stores.
TDeviceContext* StoreContext(TPixelStore& Store);

}  // namespace halvik
