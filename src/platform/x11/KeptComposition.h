// The composition kept between calls. It follows the root's top-level windows by their events
// (created, destroyed, mapped, unmapped, moved, sized, restacked, reparented, circulated), their
// content by DAMAGE, their shapes by ShapeNotify, the root background by its setters' properties and by
// damage to the root where no window covers it, and a compositing manager by its selection.
// Each call learns the region that changed since the last one, and only the parts of it that are
// read are painted. A call with nothing queued sends nothing to the server; a call with changes
// makes one round trip to learn the changed region (two when the root itself was drawn on),
// whatever the number of windows.
#pragma once

#include <X11/extensions/Xdamage.h>

#include <unordered_map>

#include "platform/x11/Composition.h"
#include "platform/x11/DrawnWindows.h"

namespace halvik::x11 {

class TKeptComposition : public TComposition {
 public:
  // Call on a connection of the composition's own: it takes that connection's events.
  TKeptComposition(const TCanvas& Canvas, TRootBackground& Background, TOwnWindows Own);
  ~TKeptComposition() override;
  // Takes the events and damage since the last call: what changed is painted when asked.
  void Collect(std::vector<XRectangle>& Changed) override;
  void Compose(const std::vector<XRectangle>& Areas) override;
  // The pixmap of the one opaque window that covers Box, in the canvas's format, when no other
  // painted window lies above it there: a video's changed frame is read straight from it, not
  // composed into the canvas first.
  Drawable Straight(const XRectangle& Box, int& X, int& Y) const override;

 private:
  struct TWin {
    int X = 0, Y = 0, W = 1, H = 1, Border = 0;  // outer corner of the border, inner size
    bool Mapped = false;
    bool Known = false;     // attributes read since the last map: Drawable and Format hold
    bool Drawable = false;  // painted into the copy: InputOutput, a RENDER format, not ours
    bool Solid = false;     // draws anything at all (not InputOnly): it covers the root
    bool Own = false;       // this program's: never painted, taken as covering its whole box
    bool Shaped = true;     // has a bounding shape of its own (until known, taken as shaped)
    bool Unredirected = false;  // taken out of the redirection: it stays out while it lives
    XRenderPictFormat* Format = nullptr;
    Damage Dmg = 0;
    bool Damaged = false;
    Pixmap Pix = 0;
    Picture Pic = 0;
    XserverRegion Shape = 0;  // bounding shape in screen coordinates
    XRectangle Outer() const;
    // Painted over every pixel of its box, hiding all beneath: a rectangle of opaque pixels.
    bool Opaque(bool Compositor) const;
  };

  void Load();
  void Apply(const XEvent& E);  // one event into the model
  TWin* Find(Window W);
  void Add(Window W, int X, int Y, int Width, int Height, int Border);
  void Remove(Window W);
  // Whether the server lists W among the root's children. A compositing manager's overlay
  // window (and the screen saver's) is created under the root but never listed: it shows the
  // composed screen, this program's window included, and is no window of the desktop. Windows
  // already gone or reparented are not listed either; their own events follow.
  bool Listed(Window W);
  void Restack(Window W, Window Sibling, bool ToBottom);
  Window Beneath(Window W) const;  // the window just beneath W in the stack, None at the bottom
  void OnMapped(Window W, TWin& Win);
  void ReleaseContent(TWin& Win);
  void NameContent(Window W, TWin& Win);
  void Reshape(Window W, TWin& Win);
  // Whether the screen shows this window's picture: not while a compositing manager runs and
  // it has not been drawn into since its map.
  bool Shown(Window W, const TWin& Win) const;
  void Dirty(const XRectangle& R);
  void DirtyAll();
  void RebuildCovered();
  void TakeRootDamage();

  TCanvas canvas_;
  XRenderPictFormat* canvas_format_;
  TRootBackground& background_;
  TOwnWindows own_;
  Display* dpy_;
  int damage_event_ = 0, shape_event_ = 0, fixes_event_ = 0;
  Atom compositor_selection_;
  bool compositor_ = false;
  std::unordered_map<Window, TWin> windows_;
  TDrawnWindows drawn_;
  std::vector<Window> stack_;  // bottom to top
  std::vector<XRectangle> areas_;  // changed areas known on this side, screen coordinates
  bool damaged_ = false;           // some window's damage waits to be taken
  bool root_damaged_ = false;
  bool covered_stale_ = true;
  Damage root_damage_ = 0;
  XserverRegion dirty_ = 0, scratch_ = 0, covered_ = 0, screen_ = 0;
  XserverRegion shows_ = 0;  // scratch: the root that shows and was not damaged
};

// Merges rectangles into at most MaxBoxes boxes, each merge adding little area, so that a
// region of many small pieces (a round window's edge) is read back in a few requests.
std::vector<XRectangle> MergeBoxes(const XRectangle* Rects, int Count, size_t MaxBoxes = 16);

}  // namespace halvik::x11
