// What the X11 back end's own files share: the atoms it uses, what it keeps of each window,
// and small helpers. Nothing outside src/platform/x11 includes this.
#pragma once

#include <X11/Xlib.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/PixelStore.h"
#include "platform/x11/ColorKeyShape.h"
#include "platform/x11/X11Backend.h"
#include "platform/x11/XImageBuffer.h"

namespace halvik::x11 {

// The window's WM_CLASS: fixed, not taken from the title, since other instances' screen copies
// leave out every window of this class.
constexpr const char* kResName = "halvik";
constexpr const char* kResClass = "Halvik";

// X window sizes are 16-bit, and the form's bounds are signed 16-bit values: a client side
// stays within this, and at least 1, as an X window is never empty.
constexpr int kMaxClientSide = 32767;

struct TX11Backend::TAtoms {
  explicit TAtoms(Display* D) {
    auto a = [D](const char* Name) { return XInternAtom(D, Name, False); };
    WmProtocols = a("WM_PROTOCOLS");
    WmDeleteWindow = a("WM_DELETE_WINDOW");
    WmState = a("WM_STATE");
    Utf8String = a("UTF8_STRING");
    NetWmName = a("_NET_WM_NAME");
    NetWmIconName = a("_NET_WM_ICON_NAME");
    NetWmState = a("_NET_WM_STATE");
    NetWmStateAbove = a("_NET_WM_STATE_ABOVE");
    NetWmStateMaxVert = a("_NET_WM_STATE_MAXIMIZED_VERT");
    NetWmStateMaxHorz = a("_NET_WM_STATE_MAXIMIZED_HORZ");
    NetFrameExtents = a("_NET_FRAME_EXTENTS");
    NetRequestFrameExtents = a("_NET_REQUEST_FRAME_EXTENTS");
    NetSupported = a("_NET_SUPPORTED");
    NetWmPid = a("_NET_WM_PID");
    NetWmWindowOpacity = a("_NET_WM_WINDOW_OPACITY");
    WmSelection = a(("WM_S" + std::to_string(DefaultScreen(D))).c_str());
  }
  Atom WmProtocols, WmDeleteWindow, WmState, Utf8String, NetWmName, NetWmIconName, NetWmState, NetWmStateAbove,
      NetWmStateMaxVert, NetWmStateMaxHorz, NetFrameExtents, NetRequestFrameExtents, NetSupported, NetWmPid,
      NetWmWindowOpacity, WmSelection;
};

struct TX11Backend::TWin {
  TWindowListener* Listener = nullptr;
  Window Client = 0;
  Window Frame = 0;  // the top-level window holding the client: the window manager's frame
  GC Gc = nullptr;
  TRect Normal;          // normal-state outer bounds
  bool NormalPending = false;  // Normal is to be applied when the window is next shown normal
  TFrameMetrics Extents;       // _NET_FRAME_EXTENTS
  int OriginX = 0, OriginY = 0;  // the client area's top-left corner on the screen
  int ClientW = 1, ClientH = 1;
  bool Mapped = false;
  bool Gone = false;     // destroyed by another client: no request may name it any more
  bool Unsent = true;    // the server has never had the picture
  std::vector<TRect> Exposed;  // areas whose pixels the server lost since (Expose)
  TContentMark Shown;    // the mark of the bitmap whose whole picture the window last took, if any
  TXState Reported = TXState::Withdrawn;  // the state the form knows
  bool Expecting = false;                 // a state was asked for and the window manager is on it
  TXState Leaving = TXState::Withdrawn;   // the state the window was in when it was asked for
  bool Told = false;
  TRect ToldOuter;
  int ToldW = 0, ToldH = 0;
  bool PaintPending = false;
  uint32_t Background = 0;     // 0x00RRGGBB
  std::vector<uint32_t> Picture;  // the client area's pixels, 0x00RRGGBB, row by row
  std::unique_ptr<TXImageBuffer> Image;
  std::unique_ptr<TColorKeyShape> Shape;
  // The key's pixels show the screen behind, painted from the screen copy, not holes in the
  // bounding shape: a new bounding shape makes the server validate the window tree, and the
  // window manager reshape the frame twice more, each time the key's pixels change. The
  // shape is then the input shape alone.
  bool PaintsBehind = false;
  uint64_t BehindVersion = 0;  // the screen copy's version that the key's pixels show
  int BehindX = 0, BehindY = 0;  // where the client area was on the screen then
  // Where the pointer was last seen over the client area (client coordinates): on the window's
  // own pixels it tells each move; over the key's holes, which pass it on, it is where it left them.
  bool PointerKnown = false;
  int PointerX = 0, PointerY = 0;
  // Pictures in a row whose rows nearly all changed (a video behind the window), and the pictures
  // since: then the rows are copied without comparing, and compared every fourth time.
  int BusyRuns = 0, BusyReads = 0;
};

inline bool IsAscii(const std::string& S) {
  return std::all_of(S.begin(), S.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace halvik::x11
