#include "filters/KeptResults.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iterator>
#include <mutex>
#include <utility>

namespace halvik {
namespace {

std::atomic<int> g_on{-1};  // -1: not yet read from the environment
std::atomic<uint64_t> g_skipped{0}, g_deferred{0}, g_computed{0};

// The image number of filter results: each result is a version of it.
uint64_t ResultImage() {
  static const uint64_t image = NewImageNumber();
  return image;
}

TContentMark NewResultMark() {
  static std::atomic<uint64_t> version{1};
  return TContentMark{ResultImage(), version++};
}

// How the results last noted or looked up came about, by their marks: the frame tick keeps
// looking up its few, so they stay; a result whose entry is gone is computed again.
class TDerivations {
 public:
  void Note(const TContentMark& Mark, std::shared_ptr<TFilterDerivation> How) {
    std::lock_guard<std::mutex> hold(lock_);
    Drop(Mark.Version);
    entries_.emplace_back(Mark.Version, std::move(How));
    if (entries_.size() > kKept) entries_.pop_front();
  }
  std::shared_ptr<TFilterDerivation> Find(const TContentMark& Mark) {
    if (Mark.Image != ResultImage()) return nullptr;
    std::lock_guard<std::mutex> hold(lock_);
    std::shared_ptr<TFilterDerivation> how = Drop(Mark.Version);
    if (how) entries_.emplace_back(Mark.Version, how);
    return how;
  }

 private:
  // Takes the entry of Version out, if there is one.
  std::shared_ptr<TFilterDerivation> Drop(uint64_t Version) {
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
      if (it->first == Version) {
        std::shared_ptr<TFilterDerivation> how = std::move(it->second);
        entries_.erase(std::next(it).base());
        return how;
      }
    return nullptr;
  }

  static constexpr size_t kKept = 64;
  std::mutex lock_;
  std::deque<std::pair<uint64_t, std::shared_ptr<TFilterDerivation>>> entries_;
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

}  // namespace

void TKeptCall::Finish() const {
  if (Dest == nullptr || !How) return;
  const TContentMark mark = NewResultMark();
  Dest->SetMark(mark);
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

TKeptResultCounts KeptResultCounts() { return {g_skipped.load(), g_deferred.load(), g_computed.load()}; }

TKeptCall BeginKeptStretch(const TStretchPlan& Plan, const TRect& Reads, TABitmap& Source, TABitmap& Dest,
                           TPixelWork Write) {
  TKeptCall call;
  TPixelStore* from = Source.Store();
  TPixelStore* to = Dest.Store();
  // Only a stretch over the whole destination has a result that its source alone decides.
  if (!KeptResultsOn() || from == nullptr || to == nullptr || from == to || Plan.DstLeft != 0 || Plan.DstTop != 0 ||
      Plan.DstWidth != Dest.Width() || Plan.DstHeight != Dest.Height())
    return call;
  // Work put off on the source is done first, where the stretch reads: its mark then says
  // what it holds there.
  from->Flush();
  from->ReadArea(Reads);
  const TContentMark input = from->Mark();
  if (input.Image == 0) return call;
  const TContentMark held = to->Mark();
  const auto had = Derivations().Find(held);
  const bool same = had && had->Plan == Plan && (had->Input == input || from->UnchangedSince(had->Input, Reads));
  if (same && had->BlurRadius < 0) {
    had->Input = input;  // the same pixels, from a later source that is equal where it is read
    ++g_skipped;
    call.Done = true;
    return call;
  }
  if (same) {
    // The destination holds this stretch blurred: the stretch is put off, so that a blur of
    // the same radius can take those pixels back.
    auto pending = NewDerivation(Plan, input, -1);
    pending->UnderMark = held, pending->Under = had;
    const TContentMark mark = NewResultMark();
    if (to->Defer(std::move(Write), *from, mark)) {
      Derivations().Note(mark, pending);
      ++g_deferred;
      call.Done = true;
      return call;
    }
  }
  // Every pixel is written anew: nothing put off is needed.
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
    if (store->Discard() == had->UnderMark) {
      had->Under->Input = had->Input;
      ++g_skipped;
      call.Done = true;
      return call;
    }
  }
  if (had->BlurRadius >= 0) return call;
  return Computes(store, NewDerivation(had->Plan, had->Input, Radius));
}

}  // namespace halvik
