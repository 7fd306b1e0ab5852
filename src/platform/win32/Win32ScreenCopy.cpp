#include "platform/win32/Win32ScreenCopy.h"

#include "platform/core/Exceptions.h"
#include "platform/shared/MemoryPixelStore.h"

namespace halvik::win32 {

// A copy put off in one store: it reads the screen through the copy while that lives.
class TWin32ScreenCopy::TSource : public TAreaSource {
 public:
  TSource(std::weak_ptr<TWin32ScreenCopy> Copy, ::HDC StoreDc, int W, int H, TPoint Origin)
      : copy_(std::move(Copy)), store_dc_(StoreDc), w_(W), h_(H), origin_(Origin) {}
  TContentMark Take(const TRect& Area, uint8_t* Bits, ptrdiff_t Stride, const TContentMark&,
                    const std::vector<TRect>*) override {
    if (const auto copy = copy_.lock()) return copy->Take(Area, store_dc_, Bits, Stride, w_, h_, origin_);
    // The back end is gone: what was not taken stays black, as after a copy that failed.
    FillArea(Bits, Stride, Area, 0);
    return {};
  }

 private:
  std::weak_ptr<TWin32ScreenCopy> copy_;
  ::HDC store_dc_;
  int w_, h_;
  TPoint origin_;  // where the screen stood when the copy was asked for
};

TWin32ScreenCopy::TWin32ScreenCopy() : screen_(::GetDC(nullptr)) {
  if (screen_ == nullptr) throw EOutOfResources("Cannot get a device context of the screen: " + LastErrorText());
}

TWin32ScreenCopy::~TWin32ScreenCopy() { ::ReleaseDC(nullptr, screen_); }

void TWin32ScreenCopy::Retake() {
  ::HDC fresh = ::GetDC(nullptr);
  if (fresh == nullptr) return;
  ::ReleaseDC(nullptr, screen_);
  screen_ = fresh;
}

bool TWin32ScreenCopy::DeferInto(TPixelStore& Store, ::HDC StoreDc, int W, int H, TPoint Origin) {
  return Store.DeferCopy(std::make_shared<TSource>(weak_from_this(), StoreDc, W, H, Origin), image_.Mark(),
                         image_.History());
}

TContentMark TWin32ScreenCopy::Take(const TRect& Area, ::HDC StoreDc, uint8_t* Bits, ptrdiff_t Stride, int W, int H,
                                    TPoint Origin) {
  const bool copied = ::BitBlt(StoreDc, Area.Left, Area.Top, Area.Width(), Area.Height(), screen_,
                               Area.Left + Origin.X, Area.Top + Origin.Y, SRCCOPY) != 0;
  // The section's memory holds the copy only once GDI's batch is done.
  GdiFlush();
  // A copy that fails leaves black, as the tick's fill before it would.
  if (!copied) FillArea(Bits, Stride, Area, 0);
  image_.Taken(Area, Bits, Stride, W, H);
  return image_.Mark();
}

}  // namespace halvik::win32
