#include "platform/core/PixelStore.h"

#include <atomic>

namespace halvik {

uint64_t NewImageNumber() {
  static std::atomic<uint64_t> next{1};
  return next++;
}

}  // namespace halvik
