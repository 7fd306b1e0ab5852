#include "platform/shared/MemoryPixelStore.h"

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
  TMemoryPixelStore(int Width, int Height, int BitsPerPixel, std::unique_ptr<TPixelMemory> Memory,
                    std::function<void()> OnRelease)
      : width_(Width), height_(Height), memory_(std::move(Memory)), stride_(memory_->Stride()), dc_(*this),
        is32_(BitsPerPixel == 32), on_release_(std::move(OnRelease)) {
    bits_ = memory_->Bits();
  }
  ~TMemoryPixelStore() override {
    Changing();
    Detach();
    if (on_release_) on_release_();
  }
  uint8_t* Bits() override {
    Changing();
    Complete();
    Forget();
    return bits_;
  }
  const uint8_t* ReadArea(const TRect& Area) override {
    if (copy_)
      Take(Area);
    else
      Complete();
    return bits_;
  }
  ptrdiff_t Stride() const override { return stride_; }
  HDC Handle() override {
    if (HDC own = memory_->Handle()) return own;
    return is32_ ? TDeviceContext::ToHandle(&dc_) : nullptr;
  }
  void Flush() override { memory_->Flush(); }
  TDeviceContext& Context() { return dc_; }

  TContentMark Mark() const override { return fill_ || (within_ && !copy_) ? TContentMark{} : mark_; }
  void SetMark(const TContentMark& Mark, const std::shared_ptr<const TImageHistory>& History) override {
    mark_ = Mark;
    history_ = History;
    within_.reset();
  }
  bool ChangesSince(const TContentMark& Then, std::vector<TRect>& Out) const override {
    const TContentMark now = Mark();
    if (Then.Image == 0 || Then.Image != now.Image || now.Version < Then.Version) return false;
    if (now.Version == Then.Version) return true;
    const std::shared_ptr<const TImageHistory> history = history_.lock();
    // Changes up to the history's newest version: a few more than up to the mark, never fewer.
    return history && now.Version <= history->Version() && history->ChangesSince(Then.Version, Out);
  }

  void FillAll(int Width, int Height, uint32_t Pixel) override {
    // Put off only over the whole store; the pixels beneath keep their mark until it is done.
    if (!is32_ || Width != width_ || Height != height_) {
      FillArea(Bits(), stride_, Intersect(TRect{0, 0, Width, Height}, TRect{0, 0, width_, height_}), Pixel);
      return;
    }
    Changing();
    // A rewrite put off is not needed under a fill, and the pixels beneath it are not as marked.
    if (work_) Detach(), Forget();
    // Nor is the rest of a copy put off; what it took stays beneath, as marked.
    copy_.reset();
    fill_ = Pixel;
  }
  bool Defer(TPixelWork Work, TPixelStore& Source, const TContentMark& Mark) override {
    auto* source = dynamic_cast<TMemoryPixelStore*>(&Source);
    if (!is32_ || source == nullptr || source == this || !Work) return false;
    // Whatever reads these pixels reads them before they change; then nothing that this
    // store's work will read can be waiting on this store.
    Changing();
    // The pixels beneath the rewrite, which a Discard gives back: a rewrite that reads no store
    // stays put off beneath it, as marked.
    TPixelWork kept = work_ && source_ == nullptr ? std::move(work_) : nullptr;
    under_ = kept ? mark_ : Beneath();
    under_history_ = history_;
    fill_.reset();
    copy_.reset();
    Detach();
    under_work_ = std::move(kept);
    work_ = std::move(Work);
    source_ = source;
    source->readers_.push_back(this);
    SetMark(Mark, nullptr);
    return true;
  }
  bool Deferred() const override { return bool(work_); }
  bool ReplaceDeferred(TPixelWork Work) override {
    if (!work_ || !Work) return false;
    StopReading();
    work_ = std::move(Work);
    return true;
  }
  bool DeferCopy(std::shared_ptr<TAreaSource> Source, const TContentMark& Mark,
                 const std::shared_ptr<const TImageHistory>& History) override {
    if (!is32_ || !Source) return false;
    Changing();
    // What the pixels hold beneath a fill or a copy put off: the copy may leave it where the
    // source says nothing changed since.
    copy_before_ = work_ ? TContentMark{} : mark_;
    copy_before_within_ = work_ ? std::nullopt : within_;
    copy_before_history_ = history_;
    fill_.reset();
    Detach();
    copy_ = std::move(Source);
    mark_ = Mark;
    history_ = History;
    within_.emplace();
    taken_ = 0;
    return true;
  }
  TContentMark Discard() override {
    Changing();
    if (work_) {
      TPixelWork kept = std::move(under_work_);
      Detach();
      SetMark(under_, under_history_.lock());
      // A rewrite kept beneath comes back; what lies beneath it is not known.
      work_ = std::move(kept);
      under_ = {};
      under_history_.reset();
    } else if (copy_ && taken_ == 0) {
      // Nothing of the copy was taken: the pixels are what they were before it.
      mark_ = copy_before_;
      history_ = copy_before_history_;
      within_ = copy_before_within_;
    } else if (copy_) {
      // A copy taken in part leaves pixels of two versions.
      Forget();
    }
    fill_.reset();
    copy_.reset();
    return Mark();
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

  // What the pixels hold beneath anything put off: unknown beneath a rewrite or in a copy taken
  // in part, else the mark (a fill put off has not touched them).
  TContentMark Beneath() const { return work_ || within_ ? TContentMark{} : mark_; }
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
  // Drops the rewrite put off, and any kept beneath it, and no longer reads its source.
  void Detach() {
    work_ = nullptr;
    under_work_ = nullptr;
    StopReading();
  }
  // The rewrite put off no longer reads its source.
  void StopReading() {
    if (source_ != nullptr) {
      auto& readers = source_->readers_;
      readers.erase(std::remove(readers.begin(), readers.end(), this), readers.end());
      source_ = nullptr;
    }
  }
  void Forget() {
    mark_ = {};
    history_.reset();
    within_.reset();
  }

  int width_, height_;
  std::unique_ptr<TPixelMemory> memory_;
  ptrdiff_t stride_;
  uint8_t* bits_ = nullptr;
  TStoreDC dc_;
  bool is32_ = false;
  std::function<void()> on_release_;
  std::optional<uint32_t> fill_;  // a whole fill put off
  TPixelWork work_;               // a whole rewrite put off, reading source_ (none: its own pixels)
  TMemoryPixelStore* source_ = nullptr;
  TPixelWork under_work_;         // a rewrite that reads no store, put off beneath work_
  std::vector<TMemoryPixelStore*> readers_;  // stores whose work put off reads this one
  TContentMark under_;                        // what the pixels held when the rewrite was put off
  std::weak_ptr<const TImageHistory> under_history_;
  TContentMark mark_;
  std::weak_ptr<const TImageHistory> history_;  // where the mark's image tells its changes
  // Where the pixels are as mark_ says, when not everywhere: the parts a copy has taken.
  std::optional<std::vector<TRect>> within_;
  std::shared_ptr<TAreaSource> copy_;  // a copy put off, taken area by area
  TContentMark copy_before_;           // what the pixels held when it was put off,
  std::optional<std::vector<TRect>> copy_before_within_;  // and where
  std::weak_ptr<const TImageHistory> copy_before_history_;
  int64_t taken_ = 0;                  // pixels the copy has taken
};

}  // namespace

std::unique_ptr<TPixelStore> CreateMemoryPixelStore(int Width, int Height, int BitsPerPixel,
                                                    std::function<void()> OnRelease) {
  return std::make_unique<TMemoryPixelStore>(Width, Height, BitsPerPixel,
                                             std::make_unique<THeapMemory>(Width, Height, BitsPerPixel),
                                             std::move(OnRelease));
}

std::unique_ptr<TPixelStore> CreatePixelStoreOver(int Width, int Height, std::unique_ptr<TPixelMemory> Memory) {
  return std::make_unique<TMemoryPixelStore>(Width, Height, 32, std::move(Memory), nullptr);
}

TDeviceContext* StoreContext(TPixelStore& Store) {
  auto* kept = dynamic_cast<TMemoryPixelStore*>(&Store);
  return kept ? &kept->Context() : nullptr;
}

}  // namespace halvik
