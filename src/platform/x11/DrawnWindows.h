// Which of the root's children have been drawn into since they were mapped. A compositing manager
// paints a window only once it has been damaged since its map, and takes every window it finds
// mapped, at its start or brought to the root, as drawn: xcompmgr (paint_all skips it until
// repair_win) and picom (paint_preprocess skips it until repair_win sets ever_damaged) agree, and
// a manager not read here is taken to do the same. Without one the server shows every mapped
// window's pixmap, drawn into or not.
//
// Each window has a DAMAGE object of its own from its creation on, empty when the window is
// mapped, so the first damage after a map tells that it was drawn into; the object then goes (the
// server would go on gathering the window's drawing in it) and a new one is made when the window
// is unmapped. A window that a window manager moves into its frame keeps its object there: a
// frame is mapped at once after it is made, before its damage can be followed, and a frame its
// client fills wholly is drawn into only when the client is. Whatever cannot be told (a window
// mapped before its damage was followed) is taken as drawn.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

#include <unordered_map>

namespace halvik::x11 {

class TDrawnWindows {
 public:
  explicit TDrawnWindows(Display* Dpy);
  ~TDrawnWindows();
  TDrawnWindows(const TDrawnWindows&) = delete;
  TDrawnWindows& operator=(const TDrawnWindows&) = delete;

  // Takes the root's children there are now. Call after selecting SubstructureNotify on the root
  // and the compositing manager's selection events, whose events then all go to Follow.
  void Load();
  // One event; gives the top-level window that it shows drawn into for the first time since its
  // map, None otherwise.
  Window Follow(const XEvent& E);
  // False only for a mapped window known not to have been drawn into since its map.
  bool Drawn(Window W) const;

 private:
  struct TTrack {
    Damage Dmg = 0;           // none once it told of damage
    unsigned long Clean = 0;  // the request that emptied it
    bool Damaged = false;     // damage has come since then
    bool Drawn = true;        // a top-level window: drawn into since its map, or not known
    Window Parent = None;     // a window moved into another: that one (a frame)
  };
  void Add(Window W);
  // Makes the window's object anew, or empties the one it has.
  void Arm(Window W, TTrack& T);
  void Mapped(Window W, TTrack& T, unsigned long Serial);
  // Whether W's box is filled by a window moved into it whose damage was empty at W's map.
  bool FilledByCleanChild(Window W, unsigned long MapSerial);

  Display* dpy_;
  Window root_;
  int damage_event_ = -1, fixes_event_ = -1;
  Atom selection_;
  std::unordered_map<Window, TTrack> tops_;    // children of the root
  std::unordered_map<Window, TTrack> inside_;  // moved from the root into another window
};

}  // namespace halvik::x11
