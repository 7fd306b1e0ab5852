// The X11 back end in this process, on the test display under its window manager: the screen
// copy, the colour key and the whole program's window states, looked at from a second connection.
// GoogleTest comes before Xlib, whose macros (Bool, None) would clash with it.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/shape.h>

#include <cstdlib>
#include <optional>
#include <random>
#include <thread>

#include "XTestSupport.h"
#include "app/Unit1.h"
#include "filters/ABitmapFilters32.h"
#include "filters/KeptResults.h"
#include "platform/core/Backend.h"
#include "platform/vcl/Forms.h"
#include "platform/x11/ColorKeyShape.h"
#include "platform/x11/X11Backend.h"
#include "platform/shared/Platform.h"
#include "support/StatePrinters.h"
#include "tools/Scene.h"
#include "support/ProgramState.h"
#include "support/StateAssignments.h"

namespace halvik::x11test {
namespace {

using namespace std::chrono_literals;

struct TListener : TWindowListener {
  void WindowBoundsChanged(const TRect& Outer, int W, int H) override { ClientW = W, ClientH = H, Last = Outer, ++Bounds; }
  void WindowStateChanged(TWindowState) override {}
  void WindowPaint() override { ++Paints; }
  void WindowClose() override { ++Closes; }
  int ClientW = 0, ClientH = 0;
  TRect Last;
  int Bounds = 0, Paints = 0, Closes = 0;
};

class X11BackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallQuietErrorHandler();
    dpy_ = XOpenDisplay(nullptr);
    ASSERT_NE(dpy_, nullptr) << "these tests run on the display that scripts/test-x11.sh starts";
    screen_w_ = DisplayWidth(dpy_, DefaultScreen(dpy_));
    screen_h_ = DisplayHeight(dpy_, DefaultScreen(dpy_));
  }
  void TearDown() override {
    backend_.reset();
    if (dpy_) XCloseDisplay(dpy_);
  }
  // Runs the back end's message loop until Done holds (or 5 s pass).
  bool Pump(const std::function<bool()>& Done) {
    const auto end = std::chrono::steady_clock::now() + 5s;
    bool held = false;
    const TTimerId t = backend_->StartTimer(5, [&] {
      XSync(dpy_, False);
      held = Done();
      if (held || std::chrono::steady_clock::now() > end) backend_->Terminate();
    });
    backend_->RunMessageLoop();
    backend_->StopTimer(t);
    return held;
  }
  // A shown window of the back end at its place, in its normal state.
  TWindowId ShowWindow(int Left, int Top, int W, int H, bool Keyed) {
    TWindowParams params;
    params.Bounds = Bounds(Left, Top, W, H);
    params.Caption = "backend test";
    params.TransparentColor = Keyed;
    const TWindowId id = backend_->CreateFormWindow(params, &listener_);
    backend_->ShowFormWindow(id, TWindowState::wsNormal);
    const Window client = backend_->ClientWindow(id);
    EXPECT_TRUE(Pump([&] { return WmState(dpy_, client) == NormalState && PlaceOf(dpy_, client).Viewable; }));
    return id;
  }
  void FillWindow(TWindowId Id, const TRect& R, TColor C) {
    HDC dc = backend_->GetDC(Id);
    ASSERT_NE(dc, nullptr);
    EXPECT_TRUE(backend_->FillRect(dc, R, C));
    backend_->ReleaseDC(Id, dc);
  }
  // One pixel of the screen copy and of the screen as shown.
  uint32_t CopiedAt(int X, int Y) { return CopyScreen()[size_t(Y) * size_t(screen_w_) + size_t(X)] & 0xFFFFFF; }
  uint32_t ShownAt(int X, int Y) {
    const std::vector<uint32_t> p = ReadPixels(dpy_, DefaultRootWindow(dpy_), X, Y, 1, 1);
    return p.empty() ? 0xDEADBEEF : p[0];
  }
  // Where the background is looked at: far from a shown window of the back end, and under it.
  struct TBackgroundProbe {
    int FarX = 1500, FarY = 900, UnderX = 0, UnderY = 0;
  };
  TBackgroundProbe ShowGreenWindow() {
    backend_ = std::make_unique<x11::TX11Backend>();
    const TWindowId own = ShowWindow(100, 100, 300, 200, false);
    FillWindow(own, TRect{0, 0, 300, 200}, 0x00FF00);
    const TPlace p = PlaceOf(dpy_, backend_->ClientWindow(own));
    TBackgroundProbe probe;
    probe.UnderX = p.ClientX + 50, probe.UnderY = p.ClientY + 50;
    return probe;
  }
  // The desktop shows Want far from the window, and the copy shows it there and under the window.
  void ExpectBackground(const TBackgroundProbe& P, const std::string& When, const std::function<uint32_t(int, int)>& Want) {
    uint32_t shown = 0, copied = 0, under = 0;
    EXPECT_TRUE(WaitUntil([&] { return (shown = ShownAt(P.FarX, P.FarY)) == Want(P.FarX, P.FarY); }))
        << When << ": the desktop shows " << std::hex << shown << ", not " << Want(P.FarX, P.FarY);
    EXPECT_TRUE(WaitUntil([&] { return (copied = CopiedAt(P.FarX, P.FarY)) == Want(P.FarX, P.FarY); }))
        << When << ": the copy shows " << std::hex << copied << ", not " << Want(P.FarX, P.FarY);
    EXPECT_TRUE(WaitUntil([&] { return (under = CopiedAt(P.UnderX, P.UnderY)) == Want(P.UnderX, P.UnderY); }))
        << When << ": under the own window the copy shows " << std::hex << under << ", not " << Want(P.UnderX, P.UnderY);
  }
  std::vector<uint32_t> CopyScreen() {
    TABitmap shot;
    shot.SetWidth(screen_w_);
    shot.SetHeight(screen_h_);
    shot.Fill(0, 0, 0);
    HDC screen = backend_->GetDC(0);
    EXPECT_TRUE(backend_->BitBlt(shot.Canvas().Handle(), 0, 0, screen_w_, screen_h_, screen, 0, 0, kSrcCopy));
    backend_->ReleaseDC(0, screen);
    std::vector<uint32_t> p;
    for (int y = 0; y < screen_h_; ++y)
      for (int x = 0; x < screen_w_; ++x) p.push_back(static_cast<uint32_t*>(shot.ScanLine(y))[x]);
    return p;
  }

  Display* dpy_ = nullptr;
  int screen_w_ = 0, screen_h_ = 0;
  std::unique_ptr<x11::TX11Backend> backend_;
  TListener listener_;
};

// The child of the root that holds W: its window manager's frame, or W itself.
Window TopLevel(Display* Dpy, Window W) {
  for (;;) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(Dpy, W, &root, &parent, &children, &n)) return W;
    if (children) XFree(children);
    if (parent == root || parent == None) return W;
    W = parent;
  }
}

int g_naming_errors = 0;
int CountNamingError(Display*, XErrorEvent*) { return ++g_naming_errors, 0; }

// Whether W is drawn into a pixmap of its own: only then does the server name one for it.
bool Redirected(Display* Dpy, Window W) {
  XSync(Dpy, False);
  const auto before = XSetErrorHandler(CountNamingError);
  g_naming_errors = 0;
  const Pixmap p = XCompositeNameWindowPixmap(Dpy, W);
  XSync(Dpy, False);
  const bool named = g_naming_errors == 0;
  if (named) XFreePixmap(Dpy, p);
  XSync(Dpy, False);
  XSetErrorHandler(before);
  return named;
}

// The root background named by _XROOTPMAP_ID, and a plain root background without it.
class X11ScreenCopyTest : public X11BackendTest, public ::testing::WithParamInterface<bool> {};

