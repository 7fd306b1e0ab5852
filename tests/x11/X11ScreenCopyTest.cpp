// The screen copy kept between ticks held byte-equal to the full composition, after every step
// of a seeded random sequence of what happens on a desktop: windows mapped, unmapped, moved,
// sized, restacked, drawn into, reshaped and destroyed (also while a copy is being made),
// popups, ARGB windows, root background changes, and the program's own frame moved and sized.
// Run starting with and without a compositing manager (xcompmgr, which draws on the root, and
// picom, which draws into the Composite overlay window), which also starts, ends and restarts on
// the way, with a few fixed seeds and a fresh one; each run prints its seed, and HALVIK_SEED=N
// gives the fresh runs seed N. HALVIK_TRACE=1 prints each step. Fixed sequences hold restacks
// alone, whose effect the random runs show only now and then.
// GoogleTest comes before Xlib, whose macros (Bool, None) would clash with it.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <thread>

#include "XTestSupport.h"
#include "platform/core/Backend.h"
#include "platform/shared/MemoryPixelStore.h"
#include "platform/x11/ScreenCopy.h"
#include "platform/x11/X11Backend.h"
#include "platform/x11/XImageBuffer.h"
#include "tools/Scene.h"

namespace halvik::x11test {
namespace {

using namespace std::chrono_literals;

struct TListener : TWindowListener {
  void WindowBoundsChanged(const TRect&, int, int) override {}
  void WindowStateChanged(TWindowState) override {}
  void WindowPaint() override {}
  void WindowClose() override {}
};

struct TTestWindow {
  Window Id = 0;
  bool Managed = false;  // taken on by the window manager, in a frame of its own
  bool Argb = false;
  bool Mapped = false;
};

// How a run starts: the compositing manager it uses, whether that runs from the start, and the
// run's seed (0: a fresh one).
struct TRun {
  TCompositor Compositor = TCompositor::Xcompmgr;
  bool AtStart = false;
  uint32_t Seed = 0;
};

void PrintTo(const TRun& Run, std::ostream* Out) {
  *Out << CompositorName(Run.Compositor) << (Run.AtStart ? " from the start" : " started later");
  if (Run.Seed != 0) *Out << ", seed " << Run.Seed;
}

class X11ScreenCopyTest : public ::testing::TestWithParam<TRun> {
 protected:
  void SetUp() override {
    InstallQuietErrorHandler();
    dpy_ = XOpenDisplay(nullptr);
    ASSERT_NE(dpy_, nullptr) << "these tests run on the display that scripts/test-x11.sh starts";
    w_ = DisplayWidth(dpy_, DefaultScreen(dpy_));
    h_ = DisplayHeight(dpy_, DefaultScreen(dpy_));
    root_ = DefaultRootWindow(dpy_);
    if (GetParam().AtStart) {
      const bool started = ToggleCompositor();
      // picom's glx back end needs the display's GLX, which not every X server serves.
      if (!started && GetParam().Compositor == TCompositor::PicomGlx)
        GTEST_SKIP() << "picom's glx back end does not run on this display (no GLX?): see $TMPDIR/halvik-picomGlx.log";
      ASSERT_TRUE(started) << CompositorName(GetParam().Compositor) << " did not start";
    }
    const char* seed = std::getenv("HALVIK_SEED");
    seed_ = seed ? uint32_t(std::strtoul(seed, nullptr, 10)) : uint32_t(std::random_device{}());
    if (GetParam().Seed != 0) seed_ = GetParam().Seed;
    rng_.seed(seed_);
    XVisualInfo vi;
    if (XMatchVisualInfo(dpy_, DefaultScreen(dpy_), 32, TrueColor, &vi)) {
      argb_visual_ = vi.visual;
      argb_colormap_ = XCreateColormap(dpy_, root_, argb_visual_, AllocNone);
    }
  }
  void TearDown() override {
    for (const TTestWindow& w : windows_) XDestroyWindow(dpy_, w.Id);
    if (argb_colormap_) XFreeColormap(dpy_, argb_colormap_);
    XDeleteProperty(dpy_, root_, XInternAtom(dpy_, "_XROOTPMAP_ID", False));
    XSync(dpy_, False);
    kept_.reset();
    full_.reset();
    backend_.reset();
    compositor_.reset();
    if (dpy_) XCloseDisplay(dpy_);
  }

  // Starts the run's compositing manager, or ends the one running; true once the screen's
  // manager selection says so.
  bool ToggleCompositor() {
    if (compositor_) return StopCompositor(dpy_, compositor_);
    compositor_ = StartCompositor(dpy_, GetParam().Compositor);
    return compositor_ != nullptr;
  }

  int Pick(int N) { return N <= 1 ? 0 : int(rng_() % uint32_t(N)); }
  uint32_t Colour() { return rng_() & 0xFFFFFF; }

  std::vector<uint32_t> Copy(x11::TScreenCopy& Copy) { return this->Copy(Copy, 0, 0, w_, h_); }
  std::vector<uint32_t> Copy(x11::TScreenCopy& Copy, int X, int Y, int W, int H) {
    std::vector<uint32_t> p(size_t(W) * size_t(H), 0);
    Copy.Settle();
    EXPECT_TRUE(Copy.Read(X, Y, TPixelRect{reinterpret_cast<uint8_t*>(p.data()), ptrdiff_t(W) * 4, W, H}));
    return p;
  }

