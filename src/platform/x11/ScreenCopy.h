// The screen as it is behind the program's own windows, the way a screen copy on Windows
// leaves windows with display affinity out. It works on an X connection of its own.
//
// With Composite (and RENDER, XFixes and DAMAGE) the root's children are redirected (automatic
// mode, so the server still shows them) and the copy is composed in a pixmap of the screen's
// size from the root background and every other viewable top-level window the screen shows
// (under a compositing manager, those drawn into since their map), bottom to top, each clipped
// to its shape; every top-level window of this program (its own, and those of other
// instances, known by their WM_CLASS) is left out. The composed screen is kept across
// calls, in the server and in a shadow here: each call composes and reads back only what
// changed (TKeptComposition, which also takes the program's windows but the off-screen
// background out of the redirection), or, with HALVIK_FULL_SCREEN_COPY=1, everything
// (TFullComposition, the reference the kept one is tested against).
//
// Without Composite it reads the screen as shown, own windows included, and says so once.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/Xrender.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/shared/ChangeHistory.h"
#include "platform/core/DeviceContext.h"
#include "platform/x11/Composition.h"

namespace halvik::x11 {

class TRootBackground;
class TXImageBuffer;

class TScreenCopy {
 public:
  // Opens its own connection to the display named DisplayName. Call before the program's first
  // window exists. Full forces the full composition on every call. Raises EOutOfResources when
  // the display cannot be opened.
  TScreenCopy(const std::string& DisplayName, TOwnWindows Own, bool Full);
  ~TScreenCopy();
  TScreenCopy(const TScreenCopy&) = delete;
  TScreenCopy& operator=(const TScreenCopy&) = delete;

  bool Composited() const { return composition_ != nullptr; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  // Reads Dst.Width x Dst.Height pixels from (X, Y) of the screen; the area lies inside it.
  // False when the copy failed (windows that vanish meanwhile are no failure).
  bool Read(int X, int Y, const TPixelRect& Dst);
  // Copies the whole screen into a store of the screen's size, writing only what changed since
  // the store last received it (all of it with Plain). Unless Plain or Full, the copy is put off
  // in the store and each area is painted, read back and written when first read. False when
  // it cannot (the composed screen could not be read, or Plain without a composition), and
  // nothing is written then.
  bool CopyWholeInto(TPixelStore& Store, bool Plain);
  // The composed screen in Area, which lies inside the screen, brought up to date there: what
  // shows behind this program's windows. Its rows are Stride bytes apart. Null without a
  // composition, when the screen is read as shown, this program's windows in it.
  const uint32_t* Behind(const TRect& Area, ptrdiff_t& Stride);
  // The composed screen's version, and the areas that changed since an earlier one; false when
  // those are no longer known.
  uint64_t Version() const { return history_->Version(); }
  bool ChangesSince(uint64_t Version, std::vector<TRect>& Out) const { return history_->ChangesSince(Version, Out); }
  // Waits until the server has answered everything this copy's connection sent, so that the
  // events of whatever the server did before now are queued for the next Read (for tests).
  void Settle();

 private:
  class TComposedSource;
  class TShownSource;
  bool ReadShown(int X, int Y, const TPixelRect& Dst);
  // Brings the shadow up to date; false when a part of it could not be read back.
  bool Update();
  // Learns what changed on the screen and notes it in the history; the shadow is stale there.
  void Collect();
  // Where a read-back also writes what it finds changed: a store's memory taking an area, and
  // the areas written there so far.
  struct TSink {
    uint8_t* Bits;
    ptrdiff_t Stride;
    std::vector<TRect> Written;
  };
  // Brings the shadow up to date inside Area; what it reads back and finds changed also goes
  // to Sink, when given.
  void Bring(const TRect& Area, TSink* Sink = nullptr);
  // Reads an area of the composed screen (at (FromX, FromY) of From) into the shadow and appends
  // to Differ where it differed from what the shadow held, writing that to Sink too when given;
  // false on an X error.
  // Kept: an area that keeps changing nearly everywhere (a video) may be copied uncompared.
  bool ReadBack(const XRectangle& Area, std::vector<TRect>& Differ, Drawable From, int FromX, int FromY,
                TSink* Sink = nullptr, bool Kept = false);
  bool ReadBack(const XRectangle& Area, std::vector<TRect>& Differ) { return ReadBack(Area, Differ, canvas_, Area.x, Area.y); }

  Display* dpy_ = nullptr;
  Window root_;
  int width_, height_, depth_;
  Visual* visual_;
  Pixmap canvas_ = 0;
  Picture canvas_picture_ = 0;
  std::unique_ptr<TRootBackground> background_;
  std::unique_ptr<TComposition> composition_;
  std::unique_ptr<TXImageBuffer> image_;  // a band of rows (composed) or the area read (shown)
  std::vector<uint32_t> shadow_;  // the composed screen, 0x00RRGGBB, row by row
  std::shared_ptr<TChangeHistory> history_ = std::make_shared<TChangeHistory>();  // what changed in the shadow
  std::vector<XRectangle> changed_;
  std::vector<TRect> stale_;  // areas of the shadow behind the screen, none overlapping another
  // The parts of stale_ that the current version alone made stale: the shadow holds the version
  // before there, so reading them tells what really changed (a redraw of the same pixels, a
  // terminal's whole screen for a few characters), and the history is narrowed to that.
  std::vector<TRect> fresh_;
  uint64_t fresh_version_ = 0;
  std::vector<uint32_t> band_;  // a band of rows read back and converted, before it is compared
  bool full_ = false;
  std::shared_ptr<TScreenCopy*> alive_ = std::make_shared<TScreenCopy*>(this);  // what copies put off read through
  bool reread_ = false;  // a part of the shadow could not be read back: read it whole
  // A large area where the read-back found nearly every row changed, the times in a row it did,
  // and the read-backs there since: there the comparing cannot pay (a video), and is done only
  // every fourth time, to notice when it stops.
  TRect busy_{};
  int busy_runs_ = 0, busy_reads_ = 0;
};

}  // namespace halvik::x11
