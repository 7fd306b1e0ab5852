#include "platform/x11/DrawnWindows.h"

#include <X11/extensions/Xfixes.h>

#include "platform/x11/Composition.h"

namespace halvik::x11 {

TDrawnWindows::TDrawnWindows(Display* Dpy)
    : dpy_(Dpy), root_(DefaultRootWindow(Dpy)), selection_(CompositorSelection(Dpy)) {
  int error = 0, major = 0, minor = 0;
  // Subtracting came with DAMAGE 1.0.
  if (!XDamageQueryExtension(dpy_, &damage_event_, &error) || !XDamageQueryVersion(dpy_, &major, &minor) || major < 1)
    damage_event_ = -1;
  if (!XFixesQueryExtension(dpy_, &fixes_event_, &error)) fixes_event_ = -1;
}

TDrawnWindows::~TDrawnWindows() {
  for (auto* windows : {&tops_, &inside_})
    for (const auto& [id, t] : *windows)
      if (t.Dmg) XDamageDestroy(dpy_, t.Dmg);
}

void TDrawnWindows::Load() {
  if (damage_event_ < 0) return;  // nothing can be told: every window is taken as drawn
  Window root, parent, *children = nullptr;
  unsigned count = 0;
  if (XQueryTree(dpy_, root_, &root, &parent, &children, &count))
    for (unsigned i = 0; i < count; ++i) Add(children[i]);
  if (children) XFree(children);
}

void TDrawnWindows::Add(Window W) {
  XWindowAttributes a;
  if (damage_event_ < 0 || tops_.contains(W) || !XGetWindowAttributes(dpy_, W, &a) || a.c_class != InputOutput) return;
  TTrack& t = tops_[W];
  Arm(W, t);
  // One found mapped cannot be known never drawn into; a map still to come tells.
  t.Drawn = a.map_state == IsViewable;
}

void TDrawnWindows::Arm(Window W, TTrack& T) {
  if (!T.Dmg) T.Dmg = XDamageCreate(dpy_, W, XDamageReportNonEmpty);
  // A new object starts out holding the whole of a mapped window, which says nothing.
  T.Clean = NextRequest(dpy_);
  XDamageSubtract(dpy_, T.Dmg, None, None);
  T.Damaged = false;
}

void TDrawnWindows::Mapped(Window W, TTrack& T, unsigned long Serial) {
  // The damage was empty at the map when it was emptied before it and none has come since: any
  // drawing after the map then shows as damage. Else drawing may have come unseen.
  const bool known_clean = !T.Damaged && Serial >= T.Clean;
  T.Drawn = !known_clean && !FilledByCleanChild(W, Serial);
}

bool TDrawnWindows::FilledByCleanChild(Window W, unsigned long MapSerial) {
  XWindowAttributes top;
  bool has_top = false;
  for (const auto& [id, c] : inside_) {
    if (c.Parent != W || c.Damaged || MapSerial < c.Clean) continue;
    if (!has_top && !(has_top = XGetWindowAttributes(dpy_, W, &top))) return false;
    XWindowAttributes a;
    if (top.border_width == 0 && XGetWindowAttributes(dpy_, id, &a) && a.map_state == IsViewable && a.x <= 0 &&
        a.y <= 0 && a.x + a.width + 2 * a.border_width >= top.width &&
        a.y + a.height + 2 * a.border_width >= top.height)
      return true;
  }
  return false;
}

Window TDrawnWindows::Follow(const XEvent& E) {
  if (damage_event_ < 0) return None;
  switch (E.type) {
    case CreateNotify:
      if (E.xcreatewindow.parent == root_) Add(E.xcreatewindow.window);
      return None;
    case DestroyNotify: {
      // The server frees the objects of a window destroyed, and of the windows inside it.
      const Window w = E.xdestroywindow.window;
      if (E.xdestroywindow.event != root_) return None;
      tops_.erase(w);
      std::erase_if(inside_, [&](const auto& In) { return In.second.Parent == w; });
      return None;
    }
    case UnmapNotify:
      if (auto t = tops_.find(E.xunmap.window); E.xunmap.event == root_ && t != tops_.end()) Arm(t->first, t->second);
      return None;
    case MapNotify:
      if (auto t = tops_.find(E.xmap.window); E.xmap.event == root_ && t != tops_.end())
        Mapped(E.xmap.window, t->second, E.xmap.serial);
      return None;
    case ReparentNotify: {
      const XReparentEvent& r = E.xreparent;
      if (r.event != root_) return None;
      if (r.parent != root_) {
        // Into a frame, most likely: its damage now tells of the frame's drawing.
        if (auto t = tops_.extract(r.window)) {
          t.mapped().Parent = r.parent;
          inside_.insert(std::move(t));
        }
        return None;
      }
      if (auto t = inside_.extract(r.window)) {
        // Back at the root, as one found there: drawn while mapped.
        t.mapped().Parent = None;
        Arm(r.window, t.mapped());
        XWindowAttributes a;
        t.mapped().Drawn = !XGetWindowAttributes(dpy_, r.window, &a) || a.map_state == IsViewable;
        tops_.insert(std::move(t));
        return None;
      }
      Add(r.window);
      return None;
    }
    default:
      break;
  }
  if (E.type == damage_event_ + XDamageNotify) {
    const auto& d = reinterpret_cast<const XDamageNotifyEvent&>(E);
    auto t = tops_.find(d.drawable);
    if (t == tops_.end() && (t = inside_.find(d.drawable)) == inside_.end()) return None;
    // Damage from before the object was last emptied was taken with it.
    TTrack& track = t->second;
    if (!track.Dmg || track.Dmg != d.damage || d.serial < track.Clean) return None;
    track.Damaged = true;
    XDamageDestroy(dpy_, track.Dmg);
    track.Dmg = 0;
    const auto top = tops_.find(track.Parent ? track.Parent : d.drawable);
    if (top == tops_.end() || top->second.Drawn) return None;
    top->second.Drawn = true;
    return top->first;
  }
  if (E.type == fixes_event_ + XFixesSelectionNotify) {
    // A compositing manager that starts paints every window it finds mapped.
    const auto& f = reinterpret_cast<const XFixesSelectionNotifyEvent&>(E);
    if (f.selection == selection_ && f.subtype == XFixesSetSelectionOwnerNotify && f.owner != None)
      for (auto& [id, t] : tops_) t.Drawn = true;
  }
  return None;
}

bool TDrawnWindows::Drawn(Window W) const {
  const auto t = tops_.find(W);
  return t == tops_.end() || t->second.Drawn;
}

}  // namespace halvik::x11