  // Both copies agree once the server, the window manager and the compositing manager are done
  // with the step (they work at their own pace: the copies are asked again for up to 3 s).
  void ExpectEqual(const std::string& Step) {
    std::vector<uint32_t> kept, full;
    // A part first, as the tick reads the area behind its window: the kept copy paints and
    // reads back only there, and what it leaves is painted when the rest is read.
    const int px = Pick(w_ - 1), py = Pick(h_ - 1);
    const int pw = 1 + Pick(w_ - px), ph = 1 + Pick(h_ - py);
    const bool part_equal = WaitUntil(
        [&] {
          XSync(dpy_, False);
          return Copy(*full_, px, py, pw, ph) == Copy(*kept_, px, py, pw, ph);
        },
        3s);
    EXPECT_TRUE(part_equal) << replay_ << (replay_.empty() ? "" : ", ") << "after " << Step << ": the area " << pw << "x" << ph << " at ("
                            << px << ", " << py << ") differs";
    const bool equal = WaitUntil(
        [&] {
          XSync(dpy_, False);
          full = Copy(*full_);
          kept = Copy(*kept_);
          return kept == full;
        },
        3s);
    if (equal) return;
    size_t differ = 0, first = 0;
    for (size_t i = 0; i < kept.size(); ++i)
      if (kept[i] != full[i] && differ++ == 0) first = i;
    ADD_FAILURE() << replay_ << (replay_.empty() ? "" : ", ") << "after " << Step << ": " << differ
                  << " pixels differ, the first at (" << first % size_t(w_) << ", " << first / size_t(w_)
                  << "): kept " << std::hex << kept[first] << ", full " << full[first] << std::dec << "\n"
                  << WindowsAt(int(first % size_t(w_)), int(first / size_t(w_)));
  }
  // The viewable top-level windows over a point, bottom to top, for a failure's message.
  std::string WindowsAt(int X, int Y) {
    std::string out = "windows over it, bottom to top:";
    Window r, p, *children = nullptr;
    unsigned n = 0;
    XQueryTree(dpy_, root_, &r, &p, &children, &n);
    for (unsigned i = 0; i < n; ++i) {
      XWindowAttributes a;
      if (!XGetWindowAttributes(dpy_, children[i], &a) || a.map_state != IsViewable) continue;
      if (X < a.x || Y < a.y || X >= a.x + a.width + 2 * a.border_width || Y >= a.y + a.height + 2 * a.border_width) continue;
      char* name = nullptr;
      XFetchName(dpy_, children[i], &name);
      out += " 0x" + std::to_string(children[i]) + " \"" + (name ? name : "") + "\" depth " + std::to_string(a.depth) +
             (a.override_redirect ? " override" : "");
      if (name) XFree(name);
    }
    if (children) XFree(children);
    return out;
  }

  TTestWindow& NewWindow() {
    TTestWindow t;
    t.Managed = Pick(2) == 0;
    t.Argb = argb_visual_ && Pick(4) == 0;
    XSetWindowAttributes a{};
    a.override_redirect = t.Managed ? False : True;
    a.background_pixel = t.Argb ? (0x80000000u | (Colour() & 0x7F7F7F)) : Colour();
    a.border_pixel = Colour();
    unsigned long mask = CWOverrideRedirect | CWBackPixel | CWBorderPixel;
    Visual* visual = CopyFromParent;
    int depth = CopyFromParent;
    if (t.Argb) {
      a.colormap = argb_colormap_;
      mask |= CWColormap;
      visual = argb_visual_;
      depth = 32;
    }
    t.Id = XCreateWindow(dpy_, root_, Pick(w_ - 50), Pick(h_ - 50), unsigned(20 + Pick(500)), unsigned(20 + Pick(400)),
                         unsigned(Pick(4)), depth, InputOutput, visual, mask, &a);
    XStoreName(dpy_, t.Id, "screen copy test");
    windows_.push_back(t);
    return windows_.back();
  }

  // The program's own window, which both copies leave out, on the scene as root background,
  // and the kept and the full copy, equal at the start.
  void StartCopies() {
    ASSERT_TRUE(x11::SetRootScene(dpy_, false, false));
    backend_ = std::make_unique<x11::TX11Backend>();
    TWindowParams params;
    params.Bounds = Bounds(216, 216, 356, 481);
    params.Caption = "own window";
    own_ = backend_->CreateFormWindow(params, &listener_);
    backend_->ShowFormWindow(own_, TWindowState::wsNormal);
    Pump(300ms);
    const Window own_client = backend_->ClientWindow(own_);
    const auto is_own = [own_client](Window W) { return W == own_client; };
    kept_ = std::make_unique<x11::TScreenCopy>(DisplayString(dpy_), x11::TOwnWindows{is_own, "Halvik"}, false);
    full_ = std::make_unique<x11::TScreenCopy>(DisplayString(dpy_), x11::TOwnWindows{is_own, "Halvik"}, true);
    ASSERT_TRUE(kept_->Composited());
    ExpectEqual("the start");
  }

