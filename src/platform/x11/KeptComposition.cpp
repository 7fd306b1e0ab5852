#include "platform/x11/KeptComposition.h"

#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/shape.h>

#include <algorithm>

#include "platform/x11/RootBackground.h"

namespace halvik::x11 {
namespace {

int64_t Area(const XRectangle& R) { return int64_t(R.width) * R.height; }

XRectangle Union(const XRectangle& A, const XRectangle& B) {
  const int l = std::min(A.x, B.x), t = std::min(A.y, B.y);
  const int r = std::max(A.x + A.width, B.x + B.width), b = std::max(A.y + A.height, B.y + B.height);
  return XRectangle{short(l), short(t), static_cast<unsigned short>(r - l), static_cast<unsigned short>(b - t)};
}

bool Overlap(const XRectangle& A, const XRectangle& B) {
  return A.x < B.x + B.width && B.x < A.x + A.width && A.y < B.y + B.height && B.y < A.y + A.height;
}

// Whether Inner lies wholly inside Outer.
bool Inside(const XRectangle& Inner, const XRectangle& Outer) {
  return Inner.x >= Outer.x && Inner.y >= Outer.y && Inner.x + Inner.width <= Outer.x + Outer.width &&
         Inner.y + Inner.height <= Outer.y + Outer.height;
}

// R clipped to a W x H screen; false when nothing of it is left.
bool ClipToScreen(int Left, int Top, int Width, int Height, int W, int H, XRectangle& Out) {
  const int l = std::max(Left, 0), t = std::max(Top, 0);
  const int r = std::min(Left + Width, W), b = std::min(Top + Height, H);
  if (r <= l || b <= t) return false;
  Out = XRectangle{short(l), short(t), static_cast<unsigned short>(r - l), static_cast<unsigned short>(b - t)};
  return true;
}

}  // namespace

std::vector<XRectangle> MergeBoxes(const XRectangle* Rects, int Count, size_t MaxBoxes) {
  std::vector<XRectangle> boxes;
  if (Count <= 0) return boxes;
  // Past a few hundred pieces the pairwise merging costs more than reading the bounding box.
  constexpr int kMaxPieces = 512;
  if (Count > kMaxPieces) {
    XRectangle all = Rects[0];
    for (int i = 1; i < Count; ++i) all = Union(all, Rects[i]);
    return {all};
  }
  for (int i = 0; i < Count; ++i) {
    XRectangle b = Rects[i];
    if (b.width == 0 || b.height == 0) continue;
    // Fold b into any box whose union with it adds at most a quarter of their areas (and a
    // little more, so that thin neighbouring strips join).
    for (bool merged = true; merged;) {
      merged = false;
      for (size_t k = 0; k < boxes.size(); ++k) {
        const XRectangle u = Union(boxes[k], b);
        if (Area(u) <= (Area(boxes[k]) + Area(b)) * 5 / 4 + 4096) {
          b = u;
          boxes.erase(boxes.begin() + ptrdiff_t(k));
          merged = true;
          break;
        }
      }
    }
    boxes.push_back(b);
  }
  if (boxes.size() > MaxBoxes) {
    XRectangle all = boxes[0];
    for (const XRectangle& b : boxes) all = Union(all, b);
    return {all};
  }
  return boxes;
}

XRectangle TKeptComposition::TWin::Outer() const {
  return XRectangle{short(X), short(Y), static_cast<unsigned short>(W + 2 * Border),
                    static_cast<unsigned short>(H + 2 * Border)};
}

bool TKeptComposition::TWin::Opaque(bool Compositor) const {
  return Mapped && Known && Drawable && Pic && !Shaped && PaintOperator(Format, Compositor) == PictOpSrc;
}

TKeptComposition::TKeptComposition(const TCanvas& Canvas, TRootBackground& Background, TOwnWindows Own)
    : canvas_(Canvas),
      canvas_format_(XRenderFindVisualFormat(Canvas.Dpy, DefaultVisual(Canvas.Dpy, DefaultScreen(Canvas.Dpy)))),
      background_(Background), own_(std::move(Own)), dpy_(Canvas.Dpy),
      compositor_selection_(CompositorSelection(Canvas.Dpy)), drawn_(Canvas.Dpy) {
  int error = 0;
  XDamageQueryExtension(dpy_, &damage_event_, &error);
  XShapeQueryExtension(dpy_, &shape_event_, &error);
  XFixesQueryExtension(dpy_, &fixes_event_, &error);
  dirty_ = XFixesCreateRegion(dpy_, nullptr, 0);
  scratch_ = XFixesCreateRegion(dpy_, nullptr, 0);
  covered_ = XFixesCreateRegion(dpy_, nullptr, 0);
  shows_ = XFixesCreateRegion(dpy_, nullptr, 0);
  XRectangle whole{0, 0, static_cast<unsigned short>(canvas_.Width), static_cast<unsigned short>(canvas_.Height)};
  screen_ = XFixesCreateRegion(dpy_, &whole, 1);
  Load();
}

TKeptComposition::~TKeptComposition() {
  for (auto& [id, w] : windows_) {
    ReleaseContent(w);
    if (w.Shape) XFixesDestroyRegion(dpy_, w.Shape);
  }
  if (root_damage_) XDamageDestroy(dpy_, root_damage_);
  for (XserverRegion r : {dirty_, scratch_, covered_, screen_, shows_}) XFixesDestroyRegion(dpy_, r);
  XSelectInput(dpy_, canvas_.Root, NoEventMask);
  XFlush(dpy_);
}

void TKeptComposition::Load() {
  // Events first, then the tree: a window made in between shows in both, and adding it twice
  // does nothing.
  XSelectInput(dpy_, canvas_.Root, SubstructureNotifyMask | PropertyChangeMask);
  XFixesSelectSelectionInput(dpy_, canvas_.Root, compositor_selection_,
                             XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                 XFixesSelectionClientCloseNotifyMask);
  root_damage_ = XDamageCreate(dpy_, canvas_.Root, XDamageReportNonEmpty);
  XDamageSubtract(dpy_, root_damage_, None, None);  // a new damage starts out as the whole root
  compositor_ = CompositorRunning(dpy_);
  background_.Reload(compositor_);
  background_.RefreshAll();
  drawn_.Load();

  Window root, parent, *children = nullptr;
  unsigned count = 0;
  if (XQueryTree(dpy_, canvas_.Root, &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes a;
      if (!XGetWindowAttributes(dpy_, children[i], &a)) continue;
      Add(children[i], a.x, a.y, a.width, a.height, a.border_width);
      if (a.map_state == IsViewable) {
        TWin& w = windows_[children[i]];
        w.Mapped = true;
        OnMapped(children[i], w);
      }
    }
  }
  if (children) XFree(children);
  DirtyAll();
}

TKeptComposition::TWin* TKeptComposition::Find(Window W) {
  auto it = windows_.find(W);
  return it == windows_.end() ? nullptr : &it->second;
}

void TKeptComposition::Add(Window W, int X, int Y, int Width, int Height, int Border) {
  // The background's own window is listed too, never painted: a window just above it names it
  // as its sibling when it is moved, and an unknown sibling would send the window to the top.
  if (Find(W)) return;
  TWin& w = windows_[W];
  w.X = X, w.Y = Y, w.W = Width, w.H = Height, w.Border = Border;
  stack_.push_back(W);  // a new child of the root is on top
  XShapeSelectInput(dpy_, W, ShapeNotifyMask);
}

void TKeptComposition::Remove(Window W) {
  TWin* w = Find(W);
  if (!w) return;
  if (w->Mapped && w->Drawable) Dirty(w->Outer());
  if (w->Mapped) covered_stale_ = true;
  ReleaseContent(*w);
  if (w->Shape) XFixesDestroyRegion(dpy_, w->Shape);
  windows_.erase(W);
  std::erase(stack_, W);
}

bool TKeptComposition::Listed(Window W) {
  Window root, parent, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(dpy_, canvas_.Root, &root, &parent, &children, &count)) return false;
  const bool listed = std::find(children, children + count, W) != children + count;
  if (children) XFree(children);
  return listed;
}

