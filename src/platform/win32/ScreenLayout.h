// The monitors as Windows arranges them: the virtual screen that holds them all, where each one
// lies, its work area and its density. The back end presents the virtual screen as the
// program's screen, so that the program's coordinates count from its top-left corner, and uses
// the monitors to bring a form back onto one. Windows coordinates count from the primary
// monitor's top-left corner, and monitors left of or above it have negative ones.
#pragma once

#include <vector>

#include "platform/core/Geometry.h"

namespace halvik::win32 {

struct TMonitor {
  TRect Bounds;          // in Windows' coordinates
  TRect Work;            // the part not taken by the taskbar and other desktop toolbars
  unsigned Dpi = 96;     // its density, as a per-monitor aware program sees it
  bool Primary = false;
};

struct TScreenLayout {
  TRect Virtual;                   // the smallest rectangle holding every monitor
  std::vector<TMonitor> Monitors;  // at least one
};

// The layout as the source in use gives it now: Windows', unless a test replaced it.
TScreenLayout ReadScreenLayout();

// The function that reads the layout; a test puts a stand-in in its place to arrange monitors
// that its display does not have. Returns the one it replaces; nullptr goes back to Windows'.
using TScreenLayoutSource = TScreenLayout (*)();
TScreenLayoutSource ReplaceScreenLayout(TScreenLayoutSource Source);

// The monitor that shares the most pixels with R, or, when none does, the one closest to it;
// null only for a layout without monitors.
const TMonitor* NearestMonitor(const TRect& R, const TScreenLayout& Layout);

// Whether R shares a pixel with some monitor.
bool LiesOnAMonitor(const TRect& R, const TScreenLayout& Layout);

// R where it is when it shares a pixel with some monitor; otherwise R moved, at its size, into
// the work area of the monitor closest to it, whole where it fits, else with its top-left corner
// at the work area's, so that its title bar can be reached.
TRect PlaceOnAMonitor(const TRect& R, const TScreenLayout& Layout);

}  // namespace halvik::win32