TEST_P(X11ScreenCopyTest, CopiesOtherWindowsOverTheBackgroundButNotItsOwnWindowOrFrame) {
  ASSERT_TRUE(x11::SetRootScene(dpy_, GetParam(), false));
  backend_ = std::make_unique<x11::TX11Backend>();
  const TWindowId own = ShowWindow(100, 100, 400, 300, false);
  FillWindow(own, TRect{0, 0, 400, 300}, 0x00FF00);
  // Another program's window, partly under the own one.
  XSetWindowAttributes a{};
  a.override_redirect = True;
  a.background_pixel = 0x0000FF;
  Window other = XCreateWindow(dpy_, DefaultRootWindow(dpy_), 350, 250, 200, 150, 0, CopyFromParent, InputOutput,
                               CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
  XMapWindow(dpy_, other);
  XLowerWindow(dpy_, other);  // below the own window
  XSync(dpy_, False);
  EXPECT_TRUE(Pump([&] { return PlaceOf(dpy_, other).Viewable; }));

  const std::vector<uint32_t> copy = CopyScreen();
  int wrong = 0, first_x = -1, first_y = -1;
  for (int y = 0; y < screen_h_; ++y)
    for (int x = 0; x < screen_w_; ++x) {
      const bool in_other = x >= 350 && x < 550 && y >= 250 && y < 400;
      const uint32_t want = in_other ? 0x0000FF : x11::ScenePixel(x, y, screen_w_, screen_h_);
      if (copy[size_t(y) * size_t(screen_w_) + size_t(x)] != want && wrong++ == 0) first_x = x, first_y = y;
    }
  EXPECT_EQ(wrong, 0) << "first wrong pixel at (" << first_x << ", " << first_y << ")";
  // The own window is on the screen all the same, drawn there straight, while the copy still
  // reads the other window's pixmap.
  const TPlace p = PlaceOf(dpy_, backend_->ClientWindow(own));
  EXPECT_EQ(ReadPixels(dpy_, DefaultRootWindow(dpy_), p.ClientX + 5, p.ClientY + 5, 1, 1), std::vector<uint32_t>{0x00FF00});
  EXPECT_FALSE(Redirected(dpy_, TopLevel(dpy_, backend_->ClientWindow(own))));
  EXPECT_TRUE(Redirected(dpy_, other));
  XDestroyWindow(dpy_, other);
  XSync(dpy_, False);
}

INSTANTIATE_TEST_SUITE_P(Backgrounds, X11ScreenCopyTest, ::testing::Values(true, false),
                         [](const auto& Info) { return std::string(Info.param ? "RootPixmapProperty" : "RootBackgroundOnly"); });

// The shape, rasterised from its rectangles: 1 inside.
std::vector<uint8_t> ShapeMask(Display* Dpy, Window W, int Kind, int Width, int Height) {
  std::vector<uint8_t> m(size_t(Width) * size_t(Height), 0);
  int count = 0, order = 0;
  XRectangle* r = XShapeGetRectangles(Dpy, W, Kind, &count, &order);
  for (int i = 0; i < count; ++i)
    for (int y = std::max(0, int(r[i].y)); y < std::min(Height, r[i].y + r[i].height); ++y)
      for (int x = std::max(0, int(r[i].x)); x < std::min(Width, r[i].x + r[i].width); ++x) m[size_t(y) * size_t(Width) + size_t(x)] = 1;
  if (r) XFree(r);
  return m;
}

// A plain window of the test's own, in one colour, at the bottom of the stack.
Window SolidWindowBehind(Display* Dpy, const TRect& Area, unsigned long Colour) {
  XSetWindowAttributes a{};
  a.override_redirect = True;
  a.background_pixel = Colour;
  const Window w = XCreateWindow(Dpy, DefaultRootWindow(Dpy), Area.Left, Area.Top, unsigned(Area.Width()),
                                 unsigned(Area.Height()), 0, CopyFromParent, InputOutput, CopyFromParent,
                                 CWOverrideRedirect | CWBackPixel, &a);
  XMapWindow(Dpy, w);
  XLowerWindow(Dpy, w);  // beneath every window the window manager stacks
  XSync(Dpy, False);
  return w;
}

// The colour key as either shape of a plain window: the kind asked for holds exactly the pixels
// that are not the key, the other stays whole. A server without Composite gets the bounding
// shape, which no test display here lacks.
TEST_F(X11BackendTest, AColourKeyShapesTheKindOfShapeItIsAskedFor) {
  constexpr int kW = 40, kH = 24;
  std::vector<uint32_t> pixels(size_t(kW) * kH, 0x204060);
  std::vector<uint8_t> want(pixels.size(), 1);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      if ((x * 7 + y * 3) % 11 == 0 || (x > 30 && y > 15)) {
        pixels[size_t(y) * kW + size_t(x)] = 0x808080;
        want[size_t(y) * kW + size_t(x)] = 0;
      }
  const std::vector<uint8_t> whole(pixels.size(), 1);
  for (const int kind : {ShapeBounding, ShapeInput}) {
    const Window w = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 10, 10, kW, kH, 0, 0, 0);
    {
      x11::TColorKeyShape shape(dpy_, w, 0x808080, kind);
      EXPECT_TRUE(shape.Update(pixels.data(), kW, kH));
      XSync(dpy_, False);
      EXPECT_EQ(ShapeMask(dpy_, w, kind, kW, kH), want) << (kind == ShapeBounding ? "bounding" : "input");
      EXPECT_EQ(ShapeMask(dpy_, w, kind == ShapeBounding ? ShapeInput : ShapeBounding, kW, kH), whole)
          << (kind == ShapeBounding ? "input, beside the bounding" : "bounding, beside the input");
    }
    XDestroyWindow(dpy_, w);
  }
}