Window TKeptComposition::Beneath(Window W) const {
  auto at = std::find(stack_.begin(), stack_.end(), W);
  return at == stack_.end() || at == stack_.begin() ? None : *(at - 1);
}

void TKeptComposition::Restack(Window W, Window Sibling, bool ToBottom) {
  auto at = std::find(stack_.begin(), stack_.end(), W);
  if (at == stack_.end()) return;
  stack_.erase(at);
  if (ToBottom) {
    stack_.insert(stack_.begin(), W);
    return;
  }
  auto above = std::find(stack_.begin(), stack_.end(), Sibling);
  // A sibling we do not know of (ours, made before we looked): the top is the best guess.
  stack_.insert(above == stack_.end() ? stack_.end() : above + 1, W);
}

void TKeptComposition::OnMapped(Window W, TWin& Win) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(dpy_, W, &a)) return;  // gone: its DestroyNotify follows
  Win.X = a.x, Win.Y = a.y, Win.W = a.width, Win.H = a.height, Win.Border = a.border_width;
  Win.Known = true;
  Win.Solid = a.c_class == InputOutput;
  Win.Format = Win.Solid ? XRenderFindVisualFormat(dpy_, a.visual) : nullptr;
  Win.Own = W == background_.Backdrop() || (own_.IsOwn && own_.IsOwn(W)) || IsProgramWindow(dpy_, W, own_.ProgramClass);
  Win.Drawable = Win.Format && !Win.Own;
  // Nothing is read from the pixmap of a window of this process but the background's: drawn
  // straight to the screen, each of its updates costs the server no second copy. Another
  // instance's windows stay redirected, so their pictures are kept whole beneath ours.
  if (Win.Own && !Win.Unredirected && W != background_.Backdrop() && HoldsOwnWindow(dpy_, W, own_)) {
    XCompositeUnredirectWindow(dpy_, W, CompositeRedirectAutomatic);
    Win.Unredirected = true;
  }
  int shaped = 1, clip_shaped = 0, x, y, cx, cy;
  unsigned w, h, cw, ch;
  if (Win.Drawable && !XShapeQueryExtents(dpy_, W, &shaped, &x, &y, &w, &h, &clip_shaped, &cx, &cy, &cw, &ch)) shaped = 1;
  Win.Shaped = shaped != 0;
  Reshape(W, Win);
  if (Win.Drawable) {
    Win.Dmg = XDamageCreate(dpy_, W, XDamageReportNonEmpty);
    NameContent(W, Win);
    Dirty(Win.Outer());
  }
  covered_stale_ = true;
}

