// The colour key of a window as its X shape: the bounding and input shapes hold exactly the
// pixels of the picture that are not the key colour, so key-coloured pixels show and pass
// clicks to what lies behind.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/core/Geometry.h"

namespace halvik::x11 {

// Packs the 1-bit mask of a picture: bit x % 8 of byte y * ((Width + 7) / 8) + x / 8 is set
// where pixel (x, y), read as 0x00RRGGBB, is not Key. The fourth byte is not looked at.
std::vector<uint8_t> KeyMask(const uint32_t* Pixels, int Width, int Height, uint32_t Key);

// The set bits of a mask from KeyMask as rectangles in bands of rows, top to bottom and left
// to right in each (YXBanded), rows of the same bits sharing one band; false, with Out
// incomplete, when more than MaxRects would be needed.
bool MaskRectangles(const uint8_t* Mask, int Width, int Height, size_t MaxRects, std::vector<XRectangle>& Out);

class TColorKeyShape {
 public:
  TColorKeyShape(Display* Dpy, Window Win, uint32_t Key) : dpy_(Dpy), win_(Win), key_(Key & 0xFFFFFF) {}
  ~TColorKeyShape();
  TColorKeyShape(const TColorKeyShape&) = delete;
  TColorKeyShape& operator=(const TColorKeyShape&) = delete;

  // Shapes the window after a Width x Height picture of which only the areas in Changed changed
  // since the last call (all of it when the size changed); the shapes are sent only when the
  // mask differs from the one sent last (a window manager reshapes its frame on every change).
  // True when they were sent.
  bool Update(const uint32_t* Pixels, int Width, int Height, const std::vector<TRect>& Changed);
  bool Update(const uint32_t* Pixels, int Width, int Height) {
    return Update(Pixels, Width, Height, {TRect{0, 0, Width, Height}});
  }

 private:
  Display* dpy_;
  Window win_;
  uint32_t key_;
  GC gc_ = nullptr;
  std::vector<uint8_t> sent_;  // the mask the server has
  std::vector<XRectangle> rects_;  // the last shape sent as rectangles, kept for its memory
  int sent_w_ = -1, sent_h_ = -1;
};

}  // namespace halvik::x11