// The key's pixels show the screen behind the window, which the window paints there itself from
// the screen copy, and pass clicks to what lies behind through the input shape. The input shape
// has the key's holes around the pointer alone (a picture full of them costs the server no more
// than a small one), follows the pointer with each paint, knowing where it is from the window's
// own pointer events, and is sent only when it changes; the
// bounding shape stays whole, so that the server does not validate the window tree (nor the
// window manager reshape its frame) at each change.
TEST_F(X11BackendTest, KeyColourShowsTheScreenBehindAndTheInputShapeHasTheHolesNearThePointer) {
  const Window behind = SolidWindowBehind(dpy_, TRect{200, 100, 800, 600}, 0x3070B0);
  backend_ = std::make_unique<x11::TX11Backend>();
  const TWindowId id = ShowWindow(300, 200, 300, 200, true);
  const Window client = backend_->ClientWindow(id);
  const int w = listener_.ClientW, h = listener_.ClientH;
  ASSERT_GT(w, 200);
  ASSERT_GT(h, 150);
  XShapeSelectInput(dpy_, client, ShapeNotifyMask);
  XSync(dpy_, False);
  int shape_base = 0, error_base = 0;
  ASSERT_TRUE(XShapeQueryExtension(dpy_, &shape_base, &error_base));
  // The shape notices since the last call: of the input shape, and of the bounding shape.
  const auto notices = [&] {
    XSync(backend_->XDisplay(), False);
    XSync(dpy_, False);
    std::pair<int, int> n{0, 0};
    XEvent e;
    while (XCheckTypedWindowEvent(dpy_, client, shape_base + ShapeNotify, &e)) {
      n.first += reinterpret_cast<XShapeEvent*>(&e)->kind == ShapeInput;
      n.second += reinterpret_cast<XShapeEvent*>(&e)->kind == ShapeBounding;
    }
    return n;
  };
  CopyScreen();  // as a tick does before it paints: the copy knows the screen behind

  // Grey on the left (the key), a picture on the right, a grey dot inside it.
  TABitmap picture;
  picture.SetWidth(w);
  picture.SetHeight(h);
  const auto key_at = [&](int X, int Y) { return (static_cast<const uint32_t*>(std::as_const(picture).ScanLine(Y))[X] & 0xFFFFFF) == 0x808080; };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      static_cast<uint32_t*>(picture.ScanLine(y))[x] = x < w / 2 || (x == w * 3 / 4 && y == h / 2) ? 0x808080 : 0xC04020;
  const auto paint = [&] {
    HDC dc = backend_->GetDC(id);
    EXPECT_TRUE(backend_->BitBlt(dc, 0, 0, w, h, picture.Canvas().Handle(), 0, 0, kSrcCopy));
    backend_->ReleaseDC(id, dc);
  };
  // The pointer moved as a person would move it, and the window told of it by its events.
  const auto point = [&](int X, int Y) {
    XWarpPointer(dpy_, None, client, 0, 0, 0, 0, X, Y);
    XSync(dpy_, False);
    int turns = 0;
    Pump([&] { return ++turns > 4; });
  };
  // The input shape the window should have with the pointer at (X, Y) of the client area: holes
  // where the picture has the key within 96 pixels of it.
  const auto holes_near = [&](int X, int Y) {
    std::vector<uint8_t> m(size_t(w) * size_t(h), 1);
    for (int y = std::max(Y - 96, 0); y < std::min(Y + 96, h); ++y)
      for (int x = std::max(X - 96, 0); x < std::min(X + 96, w); ++x) m[size_t(y) * size_t(w) + size_t(x)] = !key_at(x, y);
    return m;
  };
  const std::vector<uint8_t> whole(size_t(w) * size_t(h), 1);
  // Far from the window the input shape is whole.
  const TPlace place = PlaceOf(dpy_, client);
  XWarpPointer(dpy_, None, DefaultRootWindow(dpy_), 0, 0, 0, 0, place.ClientX + w + 300, place.ClientY + h + 300);
  XSync(dpy_, False);
  paint();
  EXPECT_EQ(ShapeMask(dpy_, client, ShapeInput, w, h), whole) << "with the pointer away";
  notices();
  // Over the window: the holes around the pointer, sent with the next paint of the same picture.
  point(w * 3 / 4, h / 2);
  paint();
  EXPECT_EQ(notices(), std::make_pair(1, 0));
  EXPECT_EQ(ShapeMask(dpy_, client, ShapeInput, w, h), holes_near(w * 3 / 4, h / 2));
  EXPECT_EQ(ShapeMask(dpy_, client, ShapeBounding, w, h), whole);
  // On the screen: the window behind wherever the picture has the key, the picture elsewhere.
  const auto shown_wrong = [&] {
    XSync(backend_->XDisplay(), False);
    const std::vector<uint32_t> shown = ReadPixels(dpy_, DefaultRootWindow(dpy_), place.ClientX, place.ClientY, w, h);
    int n = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint32_t p = static_cast<uint32_t*>(picture.ScanLine(y))[x] & 0xFFFFFF;
        n += shown.empty() || shown[size_t(y) * size_t(w) + size_t(x)] != (p == 0x808080 ? 0x3070B0u : p);
      }
    return n;
  };
  EXPECT_EQ(shown_wrong(), 0);
  // The key's pixels take no input once the pointer is there and the window painted: a click
  // there goes to what shows through.
  const auto takes_pointer = [&](int X, int Y) {
    point(X, Y);
    paint();
    XSync(backend_->XDisplay(), False);
    // Down from the root through the window manager's frame to the window under the pointer.
    Window at = DefaultRootWindow(dpy_), root, child = None;
    int rx, ry, wx, wy;
    unsigned mask;
    while (at != client && XQueryPointer(dpy_, at, &root, &child, &rx, &ry, &wx, &wy, &mask) && child != None) at = child;
    return at == client;
  };
  EXPECT_FALSE(takes_pointer(w / 4, h / 2));
  EXPECT_FALSE(takes_pointer(w * 3 / 4, h / 2));
  EXPECT_TRUE(takes_pointer(w * 3 / 4 + 1, h / 2));
  notices();
  paint();  // the same picture again, the pointer where it was
  EXPECT_EQ(notices(), std::make_pair(0, 0)) << "an unchanged shape was sent again";

  // A checkerboard of the key: the holes around the pointer, still in a shape of a few thousand
  // rectangles whatever the picture holds elsewhere.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) static_cast<uint32_t*>(picture.ScanLine(y))[x] = (x + y) % 2 ? 0x808080 : 0xC04020;
  paint();
  EXPECT_EQ(notices(), std::make_pair(1, 0));
  EXPECT_EQ(ShapeMask(dpy_, client, ShapeInput, w, h), holes_near(w * 3 / 4 + 1, h / 2));
  EXPECT_EQ(shown_wrong(), 0);
  // The pointer moves: the holes go with it.
  point(40, 30);
  paint();
  EXPECT_EQ(notices(), std::make_pair(1, 0));
  EXPECT_EQ(ShapeMask(dpy_, client, ShapeInput, w, h), holes_near(40, 30));

  FillWindow(id, TRect{0, 0, w, h}, 0x2040C0);
  EXPECT_EQ(notices(), std::make_pair(1, 0));
  EXPECT_EQ(ShapeMask(dpy_, client, ShapeInput, w, h), whole);
  XDestroyWindow(dpy_, behind);
  XSync(dpy_, False);
}

// The key's pixels follow the screen behind them when only it changes, the picture staying as
// it was, and when the window moves over another part of it; they take the picture again at
// once when the key goes, with no exposure to wait for.
TEST_F(X11BackendTest, KeyPixelsFollowTheScreenBehindThemAndTakeThePictureWhenTheKeyGoes) {
  // Two windows behind, side by side; the back end's window lies across where they meet.
  constexpr int kMeet = 450;
  const Window left = SolidWindowBehind(dpy_, TRect{100, 100, kMeet, 600}, 0x3070B0);
  const Window right = SolidWindowBehind(dpy_, TRect{kMeet, 100, 900, 600}, 0x60C030);
  uint32_t left_colour = 0x3070B0, right_colour = 0x60C030;
  backend_ = std::make_unique<x11::TX11Backend>();
  const TWindowId id = ShowWindow(300, 200, 300, 200, true);
  const Window client = backend_->ClientWindow(id);
  const int w = listener_.ClientW, h = listener_.ClientH;
  ASSERT_GT(w, 250);
  ASSERT_GT(h, 150);
  // 40 holes of one pixel on a diagonal, in a picture of one colour.
  std::vector<std::pair<int, int>> holes;
  for (int i = 0; i < 40; ++i) holes.emplace_back(10 + 6 * i, 10 + 3 * i);
  TABitmap picture;
  picture.SetWidth(w);
  picture.SetHeight(h);
  const auto draw = [&](bool Holes) {
    picture.Fill(0x20, 0x40, 0xC0);
    if (Holes)
      for (const auto& [x, y] : holes) static_cast<uint32_t*>(picture.ScanLine(y))[x] = 0x808080;
  };
  // A tick: the screen copied, then the picture painted.
  const auto tick = [&] {
    CopyScreen();
    HDC dc = backend_->GetDC(id);
    EXPECT_TRUE(backend_->BitBlt(dc, 0, 0, w, h, picture.Canvas().Handle(), 0, 0, kSrcCopy));
    backend_->ReleaseDC(id, dc);
    XSync(backend_->XDisplay(), False);
  };
  // Pixels of the client area on the screen that are not as they should be: the holes show the
  // window behind them (with Holes; else the picture), the rest the picture's colour.
  const auto wrong = [&](bool Holes) {
    const TPlace place = PlaceOf(dpy_, client);
    const std::vector<uint32_t> shown = ReadPixels(dpy_, DefaultRootWindow(dpy_), place.ClientX, place.ClientY, w, h);
    int n = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const bool hole = Holes && std::find(holes.begin(), holes.end(), std::pair{x, y}) != holes.end();
        const uint32_t want = !hole ? 0xC04020 : place.ClientX + x < kMeet ? left_colour : right_colour;
        n += shown.empty() || shown[size_t(y) * size_t(w) + size_t(x)] != want;
      }
    return n;
  };
  draw(true);
  ASSERT_LT(PlaceOf(dpy_, client).ClientX + holes.front().first, kMeet);
  ASSERT_GT(PlaceOf(dpy_, client).ClientX + holes.back().first, kMeet);
  EXPECT_TRUE(WaitUntil([&] {
    tick();
    return wrong(true) == 0;
  })) << wrong(true) << " pixels are wrong with the first picture";

  // Only the screen behind changes: the same picture, painted again, shows the new colour there.
  left_colour = 0xA0A0A0;
  XSetWindowBackground(dpy_, left, left_colour);
  XClearWindow(dpy_, left);
  XSync(dpy_, False);
  EXPECT_TRUE(WaitUntil([&] {
    tick();
    return wrong(true) == 0;
  })) << wrong(true) << " pixels are wrong after the screen behind changed";

  // The window moves: its holes lie over other parts of the windows behind.
  const int x0 = PlaceOf(dpy_, client).ClientX;
  backend_->SetWindowBounds(id, Bounds(360, 200, 300, 200));
  EXPECT_TRUE(Pump([&] { return PlaceOf(dpy_, client).ClientX != x0; }));
  EXPECT_TRUE(WaitUntil([&] {
    tick();
    return wrong(true) == 0;
  })) << wrong(true) << " pixels are wrong after the window moved";

  const int paints = listener_.Paints;
  draw(false);
  tick();
  EXPECT_EQ(wrong(false), 0) << "the picture did not show at once where the key went";
  EXPECT_FALSE(Pump([&] { return listener_.Paints > paints; })) << "the key going exposed the window";
  XDestroyWindow(dpy_, left);
  XDestroyWindow(dpy_, right);
  XSync(dpy_, False);
}


