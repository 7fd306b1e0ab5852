// The device contexts of the screen (the screen copy) and of a window's client area.
#include <algorithm>

#include "platform/core/StageClock.h"
#include "platform/x11/ScreenCopy.h"
#include "platform/x11/X11Private.h"

namespace halvik::x11 {

// The whole screen, without the program's own windows.
class TX11Backend::TScreenDC : public TDeviceContext {
 public:
  TScreenDC(TScreenCopy& Copy, bool Plain) : copy_(Copy), plain_(Plain) {}
  int Width() const override { return copy_.Width(); }
  int Height() const override { return copy_.Height(); }
  bool ReadPixels(int SrcX, int SrcY, const TPixelRect& Dst) override {
    HALVIK_STAGE(TStage::ScreenCopy);
    return copy_.Read(SrcX, SrcY, Dst);
  }
  bool WritePixels(int, int, const TPixelRect&) override { return false; }
  bool CopyWholeInto(TDeviceContext& Dst) override {
    HALVIK_STAGE(TStage::ScreenCopy);
    TPixelStore* store = Dst.Store();
    return store != nullptr && copy_.CopyWholeInto(*store, plain_);
  }

 private:
  TScreenCopy& copy_;
  bool plain_;
};

// A window's client area: drawing lands in the window's picture and goes to the server.
class TX11Backend::TClientDC : public TDeviceContext {
 public:
  TClientDC(TX11Backend& Owner, TWindowId Id) : owner_(Owner), id_(Id) {}
  int Width() const override { const TWin* w = owner_.Find(id_); return w ? w->ClientW : 0; }
  int Height() const override { const TWin* w = owner_.Find(id_); return w ? w->ClientH : 0; }
  bool ReadPixels(int SrcX, int SrcY, const TPixelRect& Dst) override {
    const TWin* w = owner_.Find(id_);
    if (!w) return false;
    for (int y = 0; y < Dst.Height; ++y)
      std::copy_n(&w->Picture[size_t(SrcY + y) * size_t(w->ClientW) + size_t(SrcX)], Dst.Width, Dst.Row(y));
    return true;
  }
  bool WritePixels(int X, int Y, const TPixelRect& Src) override {
    HALVIK_STAGE(TStage::Present);
    TWin* w = owner_.Find(id_);
    if (!w || w->Gone) return false;
    // Only what differs from the picture the window already shows goes to the server.
    int top = Src.Height, bottom = -1, left = Src.Width, right = -1;
    for (int y = 0; y < Src.Height; ++y) {
      uint32_t* row = &w->Picture[size_t(Y + y) * size_t(w->ClientW) + size_t(X)];
      const uint32_t* in = Src.Row(y);
      uint32_t differ = 0;
      for (int x = 0; x < Src.Width; ++x) differ |= row[x] ^ (in[x] & 0xFFFFFF);
      if (differ == 0) continue;
      int first = 0, last = Src.Width - 1;
      while (row[first] == (in[first] & 0xFFFFFF)) ++first;
      while (row[last] == (in[last] & 0xFFFFFF)) --last;
      for (int x = first; x <= last; ++x) row[x] = in[x] & 0xFFFFFF;
      top = std::min(top, y), bottom = y;
      left = std::min(left, first), right = std::max(right, last);
    }
    if (w->Unsent) {
      w->Unsent = false;
      top = 0, bottom = Src.Height - 1, left = 0, right = Src.Width - 1;
    }
    if (bottom < 0) return true;
    // The shape goes first: pixels outside the old shape would not be drawn.
    if (w->Shape) w->Shape->Update(w->Picture.data(), w->ClientW, w->ClientH, Y + top, Y + bottom + 1);
    if (!w->Image)
      w->Image = std::make_unique<TXImageBuffer>(owner_.dpy_, DefaultVisual(owner_.dpy_, owner_.screen_),
                                                 DefaultDepth(owner_.dpy_, owner_.screen_), w->ClientW, w->ClientH,
                                                 true);
    const TPixelRect part{reinterpret_cast<uint8_t*>(Src.Row(top) + left), Src.Stride, right - left + 1,
                          bottom - top + 1};
    w->Image->FromPixels(X + left, Y + top, part);
    w->Image->Put(w->Client, w->Gc, X + left, Y + top, part.Width, part.Height);
    return true;
  }

 private:
  TX11Backend& owner_;
  TWindowId id_;
};

HDC TX11Backend::GetDC(TWindowId Window) {
  if (Window == 0) return TDeviceContext::ToHandle(new TScreenDC(*screen_copy_, full_screen_copy_));
  if (!Find(Window)) return nullptr;
  return TDeviceContext::ToHandle(new TClientDC(*this, Window));
}

int TX11Backend::ReleaseDC(TWindowId, HDC Dc) {
  if (Dc == nullptr) return 0;
  delete TDeviceContext::FromHandle(Dc);
  return 1;
}
}  // namespace halvik::x11
