#include "filters/FusedCalls.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "filters/FusedFilters.h"
#include "filters/StretchVectorDriver.h"

namespace halvik {
namespace {

std::atomic<int> g_on{-1};  // -1: not yet read from the environment
std::atomic<uint64_t> g_put_off{0}, g_passes{0}, g_done_whole{0};

// A copy of source pixels larger than this is not taken: the work put off then reads the source
// itself, and runs before the source next changes (2 GB: a source area of 16384 x 32768 pixels).
constexpr size_t kMaxCopyBytes = size_t(1) << 31;
constexpr size_t kLineBytes = 64;

// Memory for copies of source pixels. A tick's copy is dropped when the next tick puts its
// stretch off (or rewrites the image otherwise), before the next copy is taken: the memory goes
// back here and serves the next one, so that a tick allocates none.
class TCopyMemory {
 public:
  struct TFree {
    void operator()(uint8_t* P) const { ::operator delete[](P, std::align_val_t(kLineBytes)); }
  };
  using TBytes = std::unique_ptr<uint8_t[], TFree>;
  struct TBlock {
    TBytes Bytes;
    size_t Size = 0;
  };
  // A block of at least Size bytes; empty when the memory cannot be had.
  TBlock Take(size_t Size) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      auto fits = std::find_if(free_.begin(), free_.end(), [&](const TBlock& B) { return B.Size >= Size; });
      if (fits != free_.end()) {
        TBlock block = std::move(*fits);
        free_.erase(fits);
        return block;
      }
    }
    TBlock block;
    block.Bytes.reset(static_cast<uint8_t*>(::operator new[](Size, std::align_val_t(kLineBytes), std::nothrow)));
    if (block.Bytes) block.Size = Size;
    return block;
  }
  // Keeps Block for a later copy; only the largest few are kept.
  void Give(TBlock Block) {
    if (!Block.Bytes) return;
    std::lock_guard<std::mutex> hold(lock_);
    free_.push_back(std::move(Block));
    std::sort(free_.begin(), free_.end(), [](const TBlock& A, const TBlock& B) { return A.Size > B.Size; });
    if (free_.size() > kKept) free_.resize(kKept);
  }

 private:
  static constexpr size_t kKept = 2;
  std::mutex lock_;
  std::vector<TBlock> free_;
};

// Never destroyed: work put off holds copies until its store goes, and the platform's globals
// free the forms' bitmaps only after the function-local statics are gone.
TCopyMemory& CopyMemory() {
  static TCopyMemory* const memory = new TCopyMemory();
  return *memory;
}

// A stretch put off in a store, over the whole of it, and the radius-1 blur that may join it;
// what the store runs when something reads its pixels.
struct TPutOff {
  TStretchPlan Plan;
  const TKernelTable* Kernels = nullptr;
  bool Blurred = false;
  // The source it reads, until the pixels it reads are copied.
  TPixelStore* Source = nullptr;
  TRect Reads;
  // Those pixels, once copied: Reads of the source, rows Stride bytes apart.
  TCopyMemory::TBlock Copy;
  ptrdiff_t CopyStride = 0;
  // The store's mark while this is put off there.
  TContentMark Mark;

  ~TPutOff() { CopyMemory().Give(std::move(Copy)); }

  // The source as the work reads it: the copy when there is one.
  TStretchPlan SourcePlan() const { return Source != nullptr ? Plan : Plan.Within(Reads); }
  TSourceRows SourceRows() const {
    if (Source == nullptr) return TSourceRows{Copy.Bytes.get(), CopyStride};
    Source->Flush();
    return TSourceRows{Source->ReadArea(Reads), Source->Stride()};
  }
  // The work itself, into the store's pixels.
  void Run(uint8_t* Bits, ptrdiff_t Stride) const {
    ++g_done_whole;
    const TStretchPlan plan = SourcePlan();
    const TSourceRows source = SourceRows();
    if (!Blurred) return StretchRows(plan, source, TDestRows{Bits, Stride}, Kernels);
    std::vector<uint8_t*> rows(static_cast<size_t>(Plan.DstHeight));
    for (size_t y = 0; y < rows.size(); ++y) rows[y] = Bits + Stride * ptrdiff_t(y);
    StretchBlurInPlace(plan, source, rows.data(), Kernels);
  }
};