void TKeptComposition::ReleaseContent(TWin& Win) {
  if (Win.Pic) XRenderFreePicture(dpy_, Win.Pic);
  if (Win.Pix) XFreePixmap(dpy_, Win.Pix);
  if (Win.Dmg) XDamageDestroy(dpy_, Win.Dmg);
  Win.Pic = 0, Win.Pix = 0, Win.Dmg = 0;
  Win.Damaged = false;
}

void TKeptComposition::NameContent(Window W, TWin& Win) {
  if (Win.Pic) XRenderFreePicture(dpy_, Win.Pic);
  if (Win.Pix) XFreePixmap(dpy_, Win.Pix);
  // A window gets a new pixmap when it is mapped or sized; the old name would show old content.
  Win.Pix = XCompositeNameWindowPixmap(dpy_, W);
  Win.Pic = XRenderCreatePicture(dpy_, Win.Pix, Win.Format, 0, nullptr);
}

void TKeptComposition::Reshape(Window W, TWin& Win) {
  if (Win.Shape) XFixesDestroyRegion(dpy_, Win.Shape);
  // This program's windows change their shape with the picture, many times a second; what shows
  // through their holes is never read from the screen, so their whole box is enough.
  if (Win.Own) {
    const XRectangle outer = Win.Outer();
    Win.Shape = XFixesCreateRegion(dpy_, const_cast<XRectangle*>(&outer), 1);
    return;
  }
  Win.Shape = ScreenShape(dpy_, W, Win.X, Win.Y, Win.W, Win.H, Win.Border);
}

bool TKeptComposition::Shown(Window W, const TWin& Win) const {
  return !compositor_ || !Win.Drawable || drawn_.Drawn(W);
}

void TKeptComposition::Dirty(const XRectangle& R) {
  XRectangle c;
  if (ClipToScreen(R.x, R.y, R.width, R.height, canvas_.Width, canvas_.Height, c)) areas_.push_back(c);
}

