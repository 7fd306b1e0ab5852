// A screen for tests: an image with its change history, which a whole copy into a bitmap's
// store writes the kept way (only what changed), the plain way, or the lazy way (each area when
// it is first read, only what changed).
#pragma once

#include <memory>
#include <vector>

#include "platform/shared/ChangeHistory.h"
#include "platform/core/DeviceContext.h"

namespace halvik {

// A screen image with its history, copied the kept way or the plain way.
class TTestScreen : public TDeviceContext {
 public:
  TTestScreen(int W, int H) : w_(W), h_(H), pixels_(size_t(W) * size_t(H), 0) {}
  int Width() const override { return w_; }
  int Height() const override { return h_; }
  bool ReadPixels(int X, int Y, const TPixelRect& Dst) override {
    for (int y = 0; y < Dst.Height; ++y)
      for (int x = 0; x < Dst.Width; ++x) Dst.Row(y)[x] = At(X + x, Y + y);
    return true;
  }
  bool CopyWholeInto(TDeviceContext& Dst) override {
    ++whole_copies_;
    TPixelStore* store = Dst.Store();
    if (!store) return false;
    const TContentMark mark{history_->Image(), history_->Version()};
    if (plain_ || !lazy_ || !store->DeferCopy(std::make_shared<TSource>(*this, mark), mark, history_))
      CopyImageInto(*store, w_, h_, pixels_.data(), ptrdiff_t(w_) * 4, history_, plain_);
    return true;
  }
  uint32_t& At(int X, int Y) { return pixels_[size_t(Y) * size_t(w_) + size_t(X)]; }
  // Paints a rectangle and notes it, as a screen copy notes each area it read back.
  void Paint(const TRect& R, uint32_t Pixel) {
    for (int y = R.Top; y < R.Bottom; ++y)
      for (int x = R.Left; x < R.Right; ++x) At(x, y) = Pixel;
    history_->Changed(R);
  }
  void PaintAll(uint32_t Seed) {
    for (int y = 0; y < h_; ++y)
      for (int x = 0; x < w_; ++x) At(x, y) = (Seed * 2654435761u) ^ uint32_t(x * 31 + y * 977);
    history_->ChangedAll();
  }
  void SetPlain(bool Plain) { plain_ = Plain; }
  void SetLazy(bool Lazy) { lazy_ = Lazy; }
  int WholeCopies() const { return whole_copies_; }
  // The areas taken by lazy copies, in order; the screen must outlive the bitmaps it was
  // copied into lazily.
  const std::vector<TRect>& Taken() const { return taken_; }
  int64_t TakenPixels() const {
    int64_t n = 0;
    for (const TRect& r : taken_) n += int64_t(r.Width()) * r.Height();
    return n;
  }

 private:
  class TSource : public TAreaSource {
   public:
    TSource(TTestScreen& Screen, const TContentMark& Mark) : screen_(Screen), mark_(Mark) {}
    TContentMark Take(const TRect& Area, uint8_t* Bits, ptrdiff_t Stride, const TContentMark& Before,
                      const std::vector<TRect>* Within) override {
      screen_.taken_.push_back(Area);
      TakeImageArea(Area, Bits, Stride, screen_.pixels_.data(), ptrdiff_t(screen_.w_) * 4, *screen_.history_, Before,
                    Within);
      return mark_;
    }

   private:
    TTestScreen& screen_;
    TContentMark mark_;
  };

  int w_, h_;
  std::vector<uint32_t> pixels_;
  std::shared_ptr<TChangeHistory> history_ = std::make_shared<TChangeHistory>();
  bool plain_ = false;
  bool lazy_ = false;
  int whole_copies_ = 0;
  std::vector<TRect> taken_;
};

}  // namespace halvik
