// The platform the program runs on: the back end installed, or until then a built-in one.
#pragma once

#include "platform/core/Backend.h"

namespace halvik {

// The back end in use. Until one is installed, a built-in one that only has memory bitmaps and
// generic device contexts (its window and screen entries raise EOutOfResources).
TPlatformBackend& Platform();
// Installs a back end (null: the built-in one). The caller keeps ownership.
void SetPlatform(TPlatformBackend* Backend);
// True once a back end other than the built-in one is installed.
bool PlatformInstalled();

}  // namespace halvik
