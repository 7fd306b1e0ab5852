#include "filters/KeptResults.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/core/ChangeHistory.h"

namespace halvik {
namespace {

std::atomic<int> g_on{-1};  // -1: not yet read from the environment
std::atomic<uint64_t> g_skipped{0}, g_deferred{0}, g_computed{0};

// The marks of filter results: one image number for all, a version for each result.
TContentMark NewResultMark() {
  static const uint64_t image = NewImageNumber();
  static std::atomic<uint64_t> version{1};
  return TContentMark{image, version++};
}

// Whether source pixels marked Now are, where a stretch reads them (Reads), those that were
// marked Then.
bool SameInput(const TContentMark& Then, const TContentMark& Now, const TRect& Reads) {
  return Then.Image != 0 && (Then == Now || UnchangedBetween(Then, Now, Reads));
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
  return TKeptCall{false, Store, NewResultMark(), std::move(How)};
}

}  // namespace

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
  if (!KeptResultsOn() || from == nullptr || to == nullptr || &from->Innermost() == &to->Innermost() ||
      Plan.DstLeft != 0 || Plan.DstTop != 0 || Plan.DstWidth != Dest.Width() || Plan.DstHeight != Dest.Height())
    return call;
  // Work put off on the source is done first, where the stretch reads: its mark then says
  // what it holds there.
  from->Flush();
  from->ReadArea(Reads);
  const TContentMark input = from->Mark();
  if (input.Image == 0) return call;
  const auto had = std::dynamic_pointer_cast<TFilterDerivation>(to->Derivation());
  const bool same = had && had->Plan == Plan && SameInput(had->Input, input, Reads);
  if (same && had->BlurRadius < 0) {
    had->Input = input;  // the same pixels, from a later source that is equal where it is read
    ++g_skipped;
    call.Done = true;
    return call;
  }
  if (same && !to->Deferred()) {
    // The destination holds this stretch blurred: the stretch is put off, so that a blur of
    // the same radius can take those pixels back.
    auto pending = NewDerivation(Plan, input, -1);
    pending->UnderMark = to->Mark(), pending->Under = had;
    if (to->Defer(std::move(Write), *from, NewResultMark(), pending)) {
      ++g_deferred;
      call.Done = true;
      return call;
    }
  }
  // Every pixel is written anew: a rewrite put off is not needed.
  to->DropDeferred();
  return Computes(to, NewDerivation(Plan, input, -1));
}

TKeptCall BeginKeptBlur(TABitmap& Bitmap, int32_t Radius) {
  TKeptCall call;
  TPixelStore* store = Bitmap.Store();
  if (!KeptResultsOn() || store == nullptr || Radius < 0) return call;
  const auto had = std::dynamic_pointer_cast<TFilterDerivation>(store->Derivation());
  if (!had) return call;
  if (store->Deferred() && had->Under && had->Under->BlurRadius == Radius && store->DropDeferred()) {
    // The pixels the stretch put off would replace are this blur of it.
    had->Under->Input = had->Input;
    store->SetMark(had->UnderMark, had->Under);
    ++g_skipped;
    call.Done = true;
    return call;
  }
  if (had->BlurRadius >= 0) return call;
  return Computes(store, NewDerivation(had->Plan, had->Input, Radius));
}

}  // namespace halvik
