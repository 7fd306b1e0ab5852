#include "filters/FilterAssert.h"

#include <cstdio>
#include <cstdlib>

namespace halvik {

void AssertionFailed(const char* Condition, const char* File, int Line) {
  std::fprintf(stderr, "%s:%d: assertion failed: %s\n", File, Line, Condition);
  std::fflush(stderr);
  std::abort();
}

}  // namespace halvik