// The tick's picture after changes behind the area it reads reaches the window whole: the
// filters redo only what a change reaches and mark the output with where it changed, and the
// window compares and sends those areas alone, each to its last row and column.
TEST_F(X11BackendTest, APictureChangedInPartReachesTheWindowToItsLastRow) {
  const TRect behind_area{100, 100, 700, 500};
  const Window behind = SolidWindowBehind(dpy_, behind_area, 0x3070B0);
  backend_ = std::make_unique<x11::TX11Backend>();
  const TWindowId id = ShowWindow(900, 200, 300, 200, false);
  const Window client = backend_->ClientWindow(id);
  const int w = listener_.ClientW, h = listener_.ClientH, x0 = 150, y0 = 140;
  ASSERT_GT(w, 100);
  ASSERT_GT(h, 50);
  TABitmap screen, work, out;
  screen.SetSize(screen_w_, screen_h_);
  work.SetSize(2 * w, 2 * h);
  out.SetSize(w, h);
  HDC screen_dc = backend_->GetDC(0);
  const auto tick = [&] {
    screen.Fill(0, 0, 0);
    EXPECT_TRUE(backend_->BitBlt(screen.Canvas().Handle(), 0, 0, screen_w_, screen_h_, screen_dc, 0, 0, kSrcCopy));
    StretchBilinear(2 * w, 2 * h, screen, x0, y0, w, h, 0, 0, work);
    BoxBlur(work, 1);
    StretchBilinear(w, h, work, 0, 0, 2 * w, 2 * h, 0, 0, out);
    HDC dc = backend_->GetDC(id);
    EXPECT_TRUE(backend_->BitBlt(dc, 0, 0, w, h, out.Canvas().Handle(), 0, 0, kSrcCopy));
    backend_->ReleaseDC(id, dc);
    XSync(backend_->XDisplay(), False);
  };
  const auto picture = [&] {
    std::vector<uint32_t> p;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) p.push_back(static_cast<const uint32_t*>(std::as_const(out).ScanLine(y))[x] & 0xFFFFFF);
    return p;
  };
  // The window's pixels that are not the picture's, and the first of them.
  const auto wrong = [&](std::string& First) {
    const std::vector<uint32_t> want = picture(), shown = ReadPixels(dpy_, client, 0, 0, w, h);
    if (shown.size() != want.size()) return w * h;
    int n = 0;
    for (size_t i = 0; i < want.size(); ++i)
      if (shown[i] != want[i] && n++ == 0) First = std::to_string(i % size_t(w)) + ", " + std::to_string(i / size_t(w));
    return n;
  };
  std::string first;
  tick();
  EXPECT_EQ(wrong(first), 0) << "the first picture, first wrong pixel at " << first;
  GC gc = XCreateGC(dpy_, behind, 0, nullptr);
  // Changes inside the area the tick reads, relative to its corner: a dot, a row, a few rows, a
  // box on the area's last row and one on its last column.
  const struct {
    const char* What;
    TRect Box;
    unsigned long Colour;
  } changes[] = {
      {"a dot", Bounds(40, 30, 1, 1), 0xFFFFFF},
      {"a row", Bounds(10, 50, 120, 1), 0x000000},
      {"three rows", Bounds(60, 70, 30, 3), 0xE0C020},
      {"on the last row", Bounds(20, h - 1, 40, 1), 0x20E040},
      {"on the last column", Bounds(w - 1, 20, 1, 30), 0xC02080},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.What);
    const std::vector<uint32_t> before = picture();
    const TKeptResultCounts counts = KeptResultCounts();
    XSetForeground(dpy_, gc, c.Colour);
    XFillRectangle(dpy_, behind, gc, x0 - behind_area.Left + c.Box.Left, y0 - behind_area.Top + c.Box.Top,
                   unsigned(c.Box.Width()), unsigned(c.Box.Height()));
    XSync(dpy_, False);
    EXPECT_TRUE(WaitUntil([&] {
      tick();
      return picture() != before;
    })) << "the change did not reach the picture";
    EXPECT_GT(KeptResultCounts().Patched, counts.Patched) << "the picture was not redone in part";
    EXPECT_EQ(wrong(first), 0) << "first wrong pixel at " << first;
  }
  XFreeGC(dpy_, gc);
  backend_->ReleaseDC(0, screen_dc);
  XDestroyWindow(dpy_, behind);
  XSync(dpy_, False);
}