  // A mapped popup of one colour: no window manager frames it or restacks it on its own.
  Window Popup(const TRect& R, uint32_t Colour) {
    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.background_pixel = Colour;
    const Window w = XCreateWindow(dpy_, root_, R.Left, R.Top, unsigned(R.Width()), unsigned(R.Height()), 0,
                                   CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
    XStoreName(dpy_, w, "screen copy test");
    XMapWindow(dpy_, w);
    windows_.push_back(TTestWindow{w, false, false, true});
    return w;
  }

  // One random step; returns what it did.
  std::string Step() {
    // A new root background is not seen under the own window while it covers the whole screen
    // (no damage shows it): the window is maximized only for the steps of small changes.
    if (own_maximized_) {
      backend_->ShowFormWindow(own_, TWindowState::wsNormal);
      own_maximized_ = false;
      Pump(200ms);
    }
    if (windows_.empty() || Pick(6) == 0) {
      TTestWindow& t = NewWindow();
      XMapWindow(dpy_, t.Id);
      t.Mapped = true;
      return std::string("map a new ") + (t.Managed ? "managed" : "popup") + (t.Argb ? " ARGB" : "") + " window";
    }
    const size_t i = size_t(Pick(int(windows_.size())));
    TTestWindow& t = windows_[i];
    switch (Pick(16)) {
      case 12:
        if (compositor_ && Pick(2)) {
          EXPECT_TRUE(ToggleCompositor() && ToggleCompositor());
          return "the compositing manager restarts";
        }
        EXPECT_TRUE(ToggleCompositor());
        return compositor_ ? "a compositing manager starts" : "the compositing manager ends";
      case 0:
        if (t.Mapped) XUnmapWindow(dpy_, t.Id);
        else XMapWindow(dpy_, t.Id);
        t.Mapped = !t.Mapped;
        return t.Mapped ? "map again" : "unmap";
      case 1:
        XMoveWindow(dpy_, t.Id, Pick(w_ + 100) - 100, Pick(h_ + 100) - 100);
        return "move";
      case 2:
        XResizeWindow(dpy_, t.Id, unsigned(1 + Pick(700)), unsigned(1 + Pick(500)));
        return "resize";
      case 3:
        if (Pick(2)) XRaiseWindow(dpy_, t.Id);
        else XLowerWindow(dpy_, t.Id);
        return "restack";
      case 4:
      case 5: {
        GC gc = XCreateGC(dpy_, t.Id, 0, nullptr);
        XSetForeground(dpy_, gc, t.Argb ? 0xFF000000u | Colour() : Colour());
        XFillRectangle(dpy_, t.Id, gc, Pick(300), Pick(300), unsigned(1 + Pick(200)), unsigned(1 + Pick(200)));
        XFreeGC(dpy_, gc);
        return "draw into a window";
      }
      case 6: {
        if (Pick(3) == 0) {
          XShapeCombineMask(dpy_, t.Id, ShapeBounding, 0, 0, None, ShapeSet);
          return "unshape";
        }
        std::vector<XRectangle> rects;
        for (int k = 1 + Pick(4); k > 0; --k)
          rects.push_back(XRectangle{short(Pick(200)), short(Pick(200)), static_cast<unsigned short>(1 + Pick(200)),
                                     static_cast<unsigned short>(1 + Pick(200))});
        XShapeCombineRectangles(dpy_, t.Id, ShapeBounding, 0, 0, rects.data(), int(rects.size()), ShapeSet, Unsorted);
        return "reshape";
      }
      case 7:
        XDestroyWindow(dpy_, t.Id);
        windows_.erase(windows_.begin() + ptrdiff_t(i));
        return "destroy";
      case 8:
        switch (Pick(3)) {
          case 0:
            XDeleteProperty(dpy_, root_, XInternAtom(dpy_, "_XROOTPMAP_ID", False));
            XSetWindowBackground(dpy_, root_, Colour());
            XClearWindow(dpy_, root_);
            return "root background: a colour";
          case 1:
            x11::SetRootScene(dpy_, true, false);
            return "root background: a setter's pixmap";
          default:
            x11::SetRootScene(dpy_, false, false);
            return "root background: a pixmap, no property";
        }
      case 9:
        Storm();
        return "windows made and destroyed while copies are made";
      case 10: {
        const TRect b = Bounds(Pick(w_ - 200) - 50, Pick(h_ - 200) - 50, 120 + Pick(600), 120 + Pick(500));
        backend_->SetWindowBounds(own_, b);
        Pump(200ms);
        return "the own frame moved and sized";
      }
      case 13:
      case 14:
      case 15: {
        // What a clock's hand or a cursor changes: a few pixels here and there, under the own
        // window maximized over them (until the next step).
        if (Pick(2) == 0) {
          backend_->ShowFormWindow(own_, TWindowState::wsMaximized);
          own_maximized_ = true;
          Pump(200ms);
        }
        for (int k = 1 + Pick(4); k > 0; --k) {
          const Window into = Pick(3) == 0 || windows_.empty() ? root_ : windows_[size_t(Pick(int(windows_.size())))].Id;
          GC gc = XCreateGC(dpy_, into, 0, nullptr);
          XSetForeground(dpy_, gc, 0xFF000000u | Colour());
          XFillRectangle(dpy_, into, gc, Pick(into == root_ ? w_ : 300), Pick(into == root_ ? h_ : 300),
                         unsigned(1 + Pick(4)), unsigned(1 + Pick(3)));
          XFreeGC(dpy_, gc);
        }
        return "small changes under the own window";
      }
      default: {
        GC gc = XCreateGC(dpy_, root_, 0, nullptr);
        XSetForeground(dpy_, gc, Colour());
        XFillRectangle(dpy_, root_, gc, Pick(w_), Pick(h_), unsigned(1 + Pick(300)), unsigned(1 + Pick(300)));
        XFreeGC(dpy_, gc);
        return "draw on the root";
      }
    }
  }

  // Another client makes and destroys popups as fast as it can while the kept copy is read:
  // some vanish between the copy's events and its requests about them.
  void Storm() {
    const pid_t child = fork();
    if (child == 0) {
      Display* d = XOpenDisplay(nullptr);
      if (!d) _exit(1);
      std::mt19937 rng(seed_ + 1);
      for (int i = 0; i < 300; ++i) {
        XSetWindowAttributes a{};
        a.override_redirect = True;
        a.background_pixel = rng() & 0xFFFFFF;
        Window w = XCreateWindow(d, DefaultRootWindow(d), int(rng() % 1500), int(rng() % 900), 40 + rng() % 300,
                                 40 + rng() % 300, 0, CopyFromParent, InputOutput, CopyFromParent,
                                 CWOverrideRedirect | CWBackPixel, &a);
        XMapWindow(d, w);
        if (rng() % 2) XFlush(d);
        XDestroyWindow(d, w);
        if (i % 10 == 0) XSync(d, False);
      }
      XCloseDisplay(d);
      _exit(0);
    }
    std::vector<uint32_t> p(size_t(w_) * size_t(h_));
    const TPixelRect all{reinterpret_cast<uint8_t*>(p.data()), ptrdiff_t(w_) * 4, w_, h_};
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) kept_->Read(0, 0, all);
  }

