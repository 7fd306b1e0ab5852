// X protocol errors are never fatal here. Outside a trap they are reported on stderr; inside
// a trap, on a quiet connection (the screen copy's, where windows vanish at any moment) or for
// a window known to be gone, they are only counted.
#pragma once

#include <X11/Xlib.h>

namespace halvik::x11 {

// Installs the process's X error handlers (once; later calls do nothing). A lost connection
// ends the process with exit status 1 after one line on stderr.
void InstallErrorHandler();

// Errors on this connection are counted, never reported (until SetQuiet(Dpy, false)).
void SetQuiet(Display* Dpy, bool Quiet);
// Errors about this resource are counted, never reported: it was destroyed by someone else
// and requests already on their way may still name it.
void IgnoreErrorsAbout(XID Resource);
// Only the errors that say this window is gone (BadWindow, BadDrawable) are counted, never
// reported: another client may destroy it at any moment, and the notice of it comes later
// than the answer to a request that named it.
void ExpectMayVanish(XID Window);

// Counts the errors that arrive while it lives; XSync on destruction or Errors() makes sure the
// requests made so far have been answered.
class TErrorTrap {
 public:
  explicit TErrorTrap(Display* Dpy);
  ~TErrorTrap();
  TErrorTrap(const TErrorTrap&) = delete;
  TErrorTrap& operator=(const TErrorTrap&) = delete;
  // Errors so far, after a round trip.
  int Errors();
  // Errors so far without a round trip (those whose requests have been answered already).
  int ErrorsSeen() const;

 private:
  Display* dpy_;
  int before_;
};

// Errors counted so far on quiet connections, in traps and about ignored resources.
int CountedErrors();

}  // namespace halvik::x11