// The window's pixels after each tick over a changing screen, as the program computes and sends
// them (kept screen copy and results, the picture written, masked and put in one pass) and as
// the plain way does (the whole screen composed and every filter computed, HALVIK_FULL_SCREEN_COPY
// and HALVIK_PLAIN_FILTERS): the same, step for step, and each the picture with the screen behind
// the window in its key pixels. The screen behind is drawn in a grey whose picture is exactly the
// key, so that key pixels appear and vanish inside and at the edges of the rows that change.
TEST_F(X11BackendTest, TheWindowShowsWhatThePlainWayShowsOverAChangingScreen) {
  const TRect behind_area{100, 100, 1000, 700};
  const int x0 = 150, y0 = 150;
  // The grey whose enlargement, blur and shrink come out as the key, inside an area of it.
  uint32_t grey = 0;
  for (uint32_t v = 0x80; v < 0x90 && grey == 0; ++v) {
    TABitmap src, work, out;
    src.SetSize(64, 64), work.SetSize(128, 128), out.SetSize(64, 64);
    src.Fill(uint8_t(v), uint8_t(v), uint8_t(v));
    StretchBilinear(128, 128, src, 0, 0, 64, 64, 0, 0, work);
    BoxBlur(work, 1);
    StretchBilinear(64, 64, work, 0, 0, 128, 128, 0, 0, out);
    if ((static_cast<const uint32_t*>(std::as_const(out).ScanLine(32))[32] & 0xFFFFFF) == 0x808080) grey = v * 0x010101u;
  }
  ASSERT_NE(grey, 0u) << "no grey comes out as the key";
  const auto pixel = [](const TABitmap& B, int X, int Y) { return static_cast<const uint32_t*>(B.ScanLine(Y))[X] & 0xFFFFFF; };
  // One run: the window's pixels and the picture's key pixels after each step, the back end
  // made the given way.
  const auto run = [&](bool Plain) {
    if (Plain) setenv("HALVIK_FULL_SCREEN_COPY", "1", 1);
    SetKeptResults(!Plain);
    // Lighter than the key's grey, which the blur then does not darken into a grey below it.
    const Window behind = SolidWindowBehind(dpy_, behind_area, 0xB0B0B0);
    backend_ = std::make_unique<x11::TX11Backend>();
    unsetenv("HALVIK_FULL_SCREEN_COPY");
    const TWindowId id = ShowWindow(500, 250, 300, 200, true);
    const Window client = backend_->ClientWindow(id);
    // In its frame, at the size the form is told.
    EXPECT_TRUE(Pump([&] {
      const TPlace p = PlaceOf(dpy_, client);
      return p.FrameTop > 0 && p.ClientW == listener_.ClientW && p.ClientH == listener_.ClientH;
    }));
    const int w = listener_.ClientW, h = listener_.ClientH;
    const TPlace place = PlaceOf(dpy_, client);
    TABitmap screen, work, out;
    screen.SetSize(screen_w_, screen_h_);
    work.SetSize(2 * w, 2 * h);
    out.SetSize(w, h);
    HDC screen_dc = backend_->GetDC(0);
    const auto tick = [&] {
      screen.Fill(0, 0, 0);
      EXPECT_TRUE(backend_->BitBlt(screen.Canvas().Handle(), 0, 0, screen_w_, screen_h_, screen_dc, 0, 0, kSrcCopy));
      StretchBilinear(2 * w, 2 * h, screen, x0, y0, w, h, 0, 0, work);
      BoxBlur(work, 1);
      StretchBilinear(w, h, work, 0, 0, 2 * w, 2 * h, 0, 0, out);
      HDC dc = backend_->GetDC(id);
      EXPECT_TRUE(backend_->BitBlt(dc, 0, 0, w, h, out.Canvas().Handle(), 0, 0, kSrcCopy));
      backend_->ReleaseDC(id, dc);
      XSync(backend_->XDisplay(), False);
    };
    GC gc = XCreateGC(dpy_, behind, 0, nullptr);
    std::mt19937 rng(20261214);
    const auto pick = [&](int N) { return int(rng() % uint32_t(N)); };
    // Where boxes go: across the area the tick reads, under the window, or anywhere behind.
    const TRect places[] = {Bounds(x0 - 30, y0 - 30, w + 30, h + 30), Bounds(place.ClientX - 30, place.ClientY - 30, w + 30, h + 30),
                            behind_area};
    std::vector<std::vector<uint32_t>> frames;
    std::vector<int> keys;
    tick();
    for (int step = 0; step < 24; ++step) {
      SCOPED_TRACE("step " + std::to_string(step) + (Plain ? ", the plain way" : ""));
      // A few boxes: the key's grey, the lighter grey around, or any colour; some wide and low.
      for (int n = 1 + pick(4); n > 0; --n) {
        const int kind = pick(4);
        XSetForeground(dpy_, gc, kind < 2 ? grey : kind == 2 ? 0xB0B0B0 : rng() & 0xFFFFFF);
        const TRect& at = places[pick(3)];
        const int bw = pick(3) == 0 ? 100 + pick(200) : 4 + pick(60), bh = pick(3) == 0 ? 1 + pick(3) : 4 + pick(80);
        XFillRectangle(dpy_, behind, gc, at.Left - behind_area.Left + pick(at.Width()), at.Top - behind_area.Top + pick(at.Height()),
                       unsigned(bw), unsigned(bh));
      }
      XSync(dpy_, False);
      // Twice: a change that the screen copy hears of only after the first is in by the second.
      tick();
      tick();
      frames.push_back(ReadPixels(dpy_, client, 0, 0, w, h));
      // The window shows the picture, and the screen behind it where the picture has the key.
      int n = 0, wrong = 0;
      std::string first;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const uint32_t p = pixel(out, x, y);
          n += p == 0x808080;
          const uint32_t want = p == 0x808080 ? pixel(screen, place.ClientX + x, place.ClientY + y) : p;
          if (frames.back().size() == size_t(w) * size_t(h) && frames.back()[size_t(y) * size_t(w) + size_t(x)] != want &&
              wrong++ == 0)
            first = std::to_string(x) + ", " + std::to_string(y);
        }
      EXPECT_EQ(wrong, 0) << "first wrong pixel at " << first;
      keys.push_back(n);
    }
    XFreeGC(dpy_, gc);
    backend_->ReleaseDC(0, screen_dc);
    backend_.reset();
    XDestroyWindow(dpy_, behind);
    XSync(dpy_, False);
    SetKeptResults(true);
    return std::pair{frames, keys};
  };
  const auto [kept, kept_keys] = run(false);
  const auto [plain, plain_keys] = run(true);
  EXPECT_EQ(kept_keys, plain_keys);
  // Key pixels came and went along the way.
  EXPECT_GT(*std::max_element(kept_keys.begin(), kept_keys.end()), 100);
  EXPECT_TRUE(std::adjacent_find(kept_keys.begin(), kept_keys.end(), std::not_equal_to<>()) != kept_keys.end());
  ASSERT_EQ(kept.size(), plain.size());
  for (size_t i = 0; i < kept.size(); ++i) {
    ASSERT_EQ(kept[i].size(), plain[i].size()) << "step " << i;
    size_t wrong = 0, first = 0;
    for (size_t k = 0; k < kept[i].size(); ++k)
      if (kept[i][k] != plain[i][k] && wrong++ == 0) first = k;
    EXPECT_EQ(wrong, 0u) << "step " << i << ": first differing pixel " << first;
  }
}

// Without a compositing manager the server shows a window with an alpha channel as its colour
// channels alone; with one it is blended over what lies beneath. The copy shows what the screen does.
class X11AlphaTest : public X11BackendTest, public ::testing::WithParamInterface<bool> {};

TEST_P(X11AlphaTest, WindowsWithAlphaAreCopiedAsTheScreenShowsThem) {
  const bool compositor = GetParam();
  std::unique_ptr<TChild> manager;
  if (compositor) {
    manager = std::make_unique<TChild>(std::vector<std::string>{"xcompmgr"});
    ASSERT_TRUE(WaitUntil([&] { return XGetSelectionOwner(dpy_, XInternAtom(dpy_, "_NET_WM_CM_S0", False)) != 0; }));
  }
  const Window root = DefaultRootWindow(dpy_);
  // Set as a background setter does: a compositing manager paints the root from the property.
  ASSERT_EQ(RunCommand({"hsetroot", "-solid", "#0000ff"}), 0) << "hsetroot is needed (Debian: hsetroot)";
  XVisualInfo vi;
  ASSERT_TRUE(XMatchVisualInfo(dpy_, DefaultScreen(dpy_), 32, TrueColor, &vi));
  XSetWindowAttributes a{};
  a.override_redirect = True;
  a.colormap = XCreateColormap(dpy_, root, vi.visual, AllocNone);
  a.background_pixel = 0x80800000;  // red at half opacity, premultiplied
  a.border_pixel = 0;
  Window half = XCreateWindow(dpy_, root, 600, 400, 100, 100, 0, 32, InputOutput, vi.visual,
                              CWOverrideRedirect | CWColormap | CWBackPixel | CWBorderPixel, &a);
  XMapWindow(dpy_, half);
  XSync(dpy_, False);
  backend_ = std::make_unique<x11::TX11Backend>();
  // RENDER's Over in 8 bits: red stays 0x80, blue keeps (255 - 128) / 255 of itself, rounded.
  const uint32_t want = compositor ? 0x80007F : 0x800000;
  uint32_t copied = 0, shown = 0;
  EXPECT_TRUE(WaitUntil([&] { return (copied = CopiedAt(650, 450)) == want; })) << "the copy shows " << std::hex << copied;
  EXPECT_TRUE(WaitUntil([&] { return (shown = ShownAt(650, 450)) == want; })) << "the screen shows " << std::hex << shown;
  XDestroyWindow(dpy_, half);
  XFreeColormap(dpy_, a.colormap);
  XSync(dpy_, False);
}

