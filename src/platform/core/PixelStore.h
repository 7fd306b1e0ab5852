// A bitmap's pixel memory, as a back end provides it, and what a store knows of its pixels: a
// mark naming the image version they hold, and work put off until they are used.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/core/DeviceContext.h"
#include "platform/core/Geometry.h"

namespace halvik {

// What a store's pixels hold as a whole, when that is known: version Version of the image
// numbered Image. Empty (Image 0) when unknown.
struct TContentMark {
  uint64_t Image = 0;
  uint64_t Version = 0;
  bool operator==(const TContentMark&) const = default;
};

// A number for an image that no other image in this process has (what a mark's Image names).
uint64_t NewImageNumber();

// Which areas of an image changed from version to version, as far back as that is known.
class TImageHistory {
 public:
  virtual ~TImageHistory() = default;
  // The newest version.
  virtual uint64_t Version() const = 0;
  // Appends the areas changed after version Since to Out; false when that is no longer known.
  virtual bool ChangesSince(uint64_t Since, std::vector<TRect>& Out) const = 0;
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

  // --- The pixels
  // The first byte of the top row, for writing: work put off is done first, and the mark is
  // forgotten. Rows follow Stride bytes apart and stay put for the store's life.
  virtual uint8_t* Bits() = 0;
  // The pixels, for reading inside Area only: work put off is done, a copy put off is taken
  // there at least, and the mark stands.
  virtual const uint8_t* ReadArea(const TRect& Area) = 0;
  // The same, for reading anywhere.
  const uint8_t* ReadBits() { return ReadArea(TRect{0, 0, INT_MAX, INT_MAX}); }
  virtual ptrdiff_t Stride() const = 0;
  // A device context holding these pixels, usable with BitBlt; null when the store has none
  // (stores of other than 32 bits per pixel). Valid for the store's life.
  virtual HDC Handle() = 0;
  // Completes drawing into the store still pending in the platform.
  virtual void Flush() = 0;

  // --- Marks
  // What the pixels hold; empty while unknown, and while a fill is put off.
  virtual TContentMark Mark() const = 0;
  // Says what the pixels now hold; History, when given, tells what changed in that image since
  // an earlier version (the store keeps it only while it lives).
  virtual void SetMark(const TContentMark& Mark, const std::shared_ptr<const TImageHistory>& History = nullptr) = 0;
  // Appends to Out the areas whose pixels may differ from those the store held when marked
  // Then (the same image, as far as its history knows); false when that is not known, and then
  // any pixel may differ.
  virtual bool ChangesSince(const TContentMark& Then, std::vector<TRect>& Out) const = 0;
  // Whether the pixels of Area are still those the store held when marked Then.
  bool UnchangedSince(const TContentMark& Then, const TRect& Area) const;

  // --- Work put off
  // Sets each of the Width x Height 32-bit pixels to Pixel. A store may put this off until its
  // pixels are next used, so that a copy over all of them can skip it.
  virtual void FillAll(int Width, int Height, uint32_t Pixel) = 0;
  // Puts off a rewrite of every pixel: Work runs before the pixels are next used, and reads
  // Source, which runs it in turn before its own pixels change or the store goes. The pixels
  // are then marked Mark. A rewrite put off earlier that reads no store (ReplaceDeferred) stays
  // beneath this one, not done: a Discard gives it back, still put off, with its mark; any other
  // is dropped. False, and nothing put off, when this store or Source cannot (the caller then
  // does the work now).
  virtual bool Defer(TPixelWork Work, TPixelStore& Source, const TContentMark& Mark) = 0;
  // Whether a rewrite put off is still to be done: the pixels are then the ones Mark() names
  // once it is.
  virtual bool Deferred() const = 0;
  // Hands the rewrite put off a Work that writes the same pixels from what it holds itself and
  // reads no store: its source no longer waits on it, and may change or go. The mark and what
  // lies beneath stay. False, and nothing changed, when no rewrite is put off.
  virtual bool ReplaceDeferred(TPixelWork Work) = 0;
  // Puts off a copy of every pixel from Source, marked Mark (History as for SetMark): an area
  // is taken when first read, all that is left when the pixels are written or read whole, and
  // nothing more once the store is filled or copied into again. Every read thus sees the source
  // as it stood at a moment between the copy and the read; the program reads a screen copy
  // within the tick that made it. False when the store cannot (the caller then copies now).
  virtual bool DeferCopy(std::shared_ptr<TAreaSource> Source, const TContentMark& Mark,
                         const std::shared_ptr<const TImageHistory>& History) = 0;
  // For a caller about to rewrite every pixel, or to take the pixels as they stand in place of
  // a rewrite put off: work put off elsewhere that reads them is done, then what is put off here
  // (a fill, a rewrite, the rest of a copy) is dropped, and a rewrite kept beneath it (Defer)
  // comes back, still put off. Returns, and keeps as the mark, what the pixels now hold, or will
  // once the rewrite that came back is done (empty when unknown).
  virtual TContentMark Discard() = 0;
};

// Bytes a row of Width pixels at BitsPerPixel takes, rounded up to whole 32-bit words.
inline ptrdiff_t RowBytes(int Width, int BitsPerPixel) {
  return static_cast<ptrdiff_t>((static_cast<int64_t>(Width) * BitsPerPixel + 31) / 32 * 4);
}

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

}  // namespace halvik
