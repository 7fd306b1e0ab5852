// A screen for tests: an image with its change history, which a whole copy into a bitmap's
// store writes the kept way (only what changed) or the plain way.
#pragma once

#include <vector>

#include "platform/core/ChangeHistory.h"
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
    CopyImageInto(*store, w_, h_, pixels_.data(), ptrdiff_t(w_) * 4, history_, plain_);
    return true;
  }
  uint32_t& At(int X, int Y) { return pixels_[size_t(Y) * size_t(w_) + size_t(X)]; }
  // Paints a rectangle and notes it, as a screen copy notes each area it read back.
  void Paint(const TRect& R, uint32_t Pixel) {
    for (int y = R.Top; y < R.Bottom; ++y)
      for (int x = R.Left; x < R.Right; ++x) At(x, y) = Pixel;
    history_.Changed(R);
  }
  void PaintAll(uint32_t Seed) {
    for (int y = 0; y < h_; ++y)
      for (int x = 0; x < w_; ++x) At(x, y) = (Seed * 2654435761u) ^ uint32_t(x * 31 + y * 977);
    history_.ChangedAll();
  }
  void SetPlain(bool Plain) { plain_ = Plain; }
  int WholeCopies() const { return whole_copies_; }

 private:
  int w_, h_;
  std::vector<uint32_t> pixels_;
  TChangeHistory history_;
  bool plain_ = false;
  int whole_copies_ = 0;
};

}  // namespace halvik