void TKeptComposition::DirtyAll() {
  areas_.push_back(XRectangle{0, 0, static_cast<unsigned short>(canvas_.Width),
                              static_cast<unsigned short>(canvas_.Height)});
}

void TKeptComposition::Apply(const XEvent& E) {
  const Window root = canvas_.Root;
  // A window drawn into for the first time since its map now shows under a compositing manager.
  if (const Window drawn = drawn_.Follow(E); drawn && compositor_) {
    if (TWin* w = Find(drawn); w && w->Mapped && w->Drawable) {
      Dirty(w->Outer());
      covered_stale_ = true;
    }
  }
  switch (E.type) {
    case CreateNotify:
      if (E.xcreatewindow.parent == root && Listed(E.xcreatewindow.window))
        Add(E.xcreatewindow.window, E.xcreatewindow.x, E.xcreatewindow.y, E.xcreatewindow.width,
            E.xcreatewindow.height, E.xcreatewindow.border_width);
      return;
    case DestroyNotify:
      if (E.xdestroywindow.event == root) Remove(E.xdestroywindow.window);
      return;
    case MapNotify:
      if (E.xmap.event != root) return;
      if (TWin* w = Find(E.xmap.window); w && !w->Mapped) {
        w->Mapped = true;
        OnMapped(E.xmap.window, *w);
      }
      return;
    case UnmapNotify:
      if (E.xunmap.event != root) return;
      if (TWin* w = Find(E.xunmap.window); w && w->Mapped) {
        if (w->Drawable) Dirty(w->Outer());
        ReleaseContent(*w);
        w->Mapped = w->Known = w->Drawable = false;
        covered_stale_ = true;
      }
      return;
    case ConfigureNotify: {
      const XConfigureEvent& c = E.xconfigure;
      TWin* w = c.event == root ? Find(c.window) : nullptr;
      if (!w) return;
      const XRectangle before = w->Outer();
      const Window beneath_before = Beneath(c.window);
      Restack(c.window, c.above, c.above == None);
      const bool restacked = Beneath(c.window) != beneath_before;
      const bool resized = c.width != w->W || c.height != w->H || c.border_width != w->Border;
      const bool moved = c.x != w->X || c.y != w->Y;
      const int dx = c.x - w->X, dy = c.y - w->Y;
      w->X = c.x, w->Y = c.y, w->W = c.width, w->H = c.height, w->Border = c.border_width;
      if (!w->Mapped || !w->Known) return;
      if (resized) {
        Reshape(c.window, *w);
        if (w->Drawable) NameContent(c.window, *w);
      } else if (moved && w->Shape) {
        XFixesTranslateRegion(dpy_, w->Shape, dx, dy);
      }
      if (resized || moved || restacked) {
        covered_stale_ = true;
        if (w->Drawable) {
          Dirty(before);
          Dirty(w->Outer());
        }
      }
      return;
    }
    case ReparentNotify: {
      const XReparentEvent& r = E.xreparent;
      if (r.event != root) return;
      if (r.parent != root) {
        Remove(r.window);
        return;
      }
      XWindowAttributes a;
      if (Find(r.window) || !XGetWindowAttributes(dpy_, r.window, &a)) return;
      Add(r.window, a.x, a.y, a.width, a.height, a.border_width);
      if (a.map_state == IsViewable) {
        TWin& w = windows_[r.window];
        w.Mapped = true;
        OnMapped(r.window, w);
      }
      return;
    }
    case CirculateNotify: {
      const XCirculateEvent& c = E.xcirculate;
      TWin* w = c.event == root ? Find(c.window) : nullptr;
      if (!w) return;
      if (c.place == PlaceOnTop) Restack(c.window, stack_.empty() ? None : stack_.back(), false);
      else Restack(c.window, None, true);
      if (w->Mapped && w->Drawable) Dirty(w->Outer());
      return;
    }
    case PropertyNotify:
      if (E.xproperty.window == root && background_.Watches(E.xproperty.atom)) {
        background_.Reload(compositor_);
        background_.RefreshAll();
        DirtyAll();
      }
      return;
    default:
      break;
  }
  if (E.type == damage_event_ + XDamageNotify) {
    const auto& d = reinterpret_cast<const XDamageNotifyEvent&>(E);
    if (d.drawable == root) {
      root_damaged_ = true;
    } else if (TWin* w = Find(d.drawable); w && w->Dmg == d.damage) {
      w->Damaged = damaged_ = true;
    }
  } else if (E.type == shape_event_ + ShapeNotify) {
    const auto& s = reinterpret_cast<const XShapeEvent&>(E);
    TWin* w = s.kind == ShapeBounding ? Find(s.window) : nullptr;
    if (!w || !w->Mapped || !w->Known || w->Own) return;
    w->Shaped = s.shaped;
    Reshape(s.window, *w);
    covered_stale_ = true;
    if (w->Drawable) Dirty(w->Outer());
  } else if (E.type == fixes_event_ + XFixesSelectionNotify) {
    const auto& f = reinterpret_cast<const XFixesSelectionNotifyEvent&>(E);
    if (f.selection != compositor_selection_) return;
    compositor_ = f.subtype == XFixesSetSelectionOwnerNotify && f.owner != None;
    background_.Reload(compositor_);
    background_.RefreshAll();
    DirtyAll();
    covered_stale_ = true;
  }
}

