// The window's icon as a window manager or taskbar reads it: _NET_WM_ICON on the form's X
// window, read back from a second connection.
// GoogleTest comes before Xlib, whose macros (Bool, None) would clash with it.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdint>
#include <set>
#include <vector>

#include "XTestSupport.h"
#include "platform/core/Backend.h"
#include "platform/x11/X11Backend.h"

namespace halvik::x11test {
namespace {

struct TIgnore : TWindowListener {
  void WindowBoundsChanged(const TRect&, int, int) override {}
  void WindowStateChanged(TWindowState) override {}
  void WindowPaint() override {}
  void WindowClose() override {}
};

struct TImage {
  int Size = 0;
  std::vector<uint32_t> Pixels;  // 0xAARRGGBB, row by row
  uint32_t At(double X, double Y) const {  // at a point of the 256-unit drawing
    return Pixels[size_t(int(Y * Size / 256)) * size_t(Size) + size_t(int(X * Size / 256))];
  }
};

uint32_t Alpha(uint32_t P) { return P >> 24; }
uint32_t Red(uint32_t P) { return (P >> 16) & 0xFF; }
uint32_t Blue(uint32_t P) { return P & 0xFF; }

class X11WindowIcon : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallQuietErrorHandler();
    dpy_ = XOpenDisplay(nullptr);
    ASSERT_NE(dpy_, nullptr) << "these tests run on the display that scripts/test-x11.sh starts";
    TWindowParams params;
    params.Bounds = Bounds(100, 100, 200, 150);
    params.Caption = "icon test";
    const TWindowId id = backend_.CreateFormWindow(params, &listener_);
    XSync(backend_.XDisplay(), False);
    window_ = backend_.ClientWindow(id);
  }
  void TearDown() override {
    if (dpy_) XCloseDisplay(dpy_);
  }
  // The property's items, all of them (it is larger than one read of the helpers takes).
  std::vector<uint32_t> IconProperty() {
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<uint32_t> out;
    if (XGetWindowProperty(dpy_, window_, XInternAtom(dpy_, "_NET_WM_ICON", False), 0, 1L << 20, False, XA_CARDINAL,
                           &type, &format, &n, &after, &data) == Success &&
        data && format == 32 && after == 0)
      for (unsigned long i = 0; i < n; ++i) out.push_back(uint32_t(reinterpret_cast<long*>(data)[i]));
    if (data) XFree(data);
    return out;
  }

  x11::TX11Backend backend_;
  TIgnore listener_;
  Display* dpy_ = nullptr;
  Window window_ = 0;
};

TEST_F(X11WindowIcon, TheFormCarriesSquareImagesThatFillThePropertyExactly) {
  const std::vector<uint32_t> items = IconProperty();
  ASSERT_FALSE(items.empty()) << "no _NET_WM_ICON on the form";
  std::set<int> sizes;
  size_t at = 0;
  while (at + 2 <= items.size()) {
    const uint32_t w = items[at], h = items[at + 1];
    ASSERT_EQ(w, h) << "image at item " << at;
    ASSERT_GE(w, 16u);
    ASSERT_LE(w, 256u);
    EXPECT_TRUE(sizes.insert(int(w)).second) << "size " << w << " twice";
    at += 2 + size_t(w) * h;
  }
  EXPECT_EQ(at, items.size()) << "the last image is cut short or items are left over";
  // Taskbars and title bars pick from these without scaling.
  for (int want : {16, 24, 32, 48})
    EXPECT_TRUE(sizes.count(want)) << "no " << want << " x " << want << " image";
}

TEST_F(X11WindowIcon, EachImageIsTheDrawingWithStraightAlphaInArgbOrder) {
  const std::vector<uint32_t> items = IconProperty();
  std::vector<TImage> images;
  for (size_t at = 0; at + 2 <= items.size(); at += 2 + items[at] * items[at + 1])
    images.push_back({int(items[at]), std::vector<uint32_t>(items.begin() + long(at) + 2,
                                                            items.begin() + long(at + 2 + items[at] * items[at + 1]))});
  ASSERT_FALSE(images.empty());
  for (const TImage& im : images) {
    SCOPED_TRACE(testing::Message() << im.Size << " x " << im.Size);
    ASSERT_EQ(im.Pixels.size(), size_t(im.Size) * size_t(im.Size));
    // The frame's rounded corners leave the image's corners clear.
    EXPECT_EQ(Alpha(im.Pixels.front()), 0u);
    EXPECT_EQ(Alpha(im.Pixels.back()), 0u);
    // The pane in the middle is opaque: alpha is the top byte.
    EXPECT_EQ(Alpha(im.At(128, 148)), 0xFFu);
    if (im.Size >= 32) {
      // The frame's side is a dark slate, bluer than it is red: red and blue in their places.
      const uint32_t frame = im.At(22, 148);
      EXPECT_EQ(Alpha(frame), 0xFFu);
      EXPECT_LT(Red(frame), Blue(frame));
      EXPECT_LT(Blue(frame), 0x60u);
    }
  }
}

}  // namespace
}  // namespace halvik::x11test
