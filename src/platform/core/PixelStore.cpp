#include "platform/core/PixelStore.h"

#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "platform/core/Exceptions.h"

namespace halvik {

void FillPixels(uint32_t* Row, int Count, uint32_t Pixel) {
  if (Count <= 0) return;
  // A colour whose four bytes are equal (black, as every tick fills) is a byte fill: the C
  // library's memset is the fastest store loop this processor has.
  if (Pixel == (Pixel & 255) * 0x01010101u) {
    std::memset(Row, static_cast<int>(Pixel & 255), 4 * static_cast<size_t>(Count));
    return;
  }
  for (int x = 0; x < Count; ++x) Row[x] = Pixel;
}

void TPixelStore::FillAll(int Width, int Height, uint32_t Pixel) {
  uint8_t* bits = Bits();
  for (int y = 0; y < Height; ++y) FillPixels(reinterpret_cast<uint32_t*>(bits + Stride() * y), Width, Pixel);
}

namespace {

class TMemoryPixelStore : public TPixelStore {
 public:
  TMemoryPixelStore(int Width, int Height, int BitsPerPixel)
      : width_(Width), height_(Height), stride_(RowBytes(Width, BitsPerPixel)),
        bits_(new (std::nothrow) uint8_t[static_cast<size_t>(stride_) * static_cast<size_t>(Height)]), dc_(*this) {
    if (!bits_)
      throw EOutOfResources("Out of memory for a bitmap of " + std::to_string(Width) + " x " +
                            std::to_string(Height) + " pixels");
    is32_ = BitsPerPixel == 32;
  }
  uint8_t* Bits() override {
    Complete();
    mark_ = {};
    return bits_.get();
  }
  const uint8_t* ReadBits() override {
    Complete();
    return bits_.get();
  }
  ptrdiff_t Stride() const override { return stride_; }
  HDC Handle() override { return is32_ ? TDeviceContext::ToHandle(&dc_) : nullptr; }

  void FillAll(int Width, int Height, uint32_t Pixel) override {
    // Put off only over the whole store; the pixels beneath keep their mark until it is done.
    if (!is32_ || Width != width_ || Height != height_) return TPixelStore::FillAll(Width, Height, Pixel);
    fill_ = Pixel;
  }
  uint8_t* BeginRewrite(TContentMark& Before) override {
    fill_.reset();
    Before = mark_;
    mark_ = {};
    return bits_.get();
  }
  void SetMark(const TContentMark& Mark) override { mark_ = Mark; }

 private:
  // The context of the store's pixels: drawing into it goes through Bits().
  class TStoreDC : public TDeviceContext {
   public:
    explicit TStoreDC(TMemoryPixelStore& Store) : store_(Store) {}
    bool Surface(TPixelRect& Out) override {
      Out = TPixelRect{store_.Bits(), store_.stride_, store_.width_, store_.height_};
      return true;
    }
    int Width() const override { return store_.width_; }
    int Height() const override { return store_.height_; }
    TPixelStore* Store() override { return &store_; }

   private:
    TMemoryPixelStore& store_;
  };

  void Complete() {
    if (!fill_) return;
    const uint32_t pixel = *fill_;
    fill_.reset();
    for (int y = 0; y < height_; ++y)
      FillPixels(reinterpret_cast<uint32_t*>(bits_.get() + stride_ * y), width_, pixel);
    mark_ = {};
  }

  int width_, height_;
  ptrdiff_t stride_;
  std::unique_ptr<uint8_t[]> bits_;
  TStoreDC dc_;
  bool is32_ = false;
  std::optional<uint32_t> fill_;  // a whole fill put off
  TContentMark mark_;
};

}  // namespace

std::unique_ptr<TPixelStore> CreateMemoryPixelStore(int Width, int Height, int BitsPerPixel) {
  return std::make_unique<TMemoryPixelStore>(Width, Height, BitsPerPixel);
}

}  // namespace halvik
