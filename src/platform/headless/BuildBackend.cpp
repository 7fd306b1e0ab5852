// The build back end of the test programs that run the program on the headless desktop: one of
// 1920 x 1080.
#include "platform/core/Backend.h"
#include "platform/headless/HeadlessBackend.h"

namespace halvik {

std::unique_ptr<TPlatformBackend> CreateBuildBackend() { return std::make_unique<THeadlessBackend>(1920, 1080); }

}  // namespace halvik