TPixelWork WorkOf(const std::shared_ptr<TPutOff>& Put) {
  return [Put](uint8_t* Bits, ptrdiff_t Stride) { Put->Run(Bits, Stride); };
}

// The stretches put off, by store. An entry lives as long as its store holds the work (the work
// owns it); a store's own is the one whose mark the store has while it still has work put off.
class TPutOffs {
 public:
  void Add(const TPixelStore& Store, const std::shared_ptr<TPutOff>& Put) {
    std::lock_guard<std::mutex> hold(lock_);
    Prune();
    entries_.emplace_back(&Store, Put);
  }
  std::shared_ptr<TPutOff> Find(const TPixelStore& Store) {
    if (!Store.Deferred()) return nullptr;
    const TContentMark mark = Store.Mark();
    std::lock_guard<std::mutex> hold(lock_);
    Prune();
    for (const auto& [store, put] : entries_)
      if (store == &Store)
        if (std::shared_ptr<TPutOff> p = put.lock(); p && p->Mark == mark) return p;
    return nullptr;
  }

 private:
  void Prune() {
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [](const auto& E) { return E.second.expired(); }),
                   entries_.end());
  }
  std::mutex lock_;
  std::vector<std::pair<const TPixelStore*, std::weak_ptr<TPutOff>>> entries_;
};

TPutOffs& PutOffs() {
  static TPutOffs put_offs;
  return put_offs;
}

// Copies Bytes bytes from From to To (on a 16-byte boundary) past the cache: the copy is read
// only if something reads the image it is kept for, and its lines would push out the pass's own.
void CopyPastCache(uint8_t* To, const uint8_t* From, size_t Bytes) {
  size_t k = 0;
#if defined(__SSE2__)
  for (; k + 64 <= Bytes; k += 64) {
    const auto* from = reinterpret_cast<const __m128i*>(From + k);
    auto* to = reinterpret_cast<__m128i*>(To + k);
    const __m128i a = _mm_loadu_si128(from), b = _mm_loadu_si128(from + 1), c = _mm_loadu_si128(from + 2),
                  d = _mm_loadu_si128(from + 3);
    _mm_stream_si128(to, a), _mm_stream_si128(to + 1, b), _mm_stream_si128(to + 2, c), _mm_stream_si128(to + 3, d);
  }
#endif
  std::memcpy(To + k, From + k, Bytes - k);
}

