#include "platform/core/PixelStore.h"

#include <atomic>

namespace halvik {

uint64_t NewImageNumber() {
  static std::atomic<uint64_t> next{1};
  return next++;
}

bool TPixelStore::UnchangedSince(const TContentMark& Then, const TRect& Area) const {
  std::vector<TRect> changes;
  if (!ChangesSince(Then, changes)) return false;
  for (const TRect& c : changes)
    if (!IsEmpty(Intersect(c, Area))) return false;
  return true;
}

}  // namespace halvik