  void Pump(std::chrono::milliseconds For) {
    const TTimerId t = backend_->StartTimer(unsigned(For.count()), [&] { backend_->Terminate(); });
    backend_->RunMessageLoop();
    backend_->StopTimer(t);
  }

  Display* dpy_ = nullptr;
  Window root_ = 0;
  int w_ = 0, h_ = 0;
  uint32_t seed_ = 0;
  std::string replay_;  // how a failure of a random run is replayed
  std::mt19937 rng_;
  Visual* argb_visual_ = nullptr;
  Colormap argb_colormap_ = 0;
  std::vector<TTestWindow> windows_;
  std::unique_ptr<TChild> compositor_;
  std::unique_ptr<x11::TX11Backend> backend_;
  TListener listener_;
  TWindowId own_ = 0;
  bool own_maximized_ = false;
  std::unique_ptr<x11::TScreenCopy> kept_, full_;
};

TEST_P(X11ScreenCopyTest, KeptCopyEqualsTheFullCompositionAfterEveryStep) {
  replay_ = "seed " + std::to_string(seed_) + " (HALVIK_SEED=" + std::to_string(seed_) + " replays it in a fresh run)";
  std::printf("%s\n", replay_.c_str());
  std::fflush(stdout);
  ASSERT_NO_FATAL_FAILURE(StartCopies());
  const int steps = 80;
  for (int s = 0; s < steps && !HasFailure(); ++s) {
    const std::string what = Step();
    if (std::getenv("HALVIK_TRACE")) std::fprintf(stderr, "step %d: %s\n", s, what.c_str());
    XSync(dpy_, False);
    ExpectEqual("step " + std::to_string(s) + " (" + what + ")");
  }
}

// A manager that draws into the overlay window shows the composed screen there, the program's
// own window included: the copy must never take that window for one of the desktop's.
TEST_P(X11ScreenCopyTest, KeptCopyFollowsTheCompositingManagerStartedRestartedAndEnded) {
  ASSERT_NO_FATAL_FAILURE(StartCopies());
  for (int i = 0; i < 4; ++i) {
    TTestWindow& t = NewWindow();
    XMapWindow(dpy_, t.Id);
  }
  ExpectEqual("windows mapped");
  for (const char* step : {"toggled", "toggled again", "restarted", "toggled", "toggled again"}) {
    if (std::string(step) == "restarted") ASSERT_TRUE(ToggleCompositor() && ToggleCompositor());
    else ASSERT_TRUE(ToggleCompositor());
    XSync(dpy_, False);
    const std::string state = std::string("the compositing manager ") + step + (compositor_ ? ", running" : ", ended");
    ExpectEqual(state);
    // What the desktop does next is composed as before, whoever draws the screen.
    TTestWindow& t = NewWindow();
    XMapWindow(dpy_, t.Id);
    XMoveWindow(dpy_, windows_.front().Id, Pick(w_ - 100), Pick(h_ - 100));
    XRaiseWindow(dpy_, windows_.front().Id);
    XSync(dpy_, False);
    ExpectEqual(state + ", then a window mapped and another moved and raised");
  }
}

std::string RunName(const ::testing::TestParamInfo<TRun>& Info) {
  return (Info.param.AtStart ? "With_" : "StartsLater_") + std::string(CompositorName(Info.param.Compositor)) +
         (Info.param.Seed != 0 ? "_Seed" + std::to_string(Info.param.Seed) : "_FreshSeed");
}

// Each way of starting with xcompmgr with a fresh seed and with fixed ones, and picom's with a
// fresh one. The fixed seeds were chosen as runs that restack overlapping windows while a
// compositing manager runs, where only the stacking order shows the change.
std::vector<TRun> Runs() {
  std::vector<TRun> runs;
  for (const bool at_start : {false, true})
    for (const uint32_t seed : {0u, 17u, 18u, 23u, 26u}) runs.push_back(TRun{TCompositor::Xcompmgr, at_start, seed});
  for (const TRun picom : {TRun{TCompositor::PicomXrender, false}, TRun{TCompositor::PicomXrender, true},
                           TRun{TCompositor::PicomGlx, true}})
    runs.push_back(picom);
  return runs;
}
INSTANTIATE_TEST_SUITE_P(Compositors, X11ScreenCopyTest, ::testing::ValuesIn(Runs()), RunName);

// A restack changes no window's content: only the stacking order tells the kept copy which of
// two overlapping windows it now shows over the other (without a compositing manager the server
// also reports damage to the window brought into view; with one it does not). Each step below
// turns that order around.
class X11RestackTest : public X11ScreenCopyTest {};

TEST_P(X11RestackTest, KeptCopyFollowsEachRestackOfTwoOverlappingPopups) {
  ASSERT_NO_FATAL_FAILURE(StartCopies());
  // Two popups that overlap, and a third beside them, mapped in this order.
  const Window a = Popup(TRect{700, 200, 1100, 500}, 0xC03020);
  const Window b = Popup(TRect{900, 350, 1300, 650}, 0x2040C0);
  const Window c = Popup(TRect{1400, 100, 1600, 300}, 0x30A040);
  XSync(dpy_, False);
  ExpectEqual("three popups mapped, the second over the first");
  const auto restack = [&](Window W, Window Sibling, int Mode) {
    XWindowChanges changes{};
    changes.sibling = Sibling;
    changes.stack_mode = Mode;
    XConfigureWindow(dpy_, W, CWSibling | CWStackMode, &changes);
  };
  const struct {
    const char* What;
    std::function<void()> Do;
  } steps[] = {
      {"the first raised", [&] { XRaiseWindow(dpy_, a); }},
      {"the second raised", [&] { XRaiseWindow(dpy_, b); }},
      {"the second lowered", [&] { XLowerWindow(dpy_, b); }},
      {"the first lowered", [&] { XLowerWindow(dpy_, a); }},
      {"the first put just above the second", [&] { restack(a, b, Above); }},
      {"the first put just below the second", [&] { restack(a, b, Below); }},
      {"the first put just above the third", [&] { restack(a, c, Above); }},
      {"the second put just above the first", [&] { restack(b, a, Above); }},
      {"the second put just below the third", [&] { restack(b, c, Below); }},
  };
  for (const auto& step : steps) {
    if (HasFailure()) break;
    step.Do();
    XSync(dpy_, False);
    ExpectEqual(step.What);
  }
  // The copies' background windows are children of the root too: a window just above one
  // names it as its sibling when it moves, and stays under the window that overlaps it.
  Window r, p, *children = nullptr;
  unsigned n = 0;
  ASSERT_TRUE(XQueryTree(dpy_, root_, &r, &p, &children, &n));
  std::vector<Window> backdrops;
  for (unsigned i = 0; i < n; ++i) {
    char* name = nullptr;
    if (XFetchName(dpy_, children[i], &name) && name && std::string(name) == "halvik background") backdrops.push_back(children[i]);
    if (name) XFree(name);
  }
  if (children) XFree(children);
  for (Window backdrop : backdrops) {
    if (HasFailure()) break;
    restack(b, backdrop, Above);
    restack(a, b, Above);
    XSync(dpy_, False);
    ExpectEqual("the second put just above a background window, the first over it");
    XMoveWindow(dpy_, b, 901, 350);
    XSync(dpy_, False);
    ExpectEqual("the second moved from just above a background window");
    XMoveWindow(dpy_, b, 900, 350);
  }
}

// What a copy tells of its changes: a window painted again with the pixels it had is no change,
// and a few pixels changed inside a window painted whole are the change, nothing more. The tick
// redoes its filters where the copy says, so a terminal's redraw costs what its new characters do.
class X11ChangesTest : public X11ScreenCopyTest {};

TEST_P(X11ChangesTest, APaintingOfThePixelsAlreadyThereChangesNothing) {
  ASSERT_NO_FATAL_FAILURE(StartCopies());
  const Window w = Popup(TRect{600, 300, 1000, 600}, 0x336699);
  XSync(dpy_, False);
  for (x11::TScreenCopy* copy : {kept_.get(), full_.get()}) {
    SCOPED_TRACE(copy == kept_.get() ? "kept" : "full");
    const auto store = CreateMemoryPixelStore(w_, h_, 32);
    const auto take = [&] {
      copy->Settle();
      EXPECT_TRUE(copy->CopyWholeInto(*store, false));
      return reinterpret_cast<const uint32_t*>(store->ReadBits());
    };
    const auto at = [&](int X, int Y) { return take()[size_t(Y) * size_t(store->Stride() / 4) + size_t(X)]; };
    ASSERT_TRUE(WaitUntil([&] { return at(700, 400) == 0x336699; }, 3s));
    const TContentMark before = store->Mark();
    XClearWindow(dpy_, w);  // the whole window, in its own colour
    GC gc = XCreateGC(dpy_, w, 0, nullptr);
    XSetForeground(dpy_, gc, 0x336699);
    XFillRectangle(dpy_, w, gc, 0, 0, 400, 300);
    // A colour of its own for each copy: the one before left its dot there.
    const uint32_t dot_colour = copy == kept_.get() ? 0xE0C020 : 0x20C0E0;
    XSetForeground(dpy_, gc, dot_colour);
    XFillRectangle(dpy_, w, gc, 100, 50, 4, 3);
    XFreeGC(dpy_, gc);
    XSync(dpy_, False);
    ASSERT_TRUE(WaitUntil([&] { return at(701, 351) == dot_colour; }, 3s));
    std::vector<TRect> changes;
    ASSERT_TRUE(store->ChangesSince(before, changes));
    const TRect dot{700, 350, 704, 353};
    TRect all{};
    for (const TRect& c : changes) all = IsEmpty(all) ? c : Union(all, c);
    EXPECT_EQ(all, dot) << "the changes reach " << all.Left << ", " << all.Top << " to " << all.Right << ", " << all.Bottom;
  }
}

// A video: a large window whose every pixel changes each frame is read straight from its own
// pixmap and, once it keeps changing nearly everywhere, copied without comparing; each frame is
// in the kept copy as in the full one, read as the tick reads (a store taking the area), and the
// copy goes back to telling a few changed pixels once the video stops.
TEST_P(X11ChangesTest, AVideoIsCopiedFrameByFrameAndItsStopIsSeen) {
  ASSERT_NO_FATAL_FAILURE(StartCopies());
  const TRect area{500, 150, 1300, 650};
  const Window w = Popup(area, 0x204060);
  XSync(dpy_, False);
  const int vw = area.Width(), vh = area.Height();
  std::vector<uint32_t> frame(size_t(vw) * size_t(vh));
  XImage* image = XCreateImage(dpy_, DefaultVisual(dpy_, DefaultScreen(dpy_)), unsigned(DefaultDepth(dpy_, DefaultScreen(dpy_))),
                               ZPixmap, 0, reinterpret_cast<char*>(frame.data()), unsigned(vw), unsigned(vh), 32, vw * 4);
  ASSERT_NE(image, nullptr);
  GC gc = XCreateGC(dpy_, w, 0, nullptr);
  const auto store = CreateMemoryPixelStore(w_, h_, 32);
  const auto take = [&] {
    kept_->Settle();
    EXPECT_TRUE(kept_->CopyWholeInto(*store, false));
    const auto* bits = reinterpret_cast<const uint32_t*>(store->ReadArea(area));
    std::vector<uint32_t> out;
    for (int y = area.Top; y < area.Bottom; ++y)
      for (int x = area.Left; x < area.Right; ++x) out.push_back(bits[size_t(y) * size_t(store->Stride() / 4) + size_t(x)] & 0xFFFFFF);
    return out;
  };
  take();
  for (int f = 0; f < 10; ++f) {
    for (uint32_t& p : frame) p = rng_() & 0xFFFFFF;
    XPutImage(dpy_, w, gc, image, 0, 0, 0, 0, unsigned(vw), unsigned(vh));
    XSync(dpy_, False);
    EXPECT_EQ(take(), frame) << "frame " << f << ", as the tick takes it";
    ExpectEqual("frame " + std::to_string(f));
  }
  // Stopped: a dot drawn into the last frame is, within a few reads, all that changed.
  bool narrow = false;
  for (int i = 0; i < 6 && !narrow; ++i) {
    const TContentMark before = store->Mark();
    XSetForeground(dpy_, gc, 0xE0C020 ^ uint32_t(i));
    XFillRectangle(dpy_, w, gc, 100, 50, 4, 3);
    XSync(dpy_, False);
    take();
    std::vector<TRect> changes;
    ASSERT_TRUE(store->ChangesSince(before, changes));
    TRect all{};
    for (const TRect& c : changes) all = IsEmpty(all) ? c : Union(all, c);
    narrow = all == Bounds(area.Left + 100, area.Top + 50, 4, 3);
  }
  EXPECT_TRUE(narrow) << "the copy still takes the stopped video as changing everywhere";
  XFreeGC(dpy_, gc);
  image->data = nullptr;  // the test's vector
  XDestroyImage(image);
}

// A window mapped and never drawn into since: a compositing manager shows what lies beneath it
// until it is drawn into (xcompmgr and picom alike), and without one the server shows its pixmap,
// which holds what lay beneath at the map. Both copies show the window's area as the screen does,
// for popups and managed windows with and without a frame, with and without a background, drawn
// into, unmapped and mapped again, and while the manager ends and starts.
class X11NeverDrawnTest : public X11ScreenCopyTest {
 protected:
  enum class TFrame { Popup, Undecorated, Decorated };