// The band pass of Put's stretch and blur into To by Second. Put's source pixels are copied as
// the pass reads them, and From's work then reads the copy; without memory for the copy, it goes
// on reading the source.
void RunPass(const std::shared_ptr<TPutOff>& Shared, TPixelStore& From, const TStretchPlan& Second, TPixelStore& To,
             const TKernelTable* Kernels) {
  TPutOff& put = *Shared;
  const TStretchPlan first = put.SourcePlan();
  const TSourceRows source = put.SourceRows();
  TSourceRowsNeeded needed;
  const TRect reads = put.Reads;
  const ptrdiff_t stride = ptrdiff_t(((4 * size_t(reads.Width()) + kLineBytes - 1) / kLineBytes) | 1) * ptrdiff_t(kLineBytes);
  const size_t bytes = size_t(reads.Height()) * size_t(stride);
  int32_t copied = reads.Top;
  // The rows are copied just before the pass reads them, so that the stretch finds them in the cache.
  const auto copy_to = [&](int32_t Row) {
    for (; copied <= std::min(Row, reads.Bottom - 1); ++copied)
      CopyPastCache(put.Copy.Bytes.get() + stride * (copied - reads.Top), source.Row(copied) + 4 * size_t(reads.Left),
                    4 * size_t(reads.Width()));
  };
  if (put.Source != nullptr && bytes <= kMaxCopyBytes) {
    put.Copy = CopyMemory().Take(bytes);
    if (put.Copy.Bytes) needed = copy_to;
  }
  To.Flush();
  const TDestRows dest{To.Bits(), To.Stride()};
  const bool stream = 4 * size_t(Second.DstWidth) * size_t(Second.DstHeight) > StretchStreamBytes();
  StretchBlurStretch(first, source, Second, dest, Kernels, stream, needed);
  ++g_passes;
  if (!needed) return;
  // The pass stops once the second stretch has its rows: the rest of the copy is taken now.
  copy_to(reads.Bottom - 1);
  std::atomic_thread_fence(std::memory_order_seq_cst);
  put.CopyStride = stride;
  put.Source = nullptr;
  // From's work was done meanwhile if To's pixels had work put off that read it.
  if (PutOffs().Find(From) == Shared) From.ReplaceDeferred(WorkOf(Shared));
}

}  // namespace

bool FusedFiltersOn() {
  int on = g_on.load(std::memory_order_relaxed);
  if (on < 0) {
    const char* separate = std::getenv("HALVIK_SEPARATE_FILTERS");
    on = separate != nullptr && std::strcmp(separate, "1") == 0 ? 0 : 1;
    g_on.store(on, std::memory_order_relaxed);
  }
  return on == 1;
}

void SetFusedFilters(bool On) { g_on.store(On ? 1 : 0, std::memory_order_relaxed); }

TFusedCounts FusedCounts() { return {g_put_off.load(), g_passes.load(), g_done_whole.load()}; }

bool ServeStretchFused(const TStretchPlan& Plan, const TRect& Reads, bool WholeEnlargement, TPixelStore& From,
                       TPixelStore& To, const TKernelTable* Kernels, const TKeptCall& Kept) {
  if (!FusedFiltersOn() || &From == &To) return false;
  if (const std::shared_ptr<TPutOff> put = PutOffs().Find(From)) {
    // The pass writes To while it reads the put-off stretch's source: they must differ.
    if (!put->Blurred || put->Source == &To || !ReadsRowsInOrder(Plan)) return false;
    RunPass(put, From, Plan, To, Kernels);
    Kept.Finish();
    return true;
  }
  if (!WholeEnlargement) return false;
  // The source is taken where the stretch reads it now, as the stretch would take it, not when
  // the work put off first reads it: a copy of the screen put off shows the screen of this moment.
  From.Flush();
  From.ReadArea(Reads);
  auto put = std::make_shared<TPutOff>();
  put->Plan = Plan, put->Kernels = Kernels, put->Source = &From, put->Reads = Reads;
  // Every pixel will be written anew: nothing put off before is needed.
  To.Discard();
  if (!To.Defer(WorkOf(put), From, TContentMark{NewImageNumber(), 1})) return false;
  Kept.Finish();
  put->Mark = To.Mark();
  PutOffs().Add(To, put);
  ++g_put_off;
  return true;
}

bool ServeBlurFused(TPixelStore& Store, int32_t Radius, const TKeptCall& Kept) {
  if (!FusedFiltersOn() || Radius != 1) return false;
  const std::shared_ptr<TPutOff> put = PutOffs().Find(Store);
  if (!put || put->Blurred) return false;
  put->Blurred = true;
  Kept.Finish();
  // A blur the kept results do not note leaves pixels no note names: in place of the stretch's
  // mark, one that no note has (the blur in place would forget it).
  if (Kept.Dest == nullptr) Store.SetMark(TContentMark{NewImageNumber(), 1});
  put->Mark = Store.Mark();
  return true;
}

}  // namespace halvik
