#include "filters/KeptResults.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iterator>
#include <mutex>
#include <utility>

#include "filters/KernelInterface.h"
#include "filters/PartialFilters.h"
#include "filters/StretchVectorDriver.h"

namespace halvik {
namespace {

std::atomic<int> g_on{-1};  // -1: not yet read from the environment
std::atomic<uint64_t> g_skipped{0}, g_deferred{0}, g_computed{0}, g_patched{0};

// Source changes that reach more than this share of the destination are not worth computing
// in part: everything is computed, which the vector kernels do fastest.
constexpr int kPartialPercent = 50;

// A new image for a result computed whole, and its first version.
std::shared_ptr<TChangeHistory> NewResultImage() { return std::make_shared<TChangeHistory>(); }
TContentMark MarkOf(const TChangeHistory& History) { return TContentMark{History.Image(), History.Version()}; }

// How the results last noted or looked up came about, by their marks: the frame tick keeps
// looking up its few, so they stay; a result whose entry is gone is computed again.
class TDerivations {
 public:
  void Note(const TContentMark& Mark, std::shared_ptr<TFilterDerivation> How) {
    std::lock_guard<std::mutex> hold(lock_);
    Drop(Mark);
    entries_.emplace_back(Mark, std::move(How));
    if (entries_.size() > kKept) entries_.pop_front();
  }
  std::shared_ptr<TFilterDerivation> Find(const TContentMark& Mark) {
    if (Mark.Image == 0) return nullptr;
    std::lock_guard<std::mutex> hold(lock_);
    std::shared_ptr<TFilterDerivation> how = Drop(Mark);
    if (how) entries_.emplace_back(Mark, how);
    return how;
  }

 private:
  // Takes the entry of Mark out, if there is one.
  std::shared_ptr<TFilterDerivation> Drop(const TContentMark& Mark) {
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
      if (it->first == Mark) {
        std::shared_ptr<TFilterDerivation> how = std::move(it->second);
        entries_.erase(std::next(it).base());
        return how;
      }
    return nullptr;
  }