  // The area compared, clear of the own window: a strip of bare root on its left, the rest an
  // underlay of one colour, over which the windows are made.
  static constexpr TRect kArea{890, 300, 1300, 600};

  void MakeUnderlay(uint32_t Colour) {
    underlay_ = Popup(TRect{kArea.Left + 10, kArea.Top, kArea.Right, kArea.Bottom}, Colour);
    XLowerWindow(dpy_, underlay_);
  }

  // Paints the underlay and waits until the screen shows it beside the windows made: whoever
  // draws the screen has then taken every event before it, a window's creation among them.
  void ShowUnderlay(uint32_t Colour) {
    XSetWindowBackground(dpy_, underlay_, Colour);
    XClearWindow(dpy_, underlay_);
    XSync(dpy_, False);
    const bool shown = WaitUntil(
        [&] { return ReadPixels(dpy_, root_, kArea.Left + 12, kArea.Top + 2, 1, 1) == std::vector<uint32_t>{Colour}; }, 3s);
    ASSERT_TRUE(shown) << "the screen does not show the underlay's new colour";
  }

  // A compositing manager owns its selection before it draws the screen, and the server draws it
  // until then. Where no window is, a manager paints grey (no wallpaper is named here) and the
  // server the root's own background: the bare strip tells which draws the screen.
  void WaitForTheScreen() {
    const bool drawn = WaitUntil(
        [&] {
          const std::vector<uint32_t> bare = ReadPixels(dpy_, root_, kArea.Left + 2, kArea.Top + 2, 1, 1);
          return bare.size() == 1 && (bare[0] == 0x808080) == (compositor_ != nullptr);
        },
        3s);
    ASSERT_TRUE(drawn) << (compositor_ ? "the compositing manager" : "the server") << " does not draw the screen";
  }

