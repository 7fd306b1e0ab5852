// Which areas of a screen image changed in each of its recent versions, and the copy of such
// an image into a bitmap's store that writes only what changed since the store last received
// it. The screen image is copied whole into the same bitmap on every frame, and most of it is
// the same as the frame before.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "platform/core/Geometry.h"
#include "platform/core/PixelStore.h"

namespace halvik {

class TChangeHistory : public TImageHistory {
 public:
  TChangeHistory();
  TChangeHistory(const TChangeHistory&) = delete;
  TChangeHistory& operator=(const TChangeHistory&) = delete;
  // A number no other history in this process has: what a store's mark names.
  uint64_t Image() const { return image_; }
  // The current version; it grows by one with each change. 0 is never a version.
  uint64_t Version() const override { return version_; }
  // A new version in which Area changed.
  void Changed(const TRect& Area);
  // A new version in which Areas changed (past kMaxAreas of them, their bounding box).
  void Changed(const std::vector<TRect>& Areas);
  // A new version in which everything changed.
  void ChangedAll();
  // Of the current version's changed areas, keeps inside Within only Differ (which lies in it):
  // the rest of Within was read again and found as it was.
  void Narrow(const TRect& Within, const std::vector<TRect>& Differ);
  // Appends the areas changed after version Since to Out; false when that is no longer known.
  bool ChangesSince(uint64_t Since, std::vector<TRect>& Out) const override;

 private:
  // Enough for several frames of any screen copy; older versions are copied whole. A version
  // is one frame's damage, which a terminal's redraw can cut into hundreds of pieces.
  static constexpr uint64_t kKeptVersions = 64;
  static constexpr size_t kMaxAreas = 512;
  void Trim();
  uint64_t image_;
  uint64_t version_ = 1;
  uint64_t known_from_ = 1;  // changes after this version are all in the log
  std::deque<std::pair<uint64_t, TRect>> log_;
};

// Copies the pixels of Area from Now over Was, each of which points at Area's top-left pixel
// (Stride bytes from row to row), and appends to Changes each run of rows that differed, as
// wide as their differences, in Area's coordinates. Only the bits of Significant count: Now's
// others (an X image's padding byte) are neither compared nor copied, and are 0 in Was.
void CopyComparing(const TRect& Area, const uint8_t* Now, ptrdiff_t NowStride, uint8_t* Was, ptrdiff_t WasStride,
                   std::vector<TRect>& Changes, uint32_t Significant = 0xFFFFFFFF);

// Copies the Area.Width() x Area.Height() pixels at Now over those at Was (each Stride bytes from
// row to row), and over those at Also when given, only the bits of Significant: Now's others
// are not copied, and are 0 in Was.
void CopyMasked(const TRect& Area, const uint8_t* Now, ptrdiff_t NowStride, uint8_t* Was, ptrdiff_t WasStride,
                uint32_t Significant = 0xFFFFFFFF, uint8_t* Also = nullptr, ptrdiff_t AlsoStride = 0);

// The history of an image that tells nothing of its changes itself (a screen read through
// GDI): each area taken is compared with what was last taken there, and what differs, or was
// never taken, is a change.
class TComparedImage {
 public:
  // Notes the pixels of Area, now taken into Pixels (Stride bytes from row to row, Area's top-left
  // at Pixels + Area.Top * Stride + Area.Left * 4) for an image of Width x Height; Area lies
  // inside it. Each run of rows that differ is one change, as wide as its differences.
  void Taken(const TRect& Area, const uint8_t* Pixels, ptrdiff_t Stride, int Width, int Height);
  const std::shared_ptr<TChangeHistory>& History() const { return history_; }
  TContentMark Mark() const { return TContentMark{history_->Image(), history_->Version()}; }

 private:
  int width_ = 0, height_ = 0;
  std::vector<uint32_t> kept_;  // what was last taken, where known_ says
  std::vector<TRect> known_;    // none overlapping another
  std::shared_ptr<TChangeHistory> history_ = std::make_shared<TChangeHistory>();
};

// Copies a Width x Height image (Pixels, Stride bytes from row to row) into every pixel of
// Store, which has that size. When the store holds an earlier version of this image and
// History still knows what changed since, only those areas are written; Plain writes all of it
// (the way the other is held equal to). Either way the store then holds History's version.
void CopyImageInto(TPixelStore& Store, int Width, int Height, const uint32_t* Pixels, ptrdiff_t Stride,
                   const std::shared_ptr<const TChangeHistory>& History, bool Plain);

// Writes Area of a Width x Height image held in memory (Pixels, Stride bytes from row to row)
// into a store's memory (Bits, BitsStride): all of it, or, where Before names an earlier version
// of History's image that the store holds (inside Within; null: everywhere), only what History
// says changed since; in either case not Done's areas, which hold the image's pixels already.
// For a copy taken area by area (TAreaSource).
void TakeImageArea(const TRect& Area, uint8_t* Bits, ptrdiff_t BitsStride, const uint32_t* Pixels, ptrdiff_t Stride,
                   const TChangeHistory& History, const TContentMark& Before, const std::vector<TRect>* Within,
                   const std::vector<TRect>* Done = nullptr);

}  // namespace halvik