  static constexpr size_t kKept = 64;
  std::mutex lock_;
  std::deque<std::pair<TContentMark, std::shared_ptr<TFilterDerivation>>> entries_;
};

TDerivations& Derivations() {
  static TDerivations derivations;
  return derivations;
}

std::shared_ptr<TFilterDerivation> NewDerivation(const TStretchPlan& Plan, const TContentMark& Input,
                                                 int32_t BlurRadius) {
  auto how = std::make_shared<TFilterDerivation>();
  how->Plan = Plan, how->Input = Input, how->BlurRadius = BlurRadius;
  return how;
}

// A call that computes into Store, whose pixels then came about as How says.
TKeptCall Computes(TPixelStore* Store, std::shared_ptr<TFilterDerivation> How) {
  ++g_computed;
  return TKeptCall{false, Store, std::move(How)};
}

// Marks Store's pixels, computed in part from those of a result of History's image, as its next
// version, which differs from that in Areas, and notes How they came about.
void NoteNextVersion(TPixelStore& Store, std::shared_ptr<TFilterDerivation> How, const std::vector<TRect>& Areas) {
  TChangeHistory& history = *How->History;
  history.Changed(Areas);
  const TContentMark mark = MarkOf(history);
  Store.SetMark(mark, How->History);
  Derivations().Note(mark, std::move(How));
  ++g_patched;
}

// The source areas inside Reads that changed since the source was marked Then, with the store's
// mark now Now: true with none when it is the same, false when not known.
bool ReadChanges(TPixelStore& Source, const TRect& Reads, const TContentMark& Then, const TContentMark& Now,
                 std::vector<TRect>& Changed) {
  if (Then == Now) return true;
  std::vector<TRect> all;
  if (!Source.ChangesSince(Then, all)) return false;
  for (const TRect& a : all)
    if (const TRect r = Intersect(a, Reads); !IsEmpty(r)) Changed.push_back(r);
  return true;
}

// Whether Areas of Dest, which may overlap, cover little enough of it to compute them alone.
bool FewPixels(const std::vector<TRect>& Areas, const TABitmap& Dest) {
  int64_t pixels = 0;
  for (const TRect& a : Areas) pixels += int64_t(a.Width()) * a.Height();
  return pixels * 100 <= int64_t(Dest.Width()) * Dest.Height() * kPartialPercent;
}

}  // namespace

void TKeptCall::Finish() const {
  if (Dest == nullptr || !How) return;
  How->History = NewResultImage();
  const TContentMark mark = MarkOf(*How->History);
  Dest->SetMark(mark, How->History);
  Derivations().Note(mark, How);
}

bool KeptResultsOn() {
  int on = g_on.load(std::memory_order_relaxed);
  if (on < 0) {
    const char* plain = std::getenv("HALVIK_PLAIN_FILTERS");
    on = plain != nullptr && std::strcmp(plain, "1") == 0 ? 0 : 1;
    g_on.store(on, std::memory_order_relaxed);
  }
  return on == 1;
}

void SetKeptResults(bool On) { g_on.store(On ? 1 : 0, std::memory_order_relaxed); }

TKeptResultCounts KeptResultCounts() {
  return {g_skipped.load(), g_deferred.load(), g_computed.load(), g_patched.load()};
}

TKeptCall BeginKeptStretch(const TStretchPlan& Plan, const TRect& Reads, TABitmap& Source, TABitmap& Dest,
                           TPixelWork Write) {
  TKeptCall call;
  TPixelStore* from = Source.Store();
  TPixelStore* to = Dest.Store();
  // Only a stretch over the whole destination has a result that its source alone decides.
  if (!KeptResultsOn() || from == nullptr || to == nullptr || from == to || Plan.DstLeft != 0 || Plan.DstTop != 0 ||
      Plan.DstWidth != Dest.Width() || Plan.DstHeight != Dest.Height())
    return call;
  // A copy put off on the source is taken first, where the stretch reads: its mark then says
  // what it holds there. A rewrite put off is not done: its mark already says that.
  from->Flush();
  if (!from->Deferred()) from->ReadArea(Reads);
  const TContentMark input = from->Mark();
  if (input.Image == 0) return call;
  const TContentMark held = to->Mark();
  const auto had = Derivations().Find(held);
  std::vector<TRect> changed;
  if (!had || !(had->Plan == Plan) || !ReadChanges(*from, Reads, had->Input, input, changed)) {
    to->Discard();  // every pixel is written anew: nothing put off is needed
    return Computes(to, NewDerivation(Plan, input, -1));
  }
  if (changed.empty() && had->BlurRadius < 0) {
    had->Input = input;  // the same pixels, from a later source that is equal where it is read
    ++g_skipped;
    call.Done = true;
    return call;
  }
  std::vector<TRect> reached = AreasReading(Plan, changed);
  const bool few = FewPixels(reached, Dest);
  if (had->BlurRadius < 0 && few) {
    // The destination holds this stretch of the source as it was: the pixels that read what
    // changed are written again.
    uint8_t* bits = to->Bits();
    RestretchAreas(Plan, TSourceRows{from->ReadArea(Reads), from->Stride()}, TDestRows{bits, to->Stride()}, reached,
                   ActiveKernelTable());
    auto how = NewDerivation(Plan, input, -1);
    how->History = had->History;
    NoteNextVersion(*to, std::move(how), reached);
    call.Done = true;
    return call;
  }
  // The destination holds this stretch blurred: the stretch is put off, so that a blur of the
  // same radius can take those pixels back, and redo only what changed (radius 1 alone).
  if (had->BlurRadius >= 0 && (changed.empty() || (had->BlurRadius == 1 && few))) {
    auto pending = NewDerivation(Plan, input, -1);
    pending->UnderMark = held, pending->Under = had;
    pending->Changed = std::move(reached);
    pending->Source = from, pending->Reads = Reads;
    pending->History = NewResultImage();
    const TContentMark mark = MarkOf(*pending->History);
    if (to->Defer(std::move(Write), *from, mark)) {
      Derivations().Note(mark, pending);
      ++g_deferred;
      call.Done = true;
      return call;
    }
  }
  to->Discard();
  return Computes(to, NewDerivation(Plan, input, -1));
}

TKeptCall BeginKeptBlur(TABitmap& Bitmap, int32_t Radius) {
  TKeptCall call;
  TPixelStore* store = Bitmap.Store();
  if (!KeptResultsOn() || store == nullptr || Radius < 0) return call;
  const auto had = Derivations().Find(store->Mark());
  if (!had) return call;
  if (had->Under && had->Under->BlurRadius == Radius) {
    // The pixels the stretch put off would replace are this blur of it, unless something read
    // the stretch meanwhile and it was done.
    const bool put_off = store->Deferred();
    if (store->Discard() == had->UnderMark) {
      call.Done = true;
      if (had->Changed.empty()) {
        had->Under->Input = had->Input;
        ++g_skipped;
        return call;
      }
      // The stretch was not done, so its source is alive and as it was when it was put off.
      TPixelStore& from = *had->Source;
      uint8_t* bits = store->Bits();
      const std::vector<TRect> areas =
          ReblurAreas(had->Plan, TSourceRows{from.ReadArea(had->Reads), from.Stride()}, bits,
                      store->Stride(), Bitmap.Width(), Bitmap.Height(), had->Changed, ActiveKernelTable());
      auto how = NewDerivation(had->Plan, had->Input, Radius);
      how->History = had->Under->History;
      NoteNextVersion(*store, std::move(how), areas);
      return call;
    }
    // The pixels beneath were not that blur (work put off before the stretch, not yet done),
    // and the stretch is dropped with them: it is done now, for the blur below.
    if (put_off) {
      TPixelStore& from = *had->Source;
      from.Flush();
      StretchRows(had->Plan, TSourceRows{from.ReadArea(had->Reads), from.Stride()},
                  TDestRows{store->Bits(), store->Stride()}, ActiveKernelTable());
    }
  }
  if (had->BlurRadius >= 0) return call;
  return Computes(store, NewDerivation(had->Plan, had->Input, Radius));
}

}  // namespace halvik