INSTANTIATE_TEST_SUITE_P(Compositors, X11AlphaTest, ::testing::Values(false, true),
                         [](const auto& Info) { return std::string(Info.param ? "WithXcompmgr" : "NoCompositor"); });

// Pictures that change everywhere from one to the next (a video behind the window) reach the
// window whole, each of them, while the window stops comparing what cannot pay; once they stop
// changing, a picture with one pixel changed is sent as that pixel's band alone again.
TEST_F(X11BackendTest, PicturesChangingEverywhereReachTheWindowWholeUntilTheyStop) {
  backend_ = std::make_unique<x11::TX11Backend>();
  const TWindowId id = ShowWindow(300, 200, 300, 200, false);
  const Window client = backend_->ClientWindow(id);
  const int w = listener_.ClientW, h = listener_.ClientH;
  TABitmap picture;
  picture.SetSize(w, h);
  std::mt19937 rng(20261214);
  const auto paint = [&] {
    HDC dc = backend_->GetDC(id);
    EXPECT_TRUE(backend_->BitBlt(dc, 0, 0, w, h, picture.Canvas().Handle(), 0, 0, kSrcCopy));
    backend_->ReleaseDC(id, dc);
    XSync(backend_->XDisplay(), False);
  };
  const auto shown_as_painted = [&] {
    const std::vector<uint32_t> shown = ReadPixels(dpy_, client, 0, 0, w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (shown.empty() || shown[size_t(y) * size_t(w) + size_t(x)] != (static_cast<const uint32_t*>(std::as_const(picture).ScanLine(y))[x] & 0xFFFFFF))
          return false;
    return true;
  };
  for (int f = 0; f < 12; ++f) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) static_cast<uint32_t*>(picture.ScanLine(y))[x] = rng() & 0xFFFFFF;
    paint();
    EXPECT_TRUE(shown_as_painted()) << "picture " << f;
  }
  // The same picture, then one pixel of it changed: within a few pictures only that pixel's band
  // goes to the server, as the server's damage on the window shows.
  int damage_event = 0, error = 0;
  ASSERT_TRUE(XDamageQueryExtension(dpy_, &damage_event, &error));
  Damage damage = XDamageCreate(dpy_, client, XDamageReportNonEmpty);
  const auto drawn_rows = [&] {
    XSync(dpy_, False);
    XserverRegion region = XFixesCreateRegion(dpy_, nullptr, 0);
    XDamageSubtract(dpy_, damage, None, region);
    int count = 0;
    XRectangle bounds{};
    if (XRectangle* r = XFixesFetchRegionAndBounds(dpy_, region, &count, &bounds)) XFree(r);
    XFixesDestroyRegion(dpy_, region);
    XEvent e;
    while (XCheckTypedEvent(dpy_, damage_event + XDamageNotify, &e)) {}
    return count == 0 ? 0 : int(bounds.height);
  };
  bool narrow = false;
  for (int i = 0; i < 6 && !narrow; ++i) {
    drawn_rows();
    static_cast<uint32_t*>(picture.ScanLine(h / 2))[w / 2] ^= 0x00FF00;
    paint();
    EXPECT_TRUE(shown_as_painted()) << "one pixel changed, " << i;
    narrow = drawn_rows() == 1;
  }
  EXPECT_TRUE(narrow) << "the window still sends whole pictures after they stopped changing";
  XDamageDestroy(dpy_, damage);
}

TEST_F(X11BackendTest, APictureTheWindowAlreadyShowsIsNotSentAgain) {
  backend_ = std::make_unique<x11::TX11Backend>();
  const TWindowId id = ShowWindow(300, 200, 300, 200, true);
  const Window client = backend_->ClientWindow(id);
  int damage_event = 0, error = 0;
  ASSERT_TRUE(XDamageQueryExtension(dpy_, &damage_event, &error));
  Damage damage = XDamageCreate(dpy_, client, XDamageReportNonEmpty);
  const auto drawn = [&] {
    XSync(backend_->XDisplay(), False);
    XSync(dpy_, False);
    bool any = false;
    XEvent e;
    while (XCheckTypedEvent(dpy_, damage_event + XDamageNotify, &e)) any = true;
    XDamageSubtract(dpy_, damage, None, None);
    XSync(dpy_, False);
    while (XCheckTypedEvent(dpy_, damage_event + XDamageNotify, &e)) {}
    return any;
  };
  const int w = listener_.ClientW, h = listener_.ClientH;
  TABitmap picture;
  picture.SetWidth(w);
  picture.SetHeight(h);
  picture.Fill(0x20, 0x40, 0xC0);
  const auto paint = [&] {
    HDC dc = backend_->GetDC(id);
    EXPECT_TRUE(backend_->BitBlt(dc, 0, 0, w, h, picture.Canvas().Handle(), 0, 0, kSrcCopy));
    backend_->ReleaseDC(id, dc);
  };
  paint();
  EXPECT_TRUE(drawn());
  paint();
  EXPECT_FALSE(drawn()) << "the same picture went to the server again";
  static_cast<uint32_t*>(picture.ScanLine(h / 2))[w / 2] = 0x123456;
  paint();
  EXPECT_TRUE(drawn()) << "a changed pixel did not reach the server";
  EXPECT_EQ(ReadPixels(dpy_, client, w / 2, h / 2, 1, 1), std::vector<uint32_t>{0x123456});
  // An exposure clears the window: the same picture must go again.
  XClearArea(dpy_, client, 0, 0, 0, 0, True);
  XSync(dpy_, False);
  drawn();
  EXPECT_TRUE(Pump([&] { return listener_.Paints > 0; }));
  paint();
  EXPECT_TRUE(drawn()) << "the picture was not sent after an exposure";
  XDamageDestroy(dpy_, damage);
}