void TKeptComposition::RebuildCovered() {
  XFixesSetRegion(dpy_, covered_, nullptr, 0);
  for (Window id : stack_) {
    const TWin& w = windows_[id];
    if (w.Mapped && w.Known && w.Solid && w.Shape && Shown(id, w)) XFixesUnionRegion(dpy_, covered_, covered_, w.Shape);
  }
  covered_stale_ = false;
}

void TKeptComposition::TakeRootDamage() {
  root_damaged_ = false;
  if (covered_stale_) RebuildCovered();
  XFixesSetRegion(dpy_, scratch_, nullptr, 0);
  XDamageSubtract(dpy_, root_damage_, None, scratch_);
  // Drawing onto the root under a window is the window's own showing, which its damage tells.
  XFixesSubtractRegion(dpy_, scratch_, scratch_, covered_);
  XFixesIntersectRegion(dpy_, scratch_, scratch_, screen_);
  int count = 0;
  XRectangle* rects = XFixesFetchRegion(dpy_, scratch_, &count);
  const size_t first = areas_.size();
  if (rects) {
    areas_.insert(areas_.end(), rects, rects + count);
    XFree(rects);
  }
  if (areas_.size() == first) return;
  // The root's background may have changed. Under this program's windows no damage shows it,
  // and the copy shows the background there: compose those areas afresh too. A new background
  // is drawn over all of the root that shows, also beside this program's windows; damage to
  // part of it is the server painting what a window uncovered, or a client drawing on the root,
  // and damage inside this program's windows alone is the server painting the holes that their
  // colour key opens again whenever their shape is set.
  const auto own_outer = [&](const XRectangle& R) {
    return std::any_of(stack_.begin(), stack_.end(), [&](Window id) {
      const TWin& w = windows_.at(id);
      return w.Mapped && w.Known && w.Solid && !w.Drawable && Inside(R, w.Outer());
    });
  };
  if (std::all_of(areas_.begin() + ptrdiff_t(first), areas_.end(), own_outer)) return;
  XFixesSubtractRegion(dpy_, shows_, screen_, covered_);
  XFixesSubtractRegion(dpy_, shows_, shows_, scratch_);
  int undamaged = 0;
  if (XRectangle* rest = XFixesFetchRegion(dpy_, shows_, &undamaged)) XFree(rest);
  if (undamaged > 0) return;
  for (Window id : stack_) {
    const TWin& w = windows_[id];
    XRectangle c;
    if (w.Mapped && w.Known && w.Solid && !w.Drawable &&
        ClipToScreen(w.X, w.Y, w.W + 2 * w.Border, w.H + 2 * w.Border, canvas_.Width, canvas_.Height, c))
      areas_.push_back(c);
  }
}

