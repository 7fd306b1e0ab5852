/*
 * Keeps one process-wide back end pointer that starts at a built-in memory-only back end.
 * SetPlatform swaps the pointer. PlatformInstalled reports whether it has moved off the built-in
 * one. The built-in back end answers window and screen queries with null, zero or empty values. It
 * raises EOutOfResources where it would need to produce a window, a timer or a message loop.
 */
#include "platform/shared/Platform.h"

#include "platform/core/Exceptions.h"
#include "platform/shared/GenericBackend.h"

namespace halvik {
namespace {

// Bitmaps and memory contexts only: enough for the image code and its tools.
class TMemoryOnlyBackend : public TGenericPixelBackend {
 public:
  std::string Name() const override { return "memory"; }
  HDC GetDC(TWindowId) override { return nullptr; }
  int ReleaseDC(TWindowId, HDC) override { return 0; }
  int ScreenWidth() override { return 0; }
  int ScreenHeight() override { return 0; }
  void SetApplicationTitle(const std::string&) override {}
  void SetApplicationListener(TApplicationListener*) override {}
  TShowCommand StartupShowCommand() override { return TShowCommand::Normal; }
  TFrameMetrics FrameMetrics(const TWindowParams&) override { return {}; }
  // With no window to return, this raises instead, as StartTimer and RunMessageLoop do.
  TWindowId CreateFormWindow(const TWindowParams&, TWindowListener*) override { Fail(); }
  void DestroyFormWindow(TWindowId) override {}
  void ShowFormWindow(TWindowId, TWindowState) override {}
  void HideFormWindow(TWindowId) override {}
  void SetWindowBounds(TWindowId, const TRect&) override {}
  void InvalidateWindow(TWindowId) override {}
  TTimerId StartTimer(unsigned, std::function<void()>) override { Fail(); }
  void StopTimer(TTimerId) override {}
  void RunMessageLoop() override { Fail(); }
  void Terminate() override {}
  void ShowException(const std::string&) override {}

 private:
  // Being noreturn lets the non-void overrides above end without a return statement.
  [[noreturn]] static void Fail() {
    throw EOutOfResources("No window system: install a platform back end first");
  }
};

// Never destroyed: exit processing may still ask for the platform after other statics are gone.
TMemoryOnlyBackend* const g_memory_backend = new TMemoryOnlyBackend();
TPlatformBackend* g_backend = g_memory_backend;

}  // namespace

TPlatformBackend& Platform() { return *g_backend; }
// Null falls back to the built-in back end, so g_backend is never null and Platform() can always
// dereference it.
void SetPlatform(TPlatformBackend* Backend) { g_backend = Backend ? Backend : g_memory_backend; }
bool PlatformInstalled() { return g_backend != g_memory_backend; }

}  // namespace halvik
