// The back end of the halvik program built headless: it has no display to show a window on, so
// a person who starts it learns in one line what it is rather than meet the headless desktop's
// idle message loop. The tests run the program on halvik_headless_build's desktop instead.
#include <cstdio>
#include <cstdlib>

#include "platform/core/Backend.h"

namespace halvik {

std::unique_ptr<TPlatformBackend> CreateBuildBackend() {
  std::fputs("halvik: this build has no display back end (HALVIK_BACKEND=headless, for the tests); "
             "build it with -DHALVIK_BACKEND=x11 to run it\n",
             stderr);
  std::exit(2);
}

}  // namespace halvik
