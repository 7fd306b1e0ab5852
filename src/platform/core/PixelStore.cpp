#include "platform/core/PixelStore.h"

#include <cstring>
#include <new>
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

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

void FillArea(uint8_t* Bits, ptrdiff_t Stride, const TRect& Area, uint32_t Pixel) {
  for (int y = Area.Top; y < Area.Bottom; ++y)
    FillPixels(reinterpret_cast<uint32_t*>(Bits + Stride * y) + Area.Left, Area.Width(), Pixel);
}

void TPixelStore::FillAll(int Width, int Height, uint32_t Pixel) { FillArea(Bits(), Stride(), TRect{0, 0, Width, Height}, Pixel); }

namespace {

constexpr size_t kLineBytes = 64;

// The distance between rows of a 32-bit store: whole cache lines, and an odd number of them.
// A first-level cache holds a line in one of 64 sets chosen by the address's bits 6 to 11, so
// rows a multiple of 4 KB apart (the filters' work image at widths a multiple of 1024 pixels),
// or of 1 or 2 KB, meet in a few sets; a pass that walks many rows side by side, as the blur's
// band does, then evicts its own lines. With an odd number of lines from row to row, 64 rows in
// a row all start in different sets. Other depths keep their rows packed.
ptrdiff_t StoreStride(int Width, int BitsPerPixel) {
  const ptrdiff_t bytes = RowBytes(Width, BitsPerPixel);
  if (BitsPerPixel != 32) return bytes;
  const ptrdiff_t lines = (bytes + ptrdiff_t(kLineBytes) - 1) / ptrdiff_t(kLineBytes);
  return (lines | 1) * ptrdiff_t(kLineBytes);
}

// Pixel memory that starts on a cache line, so that every row does.
struct TLineAlignedDelete {
  void operator()(uint8_t* P) const { ::operator delete[](P, std::align_val_t(kLineBytes)); }
};
using TLineAlignedBytes = std::unique_ptr<uint8_t[], TLineAlignedDelete>;
TLineAlignedBytes NewLineAligned(size_t Bytes) {
  return TLineAlignedBytes(static_cast<uint8_t*>(::operator new[](Bytes, std::align_val_t(kLineBytes), std::nothrow)));
}

// Ordinary memory, its rows padded as StoreStride says.
class THeapMemory : public TPixelMemory {
 public:
  THeapMemory(int Width, int Height, int BitsPerPixel)
      : stride_(StoreStride(Width, BitsPerPixel)),
        bits_(NewLineAligned(static_cast<size_t>(stride_) * static_cast<size_t>(Height))) {
    if (!bits_)
      throw EOutOfResources("Out of memory for a bitmap of " + std::to_string(Width) + " x " +
                            std::to_string(Height) + " pixels");
  }
  uint8_t* Bits() override { return bits_.get(); }
  ptrdiff_t Stride() const override { return stride_; }

 private:
  ptrdiff_t stride_;
  TLineAlignedBytes bits_;
};

class TMemoryPixelStore : public TPixelStore {
 public:
  TMemoryPixelStore(int Width, int Height, int BitsPerPixel, std::unique_ptr<TPixelMemory> Memory)
      : width_(Width), height_(Height), memory_(std::move(Memory)), stride_(memory_->Stride()), dc_(*this),
        is32_(BitsPerPixel == 32) {
    bits_ = memory_->Bits();
  }
  ~TMemoryPixelStore() override {
    Changing();
    Detach();
  }
  uint8_t* Bits() override {
    Changing();
    Complete();
    Forget();
    return bits_;
  }
  const uint8_t* ReadBits() override {
    Complete();
    return bits_;
  }
  const uint8_t* ReadArea(const TRect& Area) override {
    if (!copy_) return ReadBits();
    Take(Area);
    return bits_;
  }
  ptrdiff_t Stride() const override { return stride_; }
  HDC Handle() override {
    if (HDC own = memory_->Handle()) return own;
    return is32_ ? TDeviceContext::ToHandle(&dc_) : nullptr;
  }
  void Flush() override { memory_->Flush(); }
  TDeviceContext& Context() { return dc_; }

  void FillAll(int Width, int Height, uint32_t Pixel) override {
    // Put off only over the whole store; the pixels beneath keep their mark until it is done.
    if (!is32_ || Width != width_ || Height != height_) return TPixelStore::FillAll(Width, Height, Pixel);
    Changing();
    // A rewrite put off is not needed under a fill, and the pixels beneath it are not as marked.
    if (work_) Detach(), Forget();
    // Nor is the rest of a copy put off; what it took stays beneath, as marked.
    copy_.reset();
    fill_ = Pixel;
  }
  uint8_t* BeginRewrite(TContentMark& Before) override {
    Changing();
    fill_.reset();
    // Pixels beneath a rewrite put off, or a copy taken in part, are not all what the mark says.
    Before = work_ || within_ ? TContentMark{} : mark_;
    copy_.reset();
    Detach();
    Forget();
    return bits_;
  }
  void SetMark(const TContentMark& Mark, std::shared_ptr<TDerivation> How) override {
    mark_ = Mark;
    how_ = std::move(How);
    within_.reset();
  }
  TContentMark Mark() const override { return fill_ || (within_ && !copy_) ? TContentMark{} : mark_; }
  std::shared_ptr<TDerivation> Derivation() const override { return fill_ ? nullptr : how_; }

