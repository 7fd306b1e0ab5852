// How failed checks print a window state, a point and a rectangle, instead of their bytes.
#pragma once

#include <ostream>

#include "platform/core/Backend.h"

namespace halvik {

inline void PrintTo(TWindowState State, std::ostream* Out) {
  *Out << (State == TWindowState::wsNormal ? "wsNormal" : State == TWindowState::wsMinimized ? "wsMinimized" : "wsMaximized");
}

inline void PrintTo(const TPoint& P, std::ostream* Out) { *Out << "(" << P.X << ", " << P.Y << ")"; }

inline void PrintTo(const TRect& R, std::ostream* Out) {
  *Out << "(" << R.Left << ", " << R.Top << ") " << R.Width() << " x " << R.Height();
}

}  // namespace halvik