// A tick slower than the timer's interval (a maximized window on a large screen) does not
// starve the window: moves, paints and the close request are handled between ticks.
TEST_F(X11BackendTest, MovesPaintsAndClosingAreHandledBetweenSlowTicks) {
  backend_ = std::make_unique<x11::TX11Backend>();
  const TWindowId id = ShowWindow(200, 200, 300, 200, false);
  const Window client = backend_->ClientWindow(id);
  const int bounds_before = listener_.Bounds, paints_before = listener_.Paints;
  int ticks = 0, handled_at = -1;
  const TTimerId slow = backend_->StartTimer(30, [&] {
    ++ticks;
    // In the middle of the slow ticks another client moves the window, exposes it and asks it
    // to close.
    if (ticks == 3) {
      XMoveWindow(dpy_, client, 420, 260);
      XClearArea(dpy_, client, 0, 0, 0, 0, True);
      XEvent close{};
      close.xclient.type = ClientMessage;
      close.xclient.window = client;
      close.xclient.message_type = XInternAtom(dpy_, "WM_PROTOCOLS", False);
      close.xclient.format = 32;
      close.xclient.data.l[0] = long(XInternAtom(dpy_, "WM_DELETE_WINDOW", False));
      XSendEvent(dpy_, client, False, NoEventMask, &close);
      XSync(dpy_, False);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
  });
  EXPECT_TRUE(Pump([&] {
    const bool all = listener_.Closes > 0 && listener_.Paints > paints_before && listener_.Bounds > bounds_before;
    if (all && handled_at < 0) handled_at = ticks;
    return all;
  })) << "closes " << listener_.Closes << ", paints " << listener_.Paints - paints_before << ", bounds changes "
      << listener_.Bounds - bounds_before << " in " << ticks << " slow ticks";
  EXPECT_LE(handled_at, 6) << "the window's messages waited behind the ticks";
  backend_->StopTimer(slow);
}

// Whatever sets the root's background, before or after the program starts, the desktop shows
// it and so does the copy (under the program's own window too); nothing of the program covers
// what others draw on the root.
TEST_F(X11BackendTest, TheDesktopKeepsShowingTheRootBackgroundAndDrawingsOnIt) {
  const Window root = DefaultRootWindow(dpy_);
  ASSERT_EQ(RunCommand({"hsetroot", "-solid", "#204060"}), 0) << "hsetroot is needed (Debian: hsetroot)";
  const TBackgroundProbe probe = ShowGreenWindow();
  const auto expect_background = [&](const std::string& When, const std::function<uint32_t(int, int)>& Want) {
    ExpectBackground(probe, When, Want);
  };
  const int fx = probe.FarX, fy = probe.FarY;
  expect_background("a colour set before the start", [](int, int) { return 0x204060u; });

  ASSERT_TRUE(x11::SetRootScene(dpy_, true, false));
  expect_background("a wallpaper set after the start",
                    [&](int X, int Y) { return x11::ScenePixel(X, Y, screen_w_, screen_h_); });

  XDeleteProperty(dpy_, root, XInternAtom(dpy_, "_XROOTPMAP_ID", False));
  XDeleteProperty(dpy_, root, XInternAtom(dpy_, "ESETROOT_PMAP_ID", False));
  XSetWindowBackground(dpy_, root, 0x654321);
  XClearWindow(dpy_, root);
  XSync(dpy_, False);
  expect_background("a colour set after the start without a property", [](int, int) { return 0x654321u; });

  GC gc = XCreateGC(dpy_, root, 0, nullptr);
  XSetForeground(dpy_, gc, 0xFF0000);
  XFillRectangle(dpy_, root, gc, fx - 10, fy - 10, 20, 20);
  XFreeGC(dpy_, gc);
  XSync(dpy_, False);
  EXPECT_EQ(ShownAt(fx, fy), 0xFF0000u) << "a drawing on the root is hidden from the desktop";
}

// What shows where no window is depends on who draws the screen: without a compositing manager
// the server paints the root's own background, even where a setter's property still names an
// older wallpaper (xsetroot after feh); a manager paints the pixmap of _XROOTPMAP_ID, else of
// _XSETROOT_ID, else grey. The copy shows what the screen shows, under the own window too.
class X11BackgroundTest : public X11BackendTest, public ::testing::WithParamInterface<TCompositor> {
 protected:
  void TearDown() override {
    const Window root = DefaultRootWindow(dpy_);
    for (const char* name : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID", "_XSETROOT_ID"})
      XDeleteProperty(dpy_, root, XInternAtom(dpy_, name, False));
    if (tile_) XFreePixmap(dpy_, tile_);
    XSync(dpy_, False);
    StopCompositor(dpy_, compositor_);
    X11BackendTest::TearDown();
  }
  std::unique_ptr<TChild> compositor_;
  Pixmap tile_ = 0;
};

TEST_P(X11BackgroundTest, TheCopyShowsTheBackgroundTheScreenShows) {
  const Window root = DefaultRootWindow(dpy_);
  const bool managed = GetParam() != TCompositor::NoManager;
  if (managed) {
    compositor_ = StartCompositor(dpy_, GetParam());
    ASSERT_NE(compositor_, nullptr) << CompositorName(GetParam()) << " did not start";
  }
  ASSERT_TRUE(x11::SetRootScene(dpy_, true, false));
  const TBackgroundProbe probe = ShowGreenWindow();
  const auto expect_background = [&](const std::string& When, const std::function<uint32_t(int, int)>& Want) {
    ExpectBackground(probe, When, Want);
  };
  const auto scene = [&](int X, int Y) { return x11::ScenePixel(X, Y, screen_w_, screen_h_); };
  // xcompmgr reads _XSETROOT_ID only when it starts (picom follows it at once).
  const auto restart_xcompmgr = [&] {
    if (GetParam() != TCompositor::Xcompmgr) return;
    ASSERT_TRUE(StopCompositor(dpy_, compositor_));
    ASSERT_NE(compositor_ = StartCompositor(dpy_, GetParam()), nullptr);
  };
  expect_background("a wallpaper named by its property", scene);

  // As xsetroot -solid does: the root's own background changes, the older property stays.
  XSetWindowBackground(dpy_, root, 0xAA3322);
  XClearWindow(dpy_, root);
  XSync(dpy_, False);
  if (managed) expect_background("a colour set under a stale property", scene);
  else expect_background("a colour set under a stale property", [](int, int) { return 0xAA3322u; });

  // A setter that names its tile in _XSETROOT_ID alone.
  const int depth = DefaultDepth(dpy_, DefaultScreen(dpy_));
  tile_ = XCreatePixmap(dpy_, root, 8, 8, unsigned(depth));
  GC gc = XCreateGC(dpy_, tile_, 0, nullptr);
  XSetForeground(dpy_, gc, 0x3355AA);
  XFillRectangle(dpy_, tile_, gc, 0, 0, 8, 8);
  XFreeGC(dpy_, gc);
  for (const char* name : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"}) XDeleteProperty(dpy_, root, XInternAtom(dpy_, name, False));
  XChangeProperty(dpy_, root, XInternAtom(dpy_, "_XSETROOT_ID", False), XA_PIXMAP, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&tile_), 1);
  XSync(dpy_, False);
  ASSERT_NO_FATAL_FAILURE(restart_xcompmgr());
  if (managed) expect_background("a tile named by _XSETROOT_ID", [](int, int) { return 0x3355AAu; });
  else expect_background("a tile named by _XSETROOT_ID", [](int, int) { return 0xAA3322u; });

  XDeleteProperty(dpy_, root, XInternAtom(dpy_, "_XSETROOT_ID", False));
  XSync(dpy_, False);
  ASSERT_NO_FATAL_FAILURE(restart_xcompmgr());
  if (managed) expect_background("no property", [](int, int) { return 0x808080u; });
  else expect_background("no property", [](int, int) { return 0xAA3322u; });
}

INSTANTIATE_TEST_SUITE_P(Compositors, X11BackgroundTest,
                         ::testing::Values(TCompositor::NoManager, TCompositor::Xcompmgr, TCompositor::PicomXrender),
                         [](const auto& Info) { return std::string(CompositorName(Info.param)); });

// The whole program in this process on the back end, as the entry block runs it.
class X11ProgramInProcess : public X11BackendTest {
 protected:
  void SetUp() override {
    X11BackendTest::SetUp();
    backend_ = std::make_unique<x11::TX11Backend>();
    SetPlatform(backend_.get());
    testing::ForgetProgram();
  }
  void TearDown() override {
    DoneApplication();
    SetPlatform(nullptr);
    X11BackendTest::TearDown();
  }
  static TRect FormBounds() { return Bounds(Form1->Left(), Form1->Top(), Form1->Width(), Form1->Height()); }
  // The frame's outer bounds where the window manager shows the client window.
  TRect ShownOuter(Window Client) const {
    const TPlace p = PlaceOf(dpy_, Client);
    return Bounds(p.Left(), p.Top(), p.FrameLeft + p.ClientW + p.FrameRight, p.FrameTop + p.ClientH + p.FrameBottom);
  }
  // The client area the form should give: the window's while shown, that of the normal bounds
  // Outer while minimized.
  std::pair<int, int> ClientSize(Window Client, TWindowState State, const TRect& Outer) const {
    const TFrameMetrics f = backend_->FrameMetrics(TWindowParams{});
    const TPlace p = PlaceOf(dpy_, Client);
    return State == TWindowState::wsMinimized
               ? std::pair{Outer.Width() - f.Left - f.Right, Outer.Height() - f.Top - f.Bottom}
               : std::pair{p.ClientW, p.ClientH};
  }
  // Whether the form and the window manager agree that the form is in State at Outer.
  bool ShownAs(Window Client, TWindowState State, const TRect& Outer) const {
    if (Form1->WindowState() != State || FormBounds() != Outer) return false;
    if (State == TWindowState::wsMinimized) return WmState(dpy_, Client) == IconicState;
    const auto [cw, ch] = ClientSize(Client, State, Outer);
    return WmState(dpy_, Client) == NormalState && PlaceOf(dpy_, Client).Viewable && ShownOuter(Client) == Outer &&
           Form1->ClientWidth() == cw && Form1->ClientHeight() == ch;
  }
  // The same, each part its own expectation, with the images sized for the client area.
  void ExpectShownAs(Window Client, TWindowState State, const TRect& Outer) const {
    EXPECT_EQ(Form1->WindowState(), State);
    EXPECT_EQ(FormBounds(), Outer);
    if (State == TWindowState::wsMinimized) {
      EXPECT_EQ(WmState(dpy_, Client), IconicState);
    } else {
      EXPECT_EQ(WmState(dpy_, Client), NormalState);
      EXPECT_EQ(ShownOuter(Client), Outer) << "where the window manager shows it";
    }
    const auto [cw, ch] = ClientSize(Client, State, Outer);
    testing::ExpectClientAndImages(cw, ch);
  }
  // Runs the program's loop, and from a timer of it each step in turn: its action once, then its
  // check once Reached holds (or after 5 s); the steps after a missed one are not run.
  struct TDrivenStep {
    std::string Where;
    std::function<void()> Do;
    std::function<bool()> Reached;
    std::function<void()> Check;
  };
  size_t RunSteps(const std::vector<TDrivenStep>& Steps) {
    size_t next = 0;
    bool done_action = false;
    auto deadline = std::chrono::steady_clock::now();
    const TTimerId driver = backend_->StartTimer(20, [&] {
      if (next == Steps.size()) {
        Form1->Close();
        return;
      }
      const TDrivenStep& step = Steps[next];
      if (!done_action) {
        step.Do();
        done_action = true;
        deadline = std::chrono::steady_clock::now() + 5s;
        return;
      }
      XSync(dpy_, False);
      const bool reached = step.Reached();
      if (!reached && std::chrono::steady_clock::now() < deadline) return;
      SCOPED_TRACE(step.Where);
      step.Check();
      ++next;
      done_action = false;
      if (!reached) next = Steps.size();
    });
    Application->Run();
    backend_->StopTimer(driver);
    return next;
  }
};

// WindowState assigned by the program itself, from every state to every other: the window
// manager shows a maximized window back at its normal bounds, also after it was minimized while
// maximized, and the form says so.
TEST_F(X11ProgramInProcess, WindowStateAssignmentsKeepTheNormalBoundsApart) {
  Application->Initialize();
  Application->SetTitle("Halvik");
  Application->CreateForm(Form1);
  const Window client = backend_->ClientWindow(Form1->Handle());
  const TFrameMetrics f = backend_->FrameMetrics(TWindowParams{});
  const TRect normal = Bounds(100, 80, 420 + f.Left + f.Right, 300 + f.Top + f.Bottom);
  const TRect maximized{0, 0, screen_w_, screen_h_};  // openbox with no edge reserved
  using enum TWindowState;
  std::vector<TDrivenStep> steps{
      {"restored", [client] { EXPECT_EQ(RunCommand({"wmctrl", "-i", "-a", std::to_string(client)}), 0); },
       [&] { return Form1->WindowState() == wsNormal && WmState(dpy_, client) == NormalState; }, [] {}},
      {"moved and sized", [&] { Form1->SetBounds(normal.Left, normal.Top, normal.Width(), normal.Height()); },
       [&] { return ShownAs(client, wsNormal, normal); }, [&] { ExpectShownAs(client, wsNormal, normal); }},
  };
  for (const testing::TStateAssignment& a : testing::kStateAssignments) {
    const TRect outer = a.Maximized ? maximized : normal;
    // The normal bounds are known at once: the form has them before the window manager answers.
    steps.push_back({a.Where,
                     [a, outer] {
                       Form1->SetWindowState(a.State);
                       if (!a.Maximized) {
                         EXPECT_EQ(FormBounds(), outer) << a.Where << ", at once";
                       }
                     },
                     [this, client, a, outer] { return ShownAs(client, a.State, outer); },
                     [this, client, a, outer] { ExpectShownAs(client, a.State, outer); }});
  }
  EXPECT_EQ(RunSteps(steps), steps.size());
}

// The program's window handled by the window manager from outside as a person would (wmctrl, xdotool).
class X11FormStateTest : public X11ProgramInProcess, public ::testing::WithParamInterface<const char*> {};

// Minimized while maximized, the window comes back from its icon maximized, and unmaximizing it
// then returns it to the normal bounds it had before; minimized while normal, it comes back
// normal. After each step the form's state and bounds are the window manager's, and its images
// are sized for the client area.
TEST_P(X11FormStateTest, ComesBackFromItsIconInTheStateItHadAndUnmaximizesToItsNormalBounds) {
  Application->Initialize();
  Application->SetTitle("Halvik");
  Application->CreateForm(Form1);
  const Window client = backend_->ClientWindow(Form1->Handle());
  const std::string id = std::to_string(client);
  const TFrameMetrics f = backend_->FrameMetrics(TWindowParams{});
  const TRect stored = Bounds(216, 216, 356, 481);
  // wmctrl places the frame's outer corner and sizes the client area.
  const TRect normal = Bounds(100, 80, 420 + f.Left + f.Right, 300 + f.Top + f.Bottom);
  // With nothing reserving an edge of the screen openbox maximizes over all of it.
  const TRect maximized{0, 0, screen_w_, screen_h_};
  const std::vector<std::string> restore = GetParam() == std::string("xdotool windowmap")
                                               ? std::vector<std::string>{"xdotool", "windowmap", id}
                                               : std::vector<std::string>{"wmctrl", "-i", "-a", id};
  const std::vector<std::string> minimize{"xdotool", "windowminimize", id};
  using enum TWindowState;
  // Each step: what the person does, then the state and outer bounds the form should have.
  const struct TStep {
    const char* Where;
    std::vector<std::string> Command;
    TWindowState State;
    TRect Outer;
  } steps[] = {
      {"started minimized", {}, wsMinimized, stored},
      {"restored", restore, wsNormal, stored},
      {"moved and sized", {"wmctrl", "-i", "-r", id, "-e", "0,100,80,420,300"}, wsNormal, normal},
      {"maximized", {"wmctrl", "-i", "-r", id, "-b", "add,maximized_vert,maximized_horz"}, wsMaximized, maximized},
      {"minimized from maximized", minimize, wsMinimized, normal},
      {"restored maximized", restore, wsMaximized, maximized},
      {"unmaximized", {"wmctrl", "-i", "-r", id, "-b", "remove,maximized_vert,maximized_horz"}, wsNormal, normal},
      {"minimized from normal", minimize, wsMinimized, normal},
      {"restored normal", restore, wsNormal, normal},
  };
  std::vector<TDrivenStep> driven;
  for (const TStep& step : steps)
    driven.push_back({step.Where,
                      [&step] {
                        if (!step.Command.empty()) {
                          EXPECT_EQ(RunCommand(step.Command), 0);
                        }
                      },
                      [this, client, &step] { return ShownAs(client, step.State, step.Outer); },
                      [this, client, &step] { ExpectShownAs(client, step.State, step.Outer); }});
  EXPECT_EQ(RunSteps(driven), driven.size());
}

INSTANTIATE_TEST_SUITE_P(Restores, X11FormStateTest, ::testing::Values("wmctrl -a", "xdotool windowmap"),
                         [](const auto& Info) { return std::string(Info.index == 0 ? "WmctrlActivate" : "XdotoolWindowmap"); });

}  // namespace
}  // namespace halvik::x11test