  // A window of 100 x 100 pixels at (X, Y), not mapped yet; a managed one is placed there too.
  Window MakeWindow(int X, int Y, bool Background, TFrame Frame) {
    XSetWindowAttributes a{};
    a.override_redirect = Frame == TFrame::Popup;
    a.background_pixel = 0x3366CC;
    const Window w = XCreateWindow(dpy_, root_, X, Y, 100, 100, 0, CopyFromParent, InputOutput, CopyFromParent,
                                   CWOverrideRedirect | (Background ? CWBackPixel : 0), &a);
    XStoreName(dpy_, w, "never drawn test");
    if (Frame == TFrame::Undecorated) {
      const long hints[5] = {2, 1, 0, 0, 0};  // decorations: none
      const Atom motif = XInternAtom(dpy_, "_MOTIF_WM_HINTS", False);
      XChangeProperty(dpy_, w, motif, motif, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(hints), 5);
    }
    if (Frame != TFrame::Popup) {
      XSizeHints size{};
      size.flags = USPosition | PPosition;
      size.x = X, size.y = Y;
      XSetWMNormalHints(dpy_, w, &size);
    }
    windows_.push_back(TTestWindow{w, Frame != TFrame::Popup, false, false});
    return w;
  }
  void Destroy(Window W) {
    XDestroyWindow(dpy_, W);
    std::erase_if(windows_, [&](const TTestWindow& T) { return T.Id == W; });
  }