void TKeptComposition::Collect(std::vector<XRectangle>& Changed) {
  if (XEventsQueued(dpy_, QueuedAfterReading) == 0 && areas_.empty() && !damaged_ && !root_damaged_) return;
  XEvent e;
  // Handling an event can read more (a window's attributes are a round trip): drain them all.
  while (XEventsQueued(dpy_, QueuedAfterReading) > 0) {
    XNextEvent(dpy_, &e);
    Apply(e);
  }
  if (root_damaged_) TakeRootDamage();
  bool any = !areas_.empty();
  if (damaged_) {
    damaged_ = false;
    for (Window id : stack_) {
      TWin& w = windows_[id];
      if (!w.Damaged) continue;
      w.Damaged = false;
      XFixesSetRegion(dpy_, scratch_, nullptr, 0);
      // Taken into a region, not cleared: drawing after this call shows as new damage.
      XDamageSubtract(dpy_, w.Dmg, None, scratch_);
      XFixesTranslateRegion(dpy_, scratch_, w.X + w.Border, w.Y + w.Border);
      XFixesUnionRegion(dpy_, dirty_, dirty_, scratch_);
      any = true;
    }
  }
  if (!areas_.empty()) {
    XserverRegion known = XFixesCreateRegion(dpy_, areas_.data(), int(areas_.size()));
    XFixesUnionRegion(dpy_, dirty_, dirty_, known);
    XFixesDestroyRegion(dpy_, known);
    areas_.clear();
  }
  if (!any) {
    XFlush(dpy_);
    return;
  }
  XFixesIntersectRegion(dpy_, dirty_, dirty_, screen_);
  int count = 0;
  XRectangle* rects = XFixesFetchRegion(dpy_, dirty_, &count);
  const std::vector<XRectangle> boxes = MergeBoxes(rects, rects ? count : 0);
  if (rects) XFree(rects);
  Changed.insert(Changed.end(), boxes.begin(), boxes.end());
  XFixesSetRegion(dpy_, dirty_, nullptr, 0);
}

void TKeptComposition::Compose(const std::vector<XRectangle>& Boxes) {
  if (Boxes.empty()) return;
  // A box inside one opaque window shows none of the background: a terminal's text redrawn
  // costs no clearing and painting of the background beneath it.
  std::vector<XRectangle> bare;
  for (const XRectangle& b : Boxes) {
    const bool hidden = std::any_of(stack_.begin(), stack_.end(), [&](Window id) {
      const TWin& w = windows_.at(id);
      return w.Opaque(compositor_) && Shown(id, w) && Inside(b, w.Outer());
    });
    if (!hidden) bare.push_back(b);
  }
  if (!bare.empty()) {
    // The background is taken afresh wherever it is painted: under windows it may have changed
    // unseen since it was last taken there.
    background_.Refresh(bare);
    XFixesSetRegion(dpy_, dirty_, bare.data(), int(bare.size()));
    XFixesSetPictureClipRegion(dpy_, canvas_.Target, 0, 0, dirty_);
    background_.Paint(canvas_.Target);
  }
  // The windows are painted in every box: the clip is set again only where some were left out.
  if (bare.size() != Boxes.size())
    XFixesSetRegion(dpy_, dirty_, const_cast<XRectangle*>(Boxes.data()), int(Boxes.size()));
  for (Window id : stack_) {
    const TWin& w = windows_[id];
    if (!w.Mapped || !w.Drawable || !w.Pic || !Shown(id, w)) continue;
    const XRectangle outer = w.Outer();
    if (std::none_of(Boxes.begin(), Boxes.end(), [&](const XRectangle& b) { return Overlap(b, outer); })) continue;
    XFixesIntersectRegion(dpy_, scratch_, w.Shape, dirty_);
    PaintWindow(canvas_, w.Pic, PaintOperator(w.Format, compositor_), w.X, w.Y, w.W + 2 * w.Border,
                w.H + 2 * w.Border, scratch_);
  }
  XFixesSetPictureClipRegion(dpy_, canvas_.Target, 0, 0, None);
  XFixesSetRegion(dpy_, dirty_, nullptr, 0);
}

Drawable TKeptComposition::Straight(const XRectangle& Box, int& X, int& Y) const {
  // The topmost painted window over the box decides: below it nothing shows when it is opaque
  // and holds the whole box.
  for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) {
    const TWin& w = windows_.at(*it);
    if (!w.Mapped || !w.Drawable || !w.Pic || !Shown(*it, w) || !Overlap(Box, w.Outer())) continue;
    if (!w.Opaque(compositor_) || !Inside(Box, w.Outer()) || w.Format != canvas_format_ || !w.Pix) return None;
    X = Box.x - w.X, Y = Box.y - w.Y;
    return w.Pix;
  }
  return None;
}

}  // namespace halvik::x11
