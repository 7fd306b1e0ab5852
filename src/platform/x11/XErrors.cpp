#include "platform/x11/XErrors.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstdio>
#include <vector>

namespace halvik::x11 {
namespace {

// Everything here runs on the one thread of the message loop.
int g_trap_depth = 0;
int g_counted_errors = 0;
std::vector<Display*> g_quiet;
std::vector<XID> g_ignored;
std::vector<XID> g_may_vanish;

int OnXError(Display* Dpy, XErrorEvent* E) {
  const bool quiet = std::find(g_quiet.begin(), g_quiet.end(), Dpy) != g_quiet.end();
  const bool vanished = (E->error_code == BadWindow || E->error_code == BadDrawable) &&
                        std::find(g_may_vanish.begin(), g_may_vanish.end(), E->resourceid) != g_may_vanish.end();
  const bool ignored =
      vanished || std::find(g_ignored.begin(), g_ignored.end(), E->resourceid) != g_ignored.end();
  if (g_trap_depth > 0 || quiet || ignored) {
    ++g_counted_errors;
    return 0;
  }
  char text[256] = {};
  XGetErrorText(Dpy, E->error_code, text, sizeof text);
  std::fprintf(stderr, "halvik: X error: %s (request %d.%d, resource 0x%lx)\n", text, E->request_code,
               E->minor_code, E->resourceid);
  return 0;
}

// A lost connection ends the process. Xlib's own handler would print its notice and run the
// exit handlers, whose closing of the program's other connection reports the loss once more.
[[noreturn]] int OnXIOError(Display* Dpy) {
  static std::atomic_flag said = ATOMIC_FLAG_INIT;
  if (!said.test_and_set()) {
    const char* name = DisplayString(Dpy);
    std::fprintf(stderr, "halvik: the connection to the X display \"%s\" was lost (the X server ended or closed it)\n",
                 name ? name : "");
    std::fflush(stderr);
  }
  std::_Exit(1);
}

}  // namespace

void InstallErrorHandler() {
  static const bool installed = (XSetErrorHandler(OnXError), XSetIOErrorHandler(OnXIOError), true);
  (void)installed;
}

void SetQuiet(Display* Dpy, bool Quiet) {
  InstallErrorHandler();
  std::erase(g_quiet, Dpy);
  if (Quiet) g_quiet.push_back(Dpy);
}

void IgnoreErrorsAbout(XID Resource) {
  InstallErrorHandler();
  // A handful at most: one per window of ours that someone else destroyed.
  if (std::find(g_ignored.begin(), g_ignored.end(), Resource) == g_ignored.end()) g_ignored.push_back(Resource);
}

void ExpectMayVanish(XID Window) {
  InstallErrorHandler();
  if (std::find(g_may_vanish.begin(), g_may_vanish.end(), Window) == g_may_vanish.end()) g_may_vanish.push_back(Window);
}

int CountedErrors() { return g_counted_errors; }

TErrorTrap::TErrorTrap(Display* Dpy) : dpy_(Dpy), before_(g_counted_errors) {
  InstallErrorHandler();
  ++g_trap_depth;
}

TErrorTrap::~TErrorTrap() {
  XSync(dpy_, False);
  --g_trap_depth;
}

int TErrorTrap::Errors() {
  XSync(dpy_, False);
  return g_counted_errors - before_;
}

int TErrorTrap::ErrorsSeen() const { return g_counted_errors - before_; }

}  // namespace halvik::x11