  // Maps or unmaps W and waits until it shows or, managed, the window manager has let it go again.
  void SetMapped(Window W, bool Mapped) {
    if (Mapped) XMapWindow(dpy_, W);
    else XUnmapWindow(dpy_, W);
    XSync(dpy_, False);
    const bool done = WaitUntil([&] {
      XWindowAttributes a;
      Window r, parent, *children = nullptr;
      unsigned n = 0;
      if (!XGetWindowAttributes(dpy_, W, &a) || !XQueryTree(dpy_, W, &r, &parent, &children, &n)) return false;
      if (children) XFree(children);
      return Mapped ? a.map_state == IsViewable : a.map_state == IsUnmapped && parent == root_;
    });
    ASSERT_TRUE(done) << (Mapped ? "the window did not show" : "the window was not let go");
  }

  void Fill(Window W, uint32_t Colour) {
    GC gc = XCreateGC(dpy_, W, 0, nullptr);
    XSetForeground(dpy_, gc, Colour);
    XFillRectangle(dpy_, W, gc, 0, 0, 100, 100);
    XFreeGC(dpy_, gc);
    XSync(dpy_, False);
  }

  // Both copies show the area as the screen does (asked again for up to 3 s: the server, the
  // window manager and the compositing manager work at their own pace).
  void ExpectAsScreen(const std::string& Step) {
    std::vector<uint32_t> screen, kept, full;
    const bool equal = WaitUntil(
        [&] {
          XSync(dpy_, False);
          screen = ReadPixels(dpy_, root_, kArea.Left, kArea.Top, kArea.Width(), kArea.Height());
          kept = Copy(*kept_, kArea.Left, kArea.Top, kArea.Width(), kArea.Height());
          full = Copy(*full_, kArea.Left, kArea.Top, kArea.Width(), kArea.Height());
          return kept == screen && full == screen;
        },
        3s);
    if (equal) return;
    const auto differ = [&](const char* Which, const std::vector<uint32_t>& Copied) {
      size_t count = 0, first = 0;
      for (size_t i = 0; i < Copied.size() && i < screen.size(); ++i)
        if (Copied[i] != screen[i] && count++ == 0) first = i;
      if (count == 0) return std::string(Which) + " as the screen";
      char out[160];
      std::snprintf(out, sizeof out, "%s: %zu pixels differ, the first at (%d, %d): %06x, the screen %06x", Which, count,
                    kArea.Left + int(first % size_t(kArea.Width())), kArea.Top + int(first / size_t(kArea.Width())),
                    Copied[first], screen[first]);
      return std::string(out);
    };
    ADD_FAILURE() << "after " << Step << ": " << differ("kept", kept) << "; " << differ("full", full);
  }

