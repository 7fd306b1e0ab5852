// The form's state set by assigning WindowState alone, as any program may do with the class
// library's form, on whatever back end runs it: from normal, maximized and minimized (from
// either) to each of the others. Each step gives the state assigned and whether the form's outer
// bounds are then the maximized ones, or the normal ones it had before it was first maximized (a
// minimized form gives its normal bounds). A back end that kept a maximized window's bounds as
// its normal ones would bring it back from maximized, or from minimized after maximized, at the
// maximized size.
#pragma once

#include "platform/core/Backend.h"

namespace halvik::testing {

struct TStateAssignment {
  const char* Where;
  TWindowState State;  // assigned, and then the form's
  bool Maximized;      // the form's outer bounds are the maximized ones (else the normal ones)
};

inline constexpr TStateAssignment kStateAssignments[] = {
    {"maximized", TWindowState::wsMaximized, true},
    {"normal from maximized", TWindowState::wsNormal, false},
    {"maximized again", TWindowState::wsMaximized, true},
    {"minimized from maximized", TWindowState::wsMinimized, false},
    {"normal from minimized after maximized", TWindowState::wsNormal, false},
    {"minimized from normal", TWindowState::wsMinimized, false},
    {"maximized from minimized", TWindowState::wsMaximized, true},
    {"minimized from maximized again", TWindowState::wsMinimized, false},
    {"maximized from minimized after maximized", TWindowState::wsMaximized, true},
    {"normal at last", TWindowState::wsNormal, false},
};

}  // namespace halvik::testing