  bool Defer(TPixelWork Work, TPixelStore& Source, const TContentMark& Mark, std::shared_ptr<TDerivation> How) override {
    auto* source = dynamic_cast<TMemoryPixelStore*>(&Source.Innermost());
    if (!is32_ || source == nullptr || source == this || !Work) return false;
    // Whatever reads these pixels reads them before they change; then nothing that this
    // store's work will read can be waiting on this store.
    Changing();
    fill_.reset();
    copy_.reset();
    Detach();
    work_ = std::move(Work);
    source_ = source;
    source->readers_.push_back(this);
    SetMark(Mark, std::move(How));
    return true;
  }
  bool Deferred() const override { return static_cast<bool>(work_); }

  bool DeferCopy(std::shared_ptr<TAreaSource> Source, const TContentMark& Mark) override {
    if (!is32_ || !Source) return false;
    Changing();
    // What the pixels hold beneath a fill or a copy put off: the copy may leave it where the
    // source says nothing changed since.
    copy_before_ = work_ ? TContentMark{} : mark_;
    copy_before_within_ = work_ ? std::nullopt : within_;
    fill_.reset();
    Detach();
    copy_ = std::move(Source);
    mark_ = Mark;
    how_.reset();
    within_.emplace();
    taken_ = 0;
    return true;
  }
  bool DropDeferred() override {
    if (!work_ || !readers_.empty()) return false;
    Detach();
    return true;
  }

 private:
  // The context of the store's pixels: drawing into it goes through Bits(), reading through
  // ReadBits().
  class TStoreDC : public TDeviceContext {
   public:
    explicit TStoreDC(TMemoryPixelStore& Store) : store_(Store) {}
    bool Surface(TPixelRect& Out) override {
      Out = TPixelRect{store_.Bits(), store_.stride_, store_.width_, store_.height_};
      return true;
    }
    bool ReadSurface(TPixelRect& Out) override {
      Out = TPixelRect{const_cast<uint8_t*>(store_.ReadBits()), store_.stride_, store_.width_, store_.height_};
      return true;
    }
    int Width() const override { return store_.width_; }
    int Height() const override { return store_.height_; }
    TPixelStore* Store() override { return &store_; }

   private:
    TMemoryPixelStore& store_;
  };

  // Before the pixels change or go: the work put off in other stores that reads them is done.
  void Changing() {
    while (!readers_.empty()) readers_.back()->Complete();
  }
  // Takes the parts of Area (clipped to the store) that the copy put off has not taken yet.
  void Take(const TRect& Area) {
    const TRect inside = Intersect(Area, TRect{0, 0, width_, height_});
    if (IsEmpty(inside)) return;
    std::vector<TRect> parts{inside};
    for (const TRect& t : *within_) Subtract(parts, t);
    for (const TRect& p : parts) {
      mark_ = copy_->Take(p, bits_, stride_, copy_before_, copy_before_within_ ? &*copy_before_within_ : nullptr);
      within_->push_back(p);
      taken_ += int64_t(p.Width()) * p.Height();
    }
    if (taken_ == int64_t(width_) * height_) {
      copy_.reset();
      within_.reset();
    }
  }
  // Does what was put off: a fill, a rewrite (after which the pixels are as marked), or the rest
  // of a copy.
  void Complete() {
    if (copy_) Take(TRect{0, 0, width_, height_});
    if (fill_) {
      const uint32_t pixel = *fill_;
      fill_.reset();
      FillArea(bits_, stride_, TRect{0, 0, width_, height_}, pixel);
      Forget();
    }
    if (work_) {
      TPixelWork work = std::move(work_);
      Detach();
      work(bits_, stride_);
    }
  }
  // Drops the rewrite put off and no longer reads its source.
  void Detach() {
    work_ = nullptr;
    if (source_ != nullptr) {
      auto& readers = source_->readers_;
      readers.erase(std::remove(readers.begin(), readers.end(), this), readers.end());
      source_ = nullptr;
    }
  }
  void Forget() {
    mark_ = {};
    how_.reset();
    within_.reset();
  }

  int width_, height_;
  std::unique_ptr<TPixelMemory> memory_;
  ptrdiff_t stride_;
  uint8_t* bits_ = nullptr;
  TStoreDC dc_;
  bool is32_ = false;
  std::optional<uint32_t> fill_;  // a whole fill put off
  TPixelWork work_;               // a whole rewrite put off, reading source_
  TMemoryPixelStore* source_ = nullptr;
  std::vector<TMemoryPixelStore*> readers_;  // stores whose work put off reads this one
  TContentMark mark_;
  std::shared_ptr<TDerivation> how_;
  // Where the pixels are as mark_ says, when not everywhere: the parts a copy has taken.
  std::optional<std::vector<TRect>> within_;
  std::shared_ptr<TAreaSource> copy_;  // a copy put off, taken area by area
  TContentMark copy_before_;           // what the pixels held when it was put off,
  std::optional<std::vector<TRect>> copy_before_within_;  // and where
  int64_t taken_ = 0;                  // pixels the copy has taken
};

}  // namespace

std::unique_ptr<TPixelStore> CreateMemoryPixelStore(int Width, int Height, int BitsPerPixel) {
  return std::make_unique<TMemoryPixelStore>(Width, Height, BitsPerPixel,
                                             std::make_unique<THeapMemory>(Width, Height, BitsPerPixel));
}

std::unique_ptr<TPixelStore> CreatePixelStoreOver(int Width, int Height, std::unique_ptr<TPixelMemory> Memory) {
  return std::make_unique<TMemoryPixelStore>(Width, Height, 32, std::move(Memory));
}

TDeviceContext* StoreContext(TPixelStore& Store) {
  auto* kept = dynamic_cast<TMemoryPixelStore*>(&Store.Innermost());
  return kept ? &kept->Context() : nullptr;
}

}  // namespace halvik