  Window underlay_ = 0;
};

TEST_P(X11NeverDrawnTest, CopiesShowAWindowNeverDrawnIntoAsTheScreenDoes) {
  ASSERT_NO_FATAL_FAILURE(StartCopies());
  MakeUnderlay(0xC04040);
  ASSERT_NO_FATAL_FAILURE(WaitForTheScreen());
  const struct {
    const char* What;
    bool Background;
    TFrame Frame;
  } cases[] = {
      {"a popup without a background", false, TFrame::Popup},
      {"a popup with a background", true, TFrame::Popup},
      {"a managed window without a frame or a background", false, TFrame::Undecorated},
      {"a managed window without a frame, with a background", true, TFrame::Undecorated},
      {"a framed window without a background", false, TFrame::Decorated},
      {"a framed window with a background", true, TFrame::Decorated},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    // The underlay takes a colour of its own at each step: the window's pixmap holds the one it
    // had when the window was last mapped, which then differs from what lies beneath.
    uint32_t underlay = 0x201000;
    const auto next_underlay = [&] { return ShowUnderlay(underlay += 0x1F0D07); };
    const Window w = MakeWindow(1000, 400, c.Background, c.Frame);
    // The compositing manager and both copies learn of the window before it is mapped.
    ASSERT_NO_FATAL_FAILURE(next_underlay());
    ExpectAsScreen("the window made");
    ASSERT_NO_FATAL_FAILURE(SetMapped(w, true));
    ASSERT_NO_FATAL_FAILURE(next_underlay());
    ExpectAsScreen("the window mapped, never drawn into");
    Fill(w, 0xE0E020);
    ExpectAsScreen("the window drawn into");
    ASSERT_NO_FATAL_FAILURE(SetMapped(w, false));
    ASSERT_NO_FATAL_FAILURE(next_underlay());
    ExpectAsScreen("the window unmapped");
    ASSERT_NO_FATAL_FAILURE(SetMapped(w, true));
    ASSERT_NO_FATAL_FAILURE(next_underlay());
    ExpectAsScreen("the window mapped again, not drawn into since");
    // A manager that starts finds the window mapped and shows it, drawn or not.
    for (const char* step : {"the compositing manager toggled", "the compositing manager toggled again"}) {
      ASSERT_TRUE(ToggleCompositor());
      ASSERT_NO_FATAL_FAILURE(WaitForTheScreen());
      ASSERT_NO_FATAL_FAILURE(next_underlay());
      ExpectAsScreen(std::string(step) + (compositor_ ? ", running" : ", ended"));
    }
    Destroy(w);
  }
}

// A window that already showed when the copies started cannot be known never drawn into: it is
// taken as drawn, as a compositing manager takes the windows it finds. One made before and mapped
// after is followed from the start.
TEST_P(X11NeverDrawnTest, AWindowMadeBeforeTheCopiesShowsAsTheScreenDoes) {
  MakeUnderlay(0xC04040);
  ASSERT_NO_FATAL_FAILURE(WaitForTheScreen());
  const Window drawn = MakeWindow(950, 350, false, TFrame::Popup);
  ASSERT_NO_FATAL_FAILURE(SetMapped(drawn, true));
  Fill(drawn, 0xE0E020);
  const Window later = MakeWindow(1100, 420, false, TFrame::Popup);
  ASSERT_NO_FATAL_FAILURE(ShowUnderlay(0x40C040));
  ASSERT_NO_FATAL_FAILURE(StartCopies());
  ExpectAsScreen("the copies started over a window drawn into");
  ASSERT_NO_FATAL_FAILURE(SetMapped(later, true));
  ASSERT_NO_FATAL_FAILURE(ShowUnderlay(0x4040C0));
  ExpectAsScreen("a window made before the copies, mapped after, never drawn into");
}

INSTANTIATE_TEST_SUITE_P(Compositors, X11NeverDrawnTest,
                         ::testing::Values(TRun{TCompositor::Xcompmgr, true}, TRun{TCompositor::PicomXrender, true},
                                           TRun{TCompositor::Xcompmgr, false}),
                         [](const auto& Info) {
                           return std::string(Info.param.AtStart ? "With_" : "Without_") + CompositorName(Info.param.Compositor);
                         });

// The read-back's image, shared and in ordinary memory: an area comes back with its pixels,
// converted or where the server wrote it; a shared image takes an area of any shape that fits
// its pixels, and one in ordinary memory refuses an area taller than it, which it would cut off.
TEST(X11ImageBuffer, ReadsAnAreaConvertedOrInPlaceAndRefusesOneThatDoesNotFit) {
  Display* dpy = XOpenDisplay(nullptr);
  ASSERT_NE(dpy, nullptr);
  const int screen = DefaultScreen(dpy);
  Visual* visual = DefaultVisual(dpy, screen);
  const int depth = DefaultDepth(dpy, screen);
  constexpr int kW = 40, kH = 30;
  std::mt19937 rng(20261214);
  std::vector<uint32_t> pixels(size_t(kW) * kH);
  for (uint32_t& p : pixels) p = rng() & 0xFFFFFF;
  const Pixmap pixmap = XCreatePixmap(dpy, RootWindow(dpy, screen), kW, kH, unsigned(depth));
  XImage* source = XCreateImage(dpy, visual, unsigned(depth), ZPixmap, 0, reinterpret_cast<char*>(pixels.data()), kW,
                                kH, 32, kW * 4);
  ASSERT_NE(source, nullptr);
  const GC gc = XCreateGC(dpy, pixmap, 0, nullptr);
  XPutImage(dpy, pixmap, gc, source, 0, 0, 0, 0, kW, kH);
  source->data = nullptr;  // the test's vector
  XDestroyImage(source);
  XFreeGC(dpy, gc);
  const auto expect_area = [&](const char* What, int X, int Y, int W, int H, const uint8_t* Rows, ptrdiff_t Stride) {
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const uint32_t got = reinterpret_cast<const uint32_t*>(Rows + Stride * y)[x] & 0xFFFFFF;
        ASSERT_EQ(got, pixels[size_t(Y + y) * kW + size_t(X + x)]) << What << ", pixel " << x << "," << y;
      }
  };
  for (const bool shm : {true, false}) {
    x11::TXImageBuffer image(dpy, visual, depth, kW, 4, shm);
    ASSERT_EQ(image.Shared(), shm) << "the test display has MIT-SHM";
    ASSERT_TRUE(image.Native()) << "the test display is 24-bit TrueColor in 32-bit words";
    const struct {
      const char* What;
      int X, Y, W, H;
      bool Fits;
    } cases[] = {
        {"whole rows", 0, 10, kW, 4, true},
        {"a narrow area", 7, 3, 10, 3, true},
        {"a tall area of as many pixels as the image", 5, 2, 8, 20, shm},
        {"more pixels than the image", 0, 0, kW, 5, false},
    };
    for (const auto& c : cases) {
      const std::string what = std::string(c.What) + (shm ? ", shared" : ", in ordinary memory");
      std::vector<uint32_t> out(size_t(c.W) * c.H, 0xDEADBEEF);
      const TPixelRect dst{reinterpret_cast<uint8_t*>(out.data()), ptrdiff_t(c.W) * 4, c.W, c.H};
      ASSERT_EQ(image.ReadArea(pixmap, c.X, c.Y, dst), c.Fits) << what;
      if (c.Fits) expect_area(what.c_str(), c.X, c.Y, c.W, c.H, dst.Bits, dst.Stride);
      bool seen = false;
      const bool read = image.ReadAreaInPlace(pixmap, c.X, c.Y, c.W, c.H, [&](const uint8_t* Rows, ptrdiff_t Stride) {
        seen = true;
        expect_area((what + ", in place").c_str(), c.X, c.Y, c.W, c.H, Rows, Stride);
      });
      EXPECT_EQ(read, c.Fits) << what << ", in place";
      EXPECT_EQ(seen, c.Fits) << what << ", in place";
    }
  }
  XFreePixmap(dpy, pixmap);
  XCloseDisplay(dpy);
}

INSTANTIATE_TEST_SUITE_P(Compositors, X11ChangesTest, ::testing::Values(TRun{TCompositor::Xcompmgr, false}),
                         [](const auto&) { return std::string("Without_xcompmgr"); });

INSTANTIATE_TEST_SUITE_P(Compositors, X11RestackTest,
                         ::testing::Values(TRun{TCompositor::Xcompmgr, false}, TRun{TCompositor::Xcompmgr, true},
                                           TRun{TCompositor::PicomXrender, true}),
                         [](const auto& Info) {
                           return std::string(Info.param.AtStart ? "With_" : "Without_") + CompositorName(Info.param.Compositor);
                         });

}  // namespace
}  // namespace halvik::x11test
